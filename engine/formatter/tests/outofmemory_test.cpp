// Allocation failures in the Formatter's set-up, queue and parse: reported, never thrown at the
// caller, nothing leaked and the Formatter count kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "xrengine/formatter.h"

namespace {

// Allocations left before the one that fails on this thread; negative: none fails.
thread_local long t_allocationsLeft = -1;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) {
    if (t_allocationsLeft == 0) {
        t_allocationsLeft = -1;
        t_failed = true;
        return nullptr;
    }
    if (t_allocationsLeft > 0) --t_allocationsLeft;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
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
        t_allocationsLeft = -1;
        EXPECT_FALSE(thrown) << "an allocation failure escaped to the caller";
        if (!t_failed || thrown || n > 100000) break;
    }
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
        const bool queued = !t_failed;
        const int result = queued ? f.Parse() : 0;
        const bool failed = t_failed;
        t_allocationsLeft = -1;
        if (queued && failed && result == 0) {
            EXPECT_NE(0, f.GetErrorCode());
        }
        if (result == 1) {
            EXPECT_STREQ("xy", f.GetFieldAscii(Text("B"), 0));
        }
        f.Cleanup();
    });
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();
    EXPECT_STREQ("z", f.GetFieldAscii(Text("C"), 0));
}

}  // namespace
