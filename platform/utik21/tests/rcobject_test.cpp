/*
 * Checks the counted and owning pointers, the string helpers and the reader/writer lock. Object
 * lifetimes are followed through a counter that each destructor raises, so the expected number
 * grows step by step through a test. The lock is tested first with readers that must meet inside
 * it, then with readers and writers that look for each other while holding it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

// The counter belongs to the test and must outlive the object, because the destructor writes
// through the pointer.
struct Counted : RCObject {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

}  // namespace

TEST(RCObject, CountedAndOwningPointers) {
    int deaths = 0;
    {
        RCPointer<Counted> a(new Counted(&deaths));
        EXPECT_EQ(a->GetRefCount(), 1);
        RCPointerConst<Counted> b = a;
        EXPECT_EQ(a->GetRefCount(), 2);
        // The move hands over a's share without raising the count. Resetting c then takes it from
        // 2 to 1, so b alone keeps the object alive until the block ends.
        RCPointer<Counted> c = std::move(a);
        EXPECT_TRUE(a.IsNull());
        c.Reset();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(b->GetRefCount(), 1);
    }
    EXPECT_EQ(deaths, 1);
    {
        AutoPointer<Counted> p(new Counted(&deaths));
        // Replacing the pointer deletes the first object, which takes deaths from 1 to 2. Release
        // gives up ownership without deleting, so the explicit delete makes it 3, and the object
        // assigned last dies with p for 4.
        p.Reset(new Counted(&deaths));
        EXPECT_EQ(deaths, 2);
        Counted* raw = p.Release();
        EXPECT_FALSE(p);
        delete raw;
        EXPECT_EQ(deaths, 3);
        p = new Counted(&deaths);
    }
    EXPECT_EQ(deaths, 4);
}

TEST(RCObject, StringProxyAndTrimStringRight) {
    const std::string name = "en_US";  // a proxy only views its text
    StringProxy a("en_US"), b(name), c(nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(c.empty());
    EXPECT_LT(StringProxy("de_DE"), a);
    // A writable array, since the text is cut in place.
    char text[] = "name  \t ";
    TrimStringRight(text);
    EXPECT_STREQ(text, "name");
    std::string s = "   ";
    TrimStringRight(s);
    EXPECT_EQ(s, "");
    TrimStringRight(static_cast<char*>(nullptr));
}

// Several readers hold the lock together; a writer holds it alone.
TEST(Win32RWLock, SeveralReadersOrOneWriter) {
    Win32RWLock lock;
    constexpr int kReaders = 4;
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    int maxInside = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
            lock.ReadLock();
            std::unique_lock<std::mutex> g(m);
            ++inside;
            // The wait tests the maximum, not the current number: inside falls as soon as the
            // first reader leaves, and a reader waking later would never see it at 4 again.
            maxInside = std::max(maxInside, inside);
            cv.notify_all();
            // Every reader waits until all are inside: only possible when readers share the lock.
            cv.wait(g, [&] { return maxInside == kReaders; });
            --inside;
            g.unlock();
            lock.Unlock();
        });
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(maxInside, kReaders);

    std::atomic<int> writersInside{0};
    std::atomic<bool> overlap{false};
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 500; ++n) {
                // Odd threads write, even ones read: two writers of 500 rounds give the 1000
                // expected. The counter is a plain long, so a lost update would show that writers
                // overlapped.
                if (i % 2) {
                    lock.WriteLock();
                    if (writersInside.fetch_add(1) != 0) overlap = true;
                    ++counter;
                    writersInside.fetch_sub(1);
                    lock.Unlock();
                } else {
                    lock.ReadLock();
                    if (writersInside.load() != 0) overlap = true;
                    // Volatile keeps this otherwise unused read of counter in the program.
                    volatile long seen = counter;
                    (void)seen;
                    lock.Unlock();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 1000);
}
