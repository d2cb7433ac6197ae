/*
 * Formats the tally of what concurrent readers saw and asserts through GoogleTest that the writer
 * beside them neither failed nor stopped too early.
 */
#include "testing/racereport.h"

#include <gtest/gtest.h>

namespace qorv::testing {

std::string raceFigures(const std::string& label, const std::map<std::string, int>& seen) {
    std::string figures = label + ":";
    for (const auto& [what, count] : seen) figures += "\n  " + std::to_string(count) + " x " + what;
    return figures;
}

void expectTheWriterKeptGoing(const std::vector<std::string>& failures, int runs, const std::string& readers,
                              int minimum) {
    // The message operands are evaluated only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << " imports failed; the first:\n" << failures.front();
    EXPECT_GE(runs, minimum) << "the " << readers << " ended before the writer imported " << minimum << " times";
}

}  // namespace qorv::testing
