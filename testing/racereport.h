#pragma once
// The report of a race between readers and a writer that runs again and again beside them: what the
// readers saw, and whether the writer kept going.
#include <map>
#include <string>
#include <vector>

namespace qorv::testing {

// "<label>:" followed by one line per outcome the readers saw, with how often they saw it.
std::string raceFigures(const std::string& label, const std::map<std::string, int>& seen);

// Checks the writer's side: none of its runs failed, and it ran at least `minimum` times before the
// readers (named by `readers`) ended.
void expectTheWriterKeptGoing(const std::vector<std::string>& failures, int runs, const std::string& readers,
                              int minimum = 4);

}  // namespace qorv::testing
