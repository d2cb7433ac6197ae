#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

const UserMessageSet g_set("Utik Log Test Set");

UserMessage Message(int32_t code, uint32_t severity = 0) {
    UserMessage m(g_set, severity, code, 0, 1);
    m.AddParameter(UserMessageParameterForString("p")).AddParameter(UserMessageParameterForInt32(code));
    return m;
}

// Restores the severity table whatever a test set.
class LogTest : public ::testing::Test {
  protected:
    void TearDown() override { LogObject::ResetFlagSeverityClasses(); }
    LogObject m_log{"UtikTestLog", 0x7FC};
};

}  // namespace

TEST_F(LogTest, FlagSeverityIsClassBitsOrFlag) {
    struct Case {
        uint32_t flag;
        uint32_t severity;
    };
    const Case cases[] = {{4, 0x80000004u},   {8, 8u},      {64, 0x80000040u}, {128, 128u},
                          {256, 0x80000100u}, {1024, 1024u}};
    for (const auto& c : cases) EXPECT_EQ(m_log.GetFlagSeverity(c.flag), c.severity) << c.flag;
    LogObject::SetFlagSeverityClass(8, SEVERITY_WARNING);
    EXPECT_EQ(m_log.GetFlagSeverity(8), 0x40000008u);
    LogObject::ResetFlagSeverityClasses();
    EXPECT_EQ(m_log.GetFlagSeverity(8), 8u);
    EXPECT_EQ(ZRLogObject("Z", 2044).GetEnabledFlags(), 2044u);
}

TEST_F(LogTest, WritesOneRecordLineToStandardError) {
    testing::internal::CaptureStderr();
    LogMessageFunction(m_log, 64, 123, "unitsource", Message(-2052));
    std::string out = testing::internal::GetCapturedStderr();
    // time, thread, log name, flag, severity, source:line, code, text
    std::regex line(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] UtikTestLog flag=64 severity=0x80000040 )"
        R"(unitsource:123 code=-2052 Utik Log Test Set #1: p, -2052\n$)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(LogTest, DisabledFlagIsWrittenOnlyBeforeMain) {
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);
    LogObject quiet("Quiet", 0);
    ASSERT_FALSE(g_enteredMain);
    LogMessageFunction(quiet, 64, 1, "s", Message(1));
    EXPECT_EQ(list.size(), 1u);
    {
        EnteredMain guard(0, nullptr);
        LogMessageFunction(quiet, 64, 2, "s", Message(2));
        LogMessageFunction(m_log, 64, 3, "s", Message(3));
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.begin()->GetCode(), 1);
    EXPECT_EQ(std::next(list.begin())->GetCode(), 3);
    LogMessageFunction(static_cast<const LogObject*>(nullptr), 64, 4, "s", Message(4));
    EXPECT_EQ(list.size(), 2u);
    list.Clear();
}

TEST_F(LogTest, RecordSeverityComesFromTheMessageOrTheFlag) {
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);
    LogMessageFunction(m_log, 8, 1, "s", Message(1, 0x80000040u));  // explicit severity wins
    LogMessageFunction(m_log, 64, 2, "s", Message(2));              // 0: the flag's severity
    LogMessageFunction(m_log, 8, 3, "s", Message(3));
    auto it = list.FindLastErrorMessage();
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->GetCode(), 2);
    EXPECT_EQ(it->GetSeverity(), 0x80000040u);
    EXPECT_STREQ(GetLastErrorText(*it), "Utik Log Test Set #1: p, 2");
    list.RemoveMessage(it);
    it = list.FindLastErrorMessage();
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->GetCode(), 1);
    list.RemoveMessage(it);
    EXPECT_EQ(list.FindLastErrorMessage(), list.end());
    list.RemoveMessage(list.end());
    EXPECT_EQ(list.size(), 1u);
    list.Clear();
    EXPECT_TRUE(list.empty());
}

