#pragma once
// Test support: the checks every "reads one commit" table of the libraries makes of a read over
// several statements, run on an InterleavedSession over the test's session.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrsesdbbase.h"
#include "testing/interleavedsession.h"

namespace qorv::testing {

// The transactions of the statements noted, call by call: `cuts` holds where each call of a walk ended
// in the notes (none: one call).
inline std::vector<std::vector<uint64_t>> byCall(const std::vector<uint64_t>& seen, std::vector<size_t> cuts = {}) {
    if (cuts.empty() || cuts.back() != seen.size()) cuts.push_back(seen.size());
    std::vector<std::vector<uint64_t>> calls;
    size_t from = 0;
    for (size_t cut : cuts) {
        calls.emplace_back(seen.begin() + static_cast<std::ptrdiff_t>(from),
                           seen.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
    }
    return calls;
}

// A read just run with no transaction open on `session` (what `reading` noted since its last `before`)
// read from one commit of its own: every call that ran at least `several` statements ran them all in
// one transaction, and that transaction is gone: the call began and ended it. The first call must be
// one of them.
inline void expectOwnReadTransaction(const InterleavedSession& reading, const ZRSesDBBase& session,
                                     const std::vector<size_t>& cuts = {}, size_t several = 1) {
    const std::vector<std::vector<uint64_t>> calls = byCall(reading.transactions(), cuts);
    ASSERT_LE(several, calls.front().size()) << "the first call ran fewer statements";
    for (const std::vector<uint64_t>& call : calls) {
        if (call.size() < several || call.empty()) continue;
        EXPECT_NE(0u, call.front()) << "no transaction";
        EXPECT_EQ(std::vector<uint64_t>(call.size(), call.front()), call) << "more than one transaction";
    }
    EXPECT_FALSE(session.inTransaction());
}

// Inside a read transaction the caller began on `reading`, the read answers `expected`, runs every
// statement in that transaction and leaves it open; the transaction is ended after.
inline void expectReadInCallersTransaction(InterleavedSession& reading, const ZRSesDBBase& session,
                                           const std::function<std::string()>& read, const std::string& expected) {
    ASSERT_EQ(1, zr::db::beginReadTransaction(reading));
    const uint64_t callers = session.transactionNumber();
    reading.before(0, nullptr);
    EXPECT_EQ(expected, read());
    EXPECT_EQ(std::vector<uint64_t>(reading.transactions().size(), callers), reading.transactions());
    EXPECT_TRUE(session.inTransaction());
    ASSERT_EQ(1, reading.commitTransaction());
}

}  // namespace qorv::testing
