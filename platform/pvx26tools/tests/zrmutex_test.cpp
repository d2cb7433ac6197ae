#include <gtest/gtest.h>
#include <pvx26tools/zrmutex.h>

#include <thread>

TEST(ZRMutexTest, ReentrantOnOneThreadExclusiveAcrossThreads) {
    ZRNTMutex mutex;
    ZRMutex& m = mutex;
    EXPECT_TRUE(m.isValid());
    {
        ZRMutexLocker outer(m);
        ZRMutexLocker inner(m);  // the same thread takes it again without blocking
        bool otherGot = true;
        std::thread t([&] { otherGot = m.try_lock(); });
        t.join();
        EXPECT_FALSE(otherGot);
    }
    // Released as often as taken: another thread gets it now.
    bool otherGot = false;
    std::thread t([&] {
        otherGot = m.try_lock();
        if (otherGot) m.unlock();
    });
    t.join();
    EXPECT_TRUE(otherGot);
}