// Removed and flushed records lend their storage to later ones; a later record shows only its own
// message, source and text, whatever the earlier one held, and the limit still drops the oldest.
TEST_F(LogTest, RecordsInReusedStorageCarryNothingOfEarlierOnes) {
    MessageListLog outerList;
    LogMessageCapture outer(outerList);
    ScopeLogger outerScope(outer);
    MessageListLog list(nullptr, 2);
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);

    UserMessage big(g_set, 0, 10, 0, 1);
    big.AddParameter(UserMessageParameterForString("a long parameter text that needs its own storage"))
        .AddParameter(UserMessageParameterForInt32(10))
        .AddParameter(UserMessageParameterForString("a third one"));
    for (int round = 0; round < 3; ++round) {
        LogMessageFunction(m_log, 64, 1, "a rather long source name.cpp", big);
        LogMessageFunction(m_log, 8, 2, "a rather long source name.cpp", big);
        ASSERT_EQ(list.size(), 2u);
        list.RemoveMessages(0xC0000000u);
        ASSERT_EQ(list.size(), 1u);
        capture.Flush();
        ASSERT_TRUE(list.empty());

        LogMessageFunction(m_log, 64, 3, "s", Message(3));
        LogMessageFunction(m_log, 8, 4, "t", Message(4));
        LogMessageFunction(m_log, 8, 5, "u", Message(5));  // the limit drops the first
        ASSERT_EQ(list.size(), 2u);
        int code = 4;
        for (const LogMessage& r : list) {
            const LogMessage fresh(m_log.GetName(), 8, 8, code == 4 ? "t" : "u", code, Message(code));
            EXPECT_EQ(r.GetCode(), code);
            EXPECT_EQ(r.GetLine(), code);
            EXPECT_EQ(r.GetSource(), fresh.GetSource());
            EXPECT_EQ(r.GetSeverity(), 8u);
            EXPECT_EQ(r.GetFlag(), 8u);
            EXPECT_EQ(r.GetLogName(), "UtikTestLog");
            EXPECT_EQ(r.GetText(), fresh.GetText());
            EXPECT_EQ(r.GetMessage().GetParameterCount(), 2u);
            EXPECT_EQ(r.GetMessage().GetParameter(1).GetInt32(), code);
            EXPECT_EQ(r.GetTime().size(), fresh.GetTime().size());
            EXPECT_EQ(r.GetThread(), fresh.GetThread());
            ++code;
        }
        list.Clear();
    }
    ASSERT_EQ(outerList.size(), 3u);  // the informational record of each round, flushed
    for (const LogMessage& r : outerList) {
        EXPECT_EQ(r.GetCode(), 10);
        EXPECT_EQ(r.GetText(),
                  "Utik Log Test Set #1: a long parameter text that needs its own storage, 10, a third one");
    }
    outerList.Clear();
}

TEST_F(LogTest, FilteredCaptureFlushesTheRestToTheEnclosingSink) {
    LogObject::SetFlagSeverityClass(16, SEVERITY_WARNING);
    MessageListLog outerList;
    LogMessageCapture outer(outerList);
    ScopeLogger outerScope(outer);
    MessageListLog innerList;
    LogMessageCapture inner(innerList);
    ScopeLogger innerScope;
    innerScope.SetLogObject(inner);

    LogMessageFunction(m_log, 64, 1, "s", Message(1));  // error
    LogMessageFunction(m_log, 16, 2, "s", Message(2));  // warning
    LogMessageFunction(m_log, 8, 3, "s", Message(3));   // information
    EXPECT_EQ(innerList.size(), 3u);
    EXPECT_TRUE(outerList.empty());

    innerList.RemoveMessages(0xC0000000u);
    inner.Flush();
    innerScope.Reset();
    EXPECT_TRUE(innerList.empty());
    ASSERT_EQ(outerList.size(), 1u);
    EXPECT_EQ(outerList.begin()->GetCode(), 3);

    // After Reset the records go to the outer capture directly.
    LogMessageFunction(m_log, 8, 4, "s", Message(4));
    EXPECT_EQ(outerList.size(), 2u);
    outerList.Clear();
}

