#include <gtest/gtest.h>
#include <pthread.h>
#include <pvx26tools/zrerror.h>
#include <utik21/usermessage.h>

#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using QORV::UTIK::UserMessage;
using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;
using QORV::UTIK::UserMessageSet;

namespace {

const UserMessageSet& TestSet() {
    static const UserMessageSet set("Tools Test Message Set");
    return set;
}

UserMessage MakeMessage(int32_t code, const char* text) {
    UserMessage m(TestSet(), 0x80000040u, code, 0, 7);
    m.AddParameter(UserMessageParameterForString(text));
    m.AddParameter(UserMessageParameterForInt32(code));
    return m;
}

}  // namespace

TEST(ErrorStateTest, SetReadBackAndClear) {
    _ZRClearError();
    EXPECT_EQ(_ZRGetErrorNo(), 0);
    EXPECT_STREQ(_ZRGetErrorMessage(), "");

    UserMessage m = MakeMessage(-2001, "T");
    _ZRSetError(m);
    EXPECT_EQ(_ZRGetErrorNo(), -2001);
    EXPECT_EQ(std::string(_ZRGetErrorMessage()), m.GetText());
    EXPECT_NE(std::string(_ZRGetErrorMessage()).find("T"), std::string::npos);

    // A later error replaces the earlier one.
    _ZRSetError(MakeMessage(-5500, "U"));
    EXPECT_EQ(_ZRGetErrorNo(), -5500);
    EXPECT_EQ(std::string(_ZRGetErrorMessage()), MakeMessage(-5500, "U").GetText());

    _ZRClearError();
    EXPECT_EQ(_ZRGetErrorNo(), 0);
    EXPECT_STREQ(_ZRGetErrorMessage(), "");
}

TEST(ErrorStateTest, SpellingsWithoutUnderscoreShareTheState) {
    ZRClearError();
    ZRSetError(MakeMessage(-2627, "No more subscriptions"));
    EXPECT_EQ(_ZRGetErrorNo(), -2627);
    EXPECT_EQ(ZRGetErrorNo(), -2627);
    EXPECT_STREQ(ZRGetErrorMessage(), _ZRGetErrorMessage());
    _ZRClearError();
    EXPECT_EQ(ZRGetErrorNo(), 0);
}

TEST(ErrorStateTest, EachThreadReadsBackItsOwnError) {
    _ZRClearError();
    _ZRSetError(MakeMessage(-1, "main"));

    // Both threads set their errors before either reads, so a shared state would show the other's.
    std::barrier sync(2);
    int32_t codes[2] = {};
    std::string texts[2];
    auto worker = [&](int i, int32_t code, const char* text) {
        _ZRSetError(MakeMessage(code, text));
        sync.arrive_and_wait();
        codes[i] = _ZRGetErrorNo();
        texts[i] = _ZRGetErrorMessage();
        sync.arrive_and_wait();
        _ZRClearError();
    };
    std::thread a(worker, 0, -2001, "first");
    std::thread b(worker, 1, -4028, "second");
    a.join();
    b.join();

    EXPECT_EQ(codes[0], -2001);
    EXPECT_EQ(texts[0], MakeMessage(-2001, "first").GetText());
    EXPECT_EQ(codes[1], -4028);
    EXPECT_EQ(texts[1], MakeMessage(-4028, "second").GetText());
    // The threads' clears did not touch this thread's error.
    EXPECT_EQ(_ZRGetErrorNo(), -1);
    _ZRClearError();
}

TEST(ErrorStateTest, NewThreadStartsWithoutError) {
    _ZRSetError(MakeMessage(-3, "x"));
    int32_t seen = -99;
    std::string text = "unset";
    std::thread t([&] {
        seen = _ZRGetErrorNo();
        text = _ZRGetErrorMessage();
    });
    t.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(text, "");
    _ZRClearError();
}

// Per-thread clean-up routines run while their thread ends; an error they set is readable there and
// freed with the thread (the leak checker of the test build would report it otherwise).
TEST(ErrorStateTest, ErrorSetWhileTheThreadEnds) {
    static int32_t s_seen = 0;
    static std::string s_text;
    pthread_key_t key;
    ASSERT_EQ(
        pthread_key_create(&key,
                           [](void*) {
                               _ZRSetError(MakeMessage(-1077, "a parameter long enough to need memory"));
                               s_seen = _ZRGetErrorNo();
                               s_text = _ZRGetErrorMessage();
                           }),
        0);
    int marker = 0;
    std::thread t([&] { pthread_setspecific(key, &marker); });
    t.join();
    pthread_key_delete(key);
    EXPECT_EQ(s_seen, -1077);
    EXPECT_EQ(s_text, MakeMessage(-1077, "a parameter long enough to need memory").GetText());
    s_text.clear();
    s_text.shrink_to_fit();
}

// The error's text is written when first read: it reads as the text of when it was set, whatever the
// message it came from and the catalogue have become since.
TEST(ErrorStateTest, TextReadLateIsTheTextOfTheSet) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tools_late_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const UserMessageSet late("Tools Late Set");
    std::string atOnce;
    {
        UserMessage m(late, 0x80000040u, -7, 0, 5);
        m.AddParameter(UserMessageParameterForString("p"));
        atOnce = m.GetText();
        _ZRSetError(m);
        m.Reset(late, 0, 1, 6);  // the caller's message is reused, then goes
    }
    {
        std::ofstream f(dir / "ToolsLateUserMessages.ctg");
        f << "@set Tools Late Set\n5 late text %s\n";
    }
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCataloguePath(dir.c_str()));
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ToolsLateUserMessages.ctg"));
    EXPECT_EQ(_ZRGetErrorNo(), -7);
    EXPECT_EQ(std::string(_ZRGetErrorMessage()), atOnce);
    EXPECT_EQ(atOnce, "Tools Late Set #5: p");
    EXPECT_EQ(std::string(_ZRGetErrorMessage()), atOnce);  // read again

    // Set now, the error finds the catalogue's text.
    UserMessage now(late, 0x80000040u, -8, 0, 5);
    now.AddParameter(UserMessageParameterForString("q"));
    _ZRSetError(now);
    EXPECT_STREQ(_ZRGetErrorMessage(), "late text q");
    _ZRClearError();
    EXPECT_STREQ(_ZRGetErrorMessage(), "");
    fs::remove_all(dir);
}
