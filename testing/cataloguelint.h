#pragma once
// Checks message catalogue files with the loader's own line parser.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qorv::testing {

struct LintIssue {
    std::string file;
    int line = 0;
    std::string what;
};

// The parameters the code passes to a message, in order: 's' a text, 'd' an integer.
using ParameterKinds = std::map<std::pair<std::string, uint32_t>, std::string>;

// The kinds every tool's code passes, per (set, index).
const ParameterKinds& KnownParameterKinds();

// The indexes the code of a set writes, per set: a group of files that holds the set must hold each.
using UsedIndexes = std::map<std::string, std::set<uint32_t>>;
const UsedIndexes& KnownUsedIndexes();

// Lints one group of catalogue files that are loaded together:
// - a message line the loader would skip;
// - an index given twice in one set of one file;
// - a % sequence other than %s, %d, %ld and %% (the filler would print it raw);
// - a set held in two files of the group whose texts differ for an index, or that lack one;
// - against `kinds`: a conversion count other than the parameter count, or %d/%ld for a text;
// - against `used`: an index the code writes that no file of the group holds for a set the group holds.
std::vector<LintIssue> LintCatalogues(const std::vector<std::string>& files,
                                      const ParameterKinds& kinds = KnownParameterKinds(),
                                      const UsedIndexes& used = KnownUsedIndexes());

// "file:line: what", one issue a line.
std::string FormatIssues(const std::vector<LintIssue>& issues);

}  // namespace qorv::testing