// A scope set on use takes the records logged while it is set, from the place on the stack it would
// have had at once: below a scope set later, above the one set before. Reset unused, it leaves the
// stack as it found it; set again or destroyed while waiting, its first log never arrives.
TEST_F(LogTest, ScopeSetOnUseTakesRecordsAsASetScopeWould) {
    MessageListLog outerList;
    LogMessageCapture outer(outerList);
    ScopeLogger outerScope(outer);
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope;

    scope.SetLogObjectOnUse(&capture);
    EXPECT_EQ(scope.GetLogObject(), nullptr);  // waiting
    scope.ResetOnUse();
    LogMessageFunction(m_log, 8, 1, "s", Message(1));
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(outerList.size(), 1u);

    scope.SetLogObjectOnUse(&capture);
    LogMessageFunction(m_log, 8, 2, "s", Message(2));
    EXPECT_EQ(scope.GetLogObject(), &capture);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->GetCode(), 2);
    {
        // A scope set while another waits goes above it; after it the waiting one takes the records.
        MessageListLog innerList;
        LogMessageCapture inner(innerList);
        scope.ResetOnUse();
        scope.SetLogObjectOnUse(&capture);
        ScopeLogger innerScope(inner);
        LogMessageFunction(m_log, 8, 3, "s", Message(3));
        ASSERT_EQ(innerList.size(), 1u);
        inner.Flush();  // to the waiting scope's capture, installed below
        innerScope.Reset();
        EXPECT_TRUE(innerList.empty());
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::next(list.begin())->GetCode(), 3);
    LogMessageFunction(m_log, 8, 4, "s", Message(4));
    EXPECT_EQ(list.size(), 3u);
    scope.ResetOnUse();
    LogMessageFunction(m_log, 8, 5, "s", Message(5));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(outerList.size(), 2u);

    // Set on use again while waiting: the later log counts. With another scope's log waiting, a log
    // is installed at once, above the waiting one.
    MessageListLog otherList;
    LogMessageCapture other(otherList);
    scope.SetLogObjectOnUse(&other);
    scope.SetLogObjectOnUse(&capture);
    LogMessageFunction(m_log, 8, 6, "s", Message(6));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(otherList.empty());
    scope.ResetOnUse();
    scope.SetLogObjectOnUse(&capture);  // waits
    {
        ScopeLogger second;
        second.SetLogObjectOnUse(&other);
        EXPECT_EQ(second.GetLogObject(), &other);  // installed at once
        LogMessageFunction(m_log, 8, 7, "s", Message(7));
        EXPECT_EQ(otherList.size(), 1u);
        other.Flush();  // to the capture below it: the waiting one, installed by now
        second.ResetOnUse();
    }
    EXPECT_EQ(list.size(), 5u);
    LogMessageFunction(m_log, 8, 8, "s", Message(8));
    EXPECT_EQ(list.size(), 6u);
    scope.ResetOnUse();
    {
        ScopeLogger ending;
        ending.SetLogObjectOnUse(&other);
    }  // destroyed while waiting
    LogMessageFunction(m_log, 8, 9, "s", Message(9));
    EXPECT_TRUE(otherList.empty());
    EXPECT_EQ(outerList.size(), 3u);
    list.Clear();
    outerList.Clear();
}

TEST_F(LogTest, CaptureCollectsOnlyItsOwnThreadAndFlushesWhenDestroyed) {
    MessageListLog outerList;
    LogMessageCapture outer(outerList);
    ScopeLogger outerScope(outer);
    MessageListLog otherList;
    size_t otherCount = 0;
    {
        MessageListLog list(nullptr, 2);  // keeps the newest two
        LogMessageCapture capture(list);
        ScopeLogger scope(capture);
        std::thread other([&] {
            LogMessageCapture otherCapture(otherList);
            ScopeLogger otherScope(otherCapture);
            for (int i = 0; i < 3; ++i) LogMessageFunction(m_log, 8, i, "other", Message(100 + i));
            otherCount = otherList.size();
            otherScope.Reset();
            otherList.Clear();  // nothing left to pass on to standard error
        });
        for (int i = 0; i < 3; ++i) LogMessageFunction(m_log, 8, i, "mine", Message(i));
        other.join();
        EXPECT_EQ(otherCount, 3u);
        ASSERT_EQ(list.size(), 2u);
        for (const auto& r : list) EXPECT_EQ(r.GetSource(), "mine");
        EXPECT_EQ(list.begin()->GetCode(), 1);
        scope.Reset();
    }
    // The inner capture's records went to the enclosing one when it ended.
    ASSERT_EQ(outerList.size(), 2u);
    EXPECT_EQ(outerList.begin()->GetCode(), 1);
    outerList.Clear();
}

// Logging from a thread key's clean-up (per-thread objects ending with their thread) works, and
// what it allocates is freed (the leak checker of the test build would report it).
TEST_F(LogTest, CaptureWorksDuringThreadExit) {
    static MessageListLog* s_list = nullptr;
    MessageListLog list;
    s_list = &list;
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     MessageListLog inner;
                                     LogMessageCapture capture(inner);
                                     ScopeLogger scope(capture);
                                     LogObject log("ExitLog", 0x7FC);
                                     LogMessageFunction(log, 64, 1, "exit", Message(9));
                                     s_list->Add(*inner.begin());
                                     inner.Clear();
                                 }),
              0);
    std::thread t([&] { pthread_setspecific(key, &list); });
    t.join();
    pthread_key_delete(key);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->GetCode(), 9);
    list.Clear();
}

