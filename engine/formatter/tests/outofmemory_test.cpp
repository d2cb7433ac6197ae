// Allocation failures in the Formatter's set-up, queue and parse: reported, never thrown at the
// caller, nothing leaked and the Formatter count kept. The message sorter keeps or frees what it is
// handed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "msgsint.h"
#include "outmessage.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "xrengine/formatter.h"

namespace {

// Allocations left before the one that fails on this thread; negative: none fails.
thread_local long t_allocationsLeft = -1;
// Tells whether the planned failure took place. Allocate sets it and EveryAllocationFails clears
// it before each run; being per thread, it is not touched by allocations elsewhere.
thread_local bool t_failed = false;

// Counts down to one failure: with 2 left, two calls succeed, the third returns null and the
// counter goes to -1. Later calls succeed again, so the code under test can still allocate while
// it reports the error.
void* Allocate(std::size_t size) {
    if (t_allocationsLeft == 0) {
        t_allocationsLeft = -1;
        t_failed = true;
        return nullptr;
    }
    if (t_allocationsLeft > 0) --t_allocationsLeft;
    // malloc may answer null for size 0, which the operators would take for a failure, so one byte
    // is asked for.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Replaces the operator for the whole program, the test framework included, so the counter must be
// armed just around the code under test.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
// Counts like the throwing form but hands the null to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
// Memory comes from malloc in each replaced form of new, so each form of delete has to end in
// free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

char* Text(const char* s) {
    return const_cast<char*>(s);
}

// Runs `step` with the n-th allocation failing, for n = 0, 1, ... until a run needs no failure.
template <class Step>
void EveryAllocationFails(Step step) {
    // A step with three allocations runs four times: n = 0, 1 and 2 each fail one, and n = 3 fails
    // none, which ends the loop. The step is repeated, so it must leave its surroundings as it
    // found them.
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        t_failed = false;
        t_allocationsLeft = n;
        bool thrown = false;
        try {
            step();
        } catch (...) {
            thrown = true;
        }
        // Disarmed before the check, because the framework's own allocations would otherwise use
        // up the count.
        t_allocationsLeft = -1;
        EXPECT_FALSE(thrown) << "an allocation failure escaped to the caller";
        if (!t_failed || thrown || n > 100000) break;
    }
}

// An occurrence that counts its destruction.
class Counted : public FlatOutputMessage {
  public:
    // Keeps a reference, so the counter has to outlive the message.
    Counted(int key, int& destroyed) : FlatOutputMessage(nullptr, 0), key(key), destroyed(destroyed) {}
    ~Counted() override { ++destroyed; }
    int GetFieldIndex(int) override { return key; }
    int key;
    int& destroyed;
};

TEST(SorterOutOfMemoryTest, EveryMessageIsKeptOrFreed) {
    EveryAllocationFails([&] {
        int destroyed = 0;
        int handed = 0;
        {
            // The inner block ends the sorter before the last check, so a message it freed a
            // second time would be counted.
            ZRFMessageSorterByVector sorter;
            for (int key : {4, 2, 9}) {
                auto* message = new (std::nothrow) Counted(key, destroyed);
                if (message == nullptr) continue;
                ++handed;
                const int before = sorter.GetCount();
                const int result = sorter.Add(message, 1);
                if (result == 0) {
                    EXPECT_EQ(sorter.GetCount(), before + 1);
                    EXPECT_EQ(sorter.GetMessage(before), message);
                } else {
                    EXPECT_EQ(sorter.GetCount(), before);
                    // With two messages handed over and the second refused, one is kept and one
                    // must have been destroyed.
                    EXPECT_EQ(destroyed, handed - sorter.GetCount()) << "a message it could not keep is freed";
                }
            }
            const int kept = sorter.GetCount();
            // Messages the sorter has kept are not freed by it, so they are deleted here.
            for (int i = 0; i < kept; ++i) delete sorter.GetMessage(i);
        }
        EXPECT_EQ(destroyed, handed);
    });
}

class OutOfMemoryTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(qorv::testing::insertF3(session()));
    }
};
QORV_DB_TEST_BACKENDS(OutOfMemoryTest);

TEST_P(OutOfMemoryTest, FormatterSetUpKeepsTheCountAndReports) {
    const int before = EngineTestPeer::FormatterRefCount();
    EveryAllocationFails([&] {
        Formatter f(&session());
        // The outcome is saved and the counter disarmed before anything else allocates. A failure
        // may also be absorbed, so code 0 is accepted.
        const bool failed = t_failed;
        t_allocationsLeft = -1;
        if (failed && f.GetErrorCode() != 0) {
            const int code = f.GetErrorCode();
            EXPECT_TRUE(code == 1044 || code == 1045 || code == 1046 || code == 1026) << code;
        }
    });
    EXPECT_EQ(before, EngineTestPeer::FormatterRefCount());
}

TEST_P(OutOfMemoryTest, QueueAndParseReportAndKeepNothingHalfMade) {
    Formatter f(&session());
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    // Loading the format now keeps the later failures to queueing and parsing.
    ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();  // definitions loaded

    // The queue keeps the entry of the message before: a second message at once needs a new one.
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    t_allocationsLeft = 0;
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    t_allocationsLeft = -1;
    EXPECT_EQ(1045, f.GetErrorCode()) << "a message that cannot be queued is not \"null data\"";
    f.Cleanup();

    EveryAllocationFails([&] {
        f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
        // If the failure struck while queueing, there is no whole message to parse. Larger values
        // of n get past the queue and fail inside Parse.
        const bool queued = !t_failed;
        const int result = queued ? f.Parse() : 0;
        const bool failed = t_failed;
        t_allocationsLeft = -1;
        if (queued && failed && result == 0) {
            EXPECT_NE(0, f.GetErrorCode());
        }
        // A parse that succeeds despite a failed allocation must still give the right value.
        if (result == 1) {
            EXPECT_STREQ("xy", f.GetFieldAscii(Text("B"), 0));
        }
        f.Cleanup();
    });
    // After all those failures the same Formatter must still parse normally.
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();
    EXPECT_STREQ("z", f.GetFieldAscii(Text("C"), 0));
}

}  // namespace
