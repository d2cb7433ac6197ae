// The nesting check of collections and compound formats, over either relation.
#include <algorithm>
#include <map>
#include <set>

#include "fmgrinternal.h"

namespace zr::fmgr {

namespace {

// The longest chain from a component on, counted in components, along one direction. Each component
// is read once. The walk stops as soon as the answer is known: a cycle, a read failure, or a chain
// already past the limit (the recursion is never deeper than the limit).
struct LongestChain {
    const NestingStep& step;
    uint32_t forbidden;  // meeting it closes a cycle (0: none)
    std::map<uint32_t, int> done;
    std::set<uint32_t> onPath;
    bool failed = false;
    bool cycle = false;

    int from(uint32_t id) {
        const auto known = done.find(id);
        if (known != done.end()) return known->second;
        if (static_cast<int>(onPath.size()) >= ZRFMGR_MAX_NESTING) return ZRFMGR_MAX_NESTING + 1;
        std::vector<uint32_t> next;
        if (!step(id, next)) {
            failed = true;
            return 0;
        }
        onPath.insert(id);
        int longest = 1;
        for (const uint32_t n : next) {
            if (n == forbidden || onPath.count(n) != 0) {
                cycle = true;
                return 0;
            }
            const int below = from(n);
            if (failed || cycle) return 0;
            longest = std::max(longest, below + 1);
            if (longest > ZRFMGR_MAX_NESTING) break;
        }
        onPath.erase(id);
        done[id] = longest;
        return longest;
    }
};

}  // namespace

bool nestingAfterLink(uint32_t parent, uint32_t child, const NestingStep& down, const NestingStep& up,
                      ZRNesting& verdict) {
    verdict = ZRNesting::Cycle;
    if (child == parent) return true;
    LongestChain below{down, parent, {}, {}};
    const int downward = below.from(child);
    if (below.failed) return false;
    if (below.cycle) return true;
    LongestChain above{up, 0, {}, {}};
    const int upward = above.from(parent);
    if (above.failed) return false;
    if (above.cycle) return true;
    // The parent at its deepest level, the child's longest chain right under it.
    verdict = ZRNestingAt(std::min(upward, ZRFMGR_MAX_NESTING + 1) + std::min(downward, ZRFMGR_MAX_NESTING + 1),
                          false);
    return true;
}

}  // namespace zr::fmgr