// Captures and scopes change their own thread's sink stack: used from another thread they would file
// records into a stack that is not theirs. Debug builds stop at once.
TEST_F(LogTest, CapturesAndScopesBelongToTheirThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MessageListLog list;
    LogMessageCapture capture(list);
    EXPECT_DEBUG_DEATH(
        {
            ScopeLogger scope;
            std::thread([&] { scope.SetLogObject(capture); }).join();
        },
        "");
    EXPECT_DEBUG_DEATH(
        {
            std::thread([&] {
                ScopeLogger scope(capture);
                LogMessageFunction(m_log, 8, 1, "other", Message(1));
                scope.Reset();
            }).join();
        },
        "");
    list.Clear();  // a build without the checks did file the record
}

// A record carries the kernel id of the thread that made it, also after another thread logged and in
// a forked child, whose only thread is a new one (its id is the child's process id).
TEST_F(LogTest, RecordCarriesTheIdOfTheThreadThatMadeIt) {
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);
    LogMessageFunction(m_log, 8, 1, "s", Message(1));
    int64_t otherId = 0;
    int64_t otherRecordId = -1;
    std::thread([&] {
        otherId = static_cast<int64_t>(gettid());
        MessageListLog otherList;
        LogMessageCapture otherCapture(otherList);
        ScopeLogger otherScope(otherCapture);
        LogMessageFunction(m_log, 8, 2, "s", Message(2));
        otherRecordId = otherList.begin()->GetThread();
        otherScope.Reset();
        otherList.Clear();
    }).join();
    LogMessageFunction(m_log, 8, 3, "s", Message(3));
    ASSERT_EQ(list.size(), 2u);
    for (const LogMessage& r : list) EXPECT_EQ(r.GetThread(), static_cast<int64_t>(gettid()));
    EXPECT_EQ(otherRecordId, otherId);
    EXPECT_NE(otherId, static_cast<int64_t>(gettid()));

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        LogMessageFunction(m_log, 8, 4, "s", Message(4));
        const int64_t seen = std::prev(list.end())->GetThread() == static_cast<int64_t>(getpid()) ? 1 : 0;
        _exit(write(pipeEnds[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
    }
    close(pipeEnds[1]);
    int64_t seen = -1;
    EXPECT_EQ(read(pipeEnds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(seen, 1);
    list.Clear();
}

// A record writes its text when first read, from what it kept when made: a text that reaches the
// catalogue later, a reused message and a later record change nothing of it, nor of a copy of it
// (a flushed record).
TEST_F(LogTest, TextReadLateIsTheTextOfWhenTheRecordWasMade) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("utik_late_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    MessageListLog outerList;
    LogMessageCapture outer(outerList);
    ScopeLogger outerScope(outer);
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);

    const UserMessageSet late("Utik Late Set");
    UserMessage reused(late, 0, 1, 0, 3);
    reused.AddParameter(UserMessageParameterForString("p")).AddParameter(UserMessageParameterForInt32(5));
    const std::string atOnce = reused.GetText();
    ASSERT_EQ(atOnce, "Utik Late Set #3: p, 5");
    LogMessageFunction(m_log, 8, 1, "s", reused);
    const LogMessage copy = *list.begin();  // made before any read
    capture.Flush();  // delivered, unread, to the enclosing capture
    ASSERT_EQ(outerList.size(), 1u);

    // The key gains a catalogue text; the thread's message is reused for another record.
    {
        std::ofstream f(dir / "UtikLateUserMessages.ctg");
        f << "@set Utik Late Set\n3 late text %s %d\n4 other %s\n";
    }
    ASSERT_TRUE(UserMessageCatalogue::AddCataloguePath(dir.c_str()));
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("UtikLateUserMessages.ctg"));
    reused.Reset(late, 0, 2, 4);
    reused.AddParameter(UserMessageParameterForString("q"));
    LogMessageFunction(m_log, 8, 2, "s", reused);
    ASSERT_EQ(list.size(), 1u);

    EXPECT_EQ(outerList.begin()->GetText(), atOnce);
    EXPECT_EQ(copy.GetText(), atOnce);
    EXPECT_NE(outerList.begin()->FormatLine().find("code=1 " + atOnce), std::string::npos);
    EXPECT_EQ(list.begin()->GetText(), "other q");
    // A record made now finds the new text.
    LogMessageFunction(m_log, 8, 3, "s", UserMessage(late, 0, 3, 3).AddParameter(UserMessageParameterForString("r")));
    EXPECT_EQ(std::next(list.begin())->GetText(), "late text r ");
    list.Clear();
    outerList.Clear();
    fs::remove_all(dir);
}
