#pragma once
// Collections hold collections and compound formats hold compound formats. No such chain may come
// back to a component already on it, and none may be longer than ZRFMGR_MAX_NESTING components of
// its kind, the outermost counted as 1. The formatter manager refuses a member or child that would
// break this; walks over stored definitions (the export among them) stop where a chain breaks it.
#include <cstdint>

inline constexpr int ZRFMGR_MAX_NESTING = 100;

// The formatter manager's error numbers for such a refusal.
inline constexpr int32_t ZRFMGR_NESTING_CYCLE = -2643;
inline constexpr int32_t ZRFMGR_NESTING_TOO_DEEP = -2639;

enum class ZRNesting { Fine, Cycle, TooDeep };

// The verdict on a component met at `level` of a chain (the outermost at 1); `metAgain` when it is
// already on the chain above it.
constexpr ZRNesting ZRNestingAt(int level, bool metAgain) {
    if (metAgain) return ZRNesting::Cycle;
    return level > ZRFMGR_MAX_NESTING ? ZRNesting::TooDeep : ZRNesting::Fine;
}

constexpr int32_t ZRNestingError(ZRNesting verdict) {
    return verdict == ZRNesting::Cycle     ? ZRFMGR_NESTING_CYCLE
           : verdict == ZRNesting::TooDeep ? ZRFMGR_NESTING_TOO_DEEP
                                           : 0;
}
