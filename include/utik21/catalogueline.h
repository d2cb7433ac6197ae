#pragma once
// The catalogue loader's line parser, shared with the catalogue lint so that both follow one set of
// rules: what the lint reports as skipped is exactly what the loader skips.
#include <cstdint>
#include <string>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

struct CatalogueLine {
    enum Kind {
        kIgnored,   // blank or a "#" comment
        kSetStart,  // "@set <title>": `set` holds the title
        kMessage,   // a message of the current set: `index` and `text` (escapes resolved)
        kSkipped,   // a message line the loader skips: `reason` says why
    };
    Kind kind = kIgnored;
    std::string set;
    uint32_t index = 0;
    std::string text;
    const char* reason = "";
};

// Parses one line (a trailing "\r" is dropped). `currentSet` is the title of the set in force; a
// "@set" line changes it.
UTIK21_API CatalogueLine ParseCatalogueLine(std::string line, std::string& currentSet);

}  // namespace UTIK
}  // namespace QORV
