/*
 * Exercises thread-specific keys, first through the nt_ functions and then through the handler
 * classes built for typed values. A shared cleanup function records the values it receives, and
 * the tests take that record after joining a thread to see which cleanups ran. The last test
 * exhausts the process's keys to reach the handler's failure path and its log record.
 */
#include <gtest/gtest.h>
#include <pvx26tools/ntkeys.h>
#include <pvx26tools/zrnttsoh.h>
#include <utik21/logobject.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Guards g_seen, because cleanups run on the exiting threads while the test thread reads the
// record.
std::mutex g_seenMutex;
std::vector<void*> g_seen;

void RecordCleanup(void* value) {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen.push_back(value);
}

// Empties the record while returning it, so each check sees only what was added since the previous
// one.
std::vector<void*> TakeSeen() {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    std::vector<void*> out;
    out.swap(g_seen);
    return out;
}

}  // namespace

TEST(ThreadKeyTest, CleanupRunsOnceWithTheValueAtThreadExit) {
    // Drops whatever an earlier test left in the record.
    TakeSeen();
    nt_key_t key;
    ASSERT_EQ(nt_key_create(&key, RecordCleanup), 0);

    int a = 0, b = 0;
    void* readBackA = nullptr;
    // Starts non-null, so the later null check proves that t2 really read the key.
    void* readBackB = reinterpret_cast<void*>(1);
    std::thread t1([&] {
        EXPECT_EQ(nt_getspecific(key), nullptr);
        ASSERT_EQ(nt_setspecific(key, &a), 0);
        readBackA = nt_getspecific(key);
    });
    // Key cleanups run before the thread has ended, so after the join the record is complete.
    t1.join();
    EXPECT_EQ(readBackA, &a);
    std::vector<void*> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &a);

    // A thread that stores nothing, or stores null last, gets no clean-up call.
    std::thread t2([&] {
        ASSERT_EQ(nt_setspecific(key, &b), 0);
        ASSERT_EQ(nt_setspecific(key, nullptr), 0);
        readBackB = nt_getspecific(key);
    });
    t2.join();
    std::thread t3([] {});
    t3.join();
    EXPECT_EQ(readBackB, nullptr);
    EXPECT_TRUE(TakeSeen().empty());

    // This thread's value is its own.
    EXPECT_EQ(nt_getspecific(key), nullptr);
    EXPECT_EQ(nt_key_delete(key), 0);
}

TEST(ThreadKeyTest, NullKeyIsRefused) {
    EXPECT_EQ(nt_key_create(nullptr, nullptr), EINVAL);
}

TEST(ThreadSpecificHandlerTest, ValuesArePerThread) {
    ZRNTThreadSpecificObjectHandler<long> counter;
    ASSERT_EQ(counter.GetStatus(), 0);
    EXPECT_EQ(counter.Get(), 0L);
    EXPECT_EQ(counter.Set(-5L), 0);
    EXPECT_EQ(counter.Get(), -5L);

    // Starts at 99 so that the 0 seen later must come from the new thread's own empty slot.
    long other = 99;
    std::thread t([&] {
        other = counter.Get();
        counter.Set(42L);
    });
    t.join();
    EXPECT_EQ(other, 0L);
    EXPECT_EQ(counter.Get(), -5L);

    ZRNTThreadSpecificObjectHandler<int> flag;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(flag.Set(-2147483647 - 1), 0);
    EXPECT_EQ(flag.Get(), -2147483647 - 1);
}

TEST(ThreadSpecificHandlerTest, CreateWithCleanupThroughTheBaseInterface) {
    TakeSeen();
    ZRNTThreadSpecificObjectHandler<int*>* handler = nullptr;
    ZRNTThreadSpecificObjectHandler<int*>* made =
        ZRNTThreadSpecificObjectHandler<int*>::Create(&handler, RecordCleanup);
    // Create gives the same handler both as its result and through the out pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, handler);
    ZRThreadSpecificObjectHandler<int*>* base = handler;
    EXPECT_EQ(base->GetStatus(), 0);

    int value = 7;
    int* read = nullptr;
    std::thread t([&] {
        EXPECT_EQ(base->Set(&value), 0);
        read = base->Get();
    });
    t.join();
    EXPECT_EQ(read, &value);
    // The value was set on the other thread, so this one still reads null.
    EXPECT_EQ(base->Get(), nullptr);
    std::vector<void*> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &value);
    delete base;
}

TEST(ThreadSpecificHandlerTest, FailedKeyCreationIsReportedAndLogged) {
    // Use up the process's keys so that the handler's creation fails.
    std::vector<nt_key_t> taken;
    nt_key_t k;
    while (nt_key_create(&k, nullptr) == 0) taken.push_back(k);

    // Capturing starts before the handler is built, since its constructor is what logs the error.
    QORV::UTIK::MessageListLog list;
    {
        QORV::UTIK::LogMessageCapture capture(list);
        QORV::UTIK::ScopeLogger scope(capture);
        ZRNTThreadSpecificObjectHandler<int> handler;
        EXPECT_NE(handler.GetStatus(), 0);
        EXPECT_NE(handler.Set(3), 0);
        // A handler without a key refuses Set and reads as the zero value.
        EXPECT_EQ(handler.Get(), 0);

        // One error record (an information record about the catalogue may come with it).
        size_t errors = 0;
        for (const QORV::UTIK::LogMessage& r : list) errors += r.IsError() ? 1 : 0;
        ASSERT_EQ(errors, 1u);
        const QORV::UTIK::LogMessage& record = *list.FindLastErrorMessage();
        EXPECT_EQ(record.GetSource(), "TOOLS/zrnt_tsoh");
        EXPECT_EQ(record.GetCode(), handler.GetStatus());
        EXPECT_NE(record.GetText().find("call to nt_key_create failed"), std::string::npos);
        EXPECT_NE(record.GetText().find("ZRNTThreadSpecificObjectHandler::ZRNTThreadSpecificObjectHandler"),
                  std::string::npos);
        list.Clear();
    }
    // Keys are limited per process, so later tests could not create one if these stayed taken.
    for (nt_key_t key : taken) nt_key_delete(key);
}
