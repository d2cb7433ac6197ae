// The Formatter facade and the per-thread message interfaces behind it.
#include "xrengine/formatter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "msginterface.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "xrengine/zrfunctionkeypaircollection.h"
#include "zrenginefrmint.h"
#include "zrfthreadedmsgintf.h"

namespace {

// A session that runs nothing and records every statement it is asked to run.
class RecordingSession : public ZRSesDBBase {
  public:
    int isConnected() const override { return 1; }
    const char* getUserName() const override { return "tester"; }
    const char* getSessionType() const override { return "ZRSesSQLite"; }
    int beginTransaction() override { return 1; }
    int commitTransaction() override { return 1; }
    int rollbackTransaction() override { return 1; }
    bool inTransaction() const override { return false; }
    int readServerVersion() override { return 0; }

    std::vector<std::string> statements;

  protected:
    int doExecute(const char* sql, const ZRSqlParam*, size_t, ZRSqlRowSet&) override {
        statements.emplace_back(sql ? sql : "");
        return -1;
    }
};

MessageInterface* ThreadInterface(Formatter& f) {
    return static_cast<ZRFThreadedMessageInterface*>(f.engine)->FindThreadInterface();
}

char* Text(const char* s) {
    return const_cast<char*>(s);
}

}  // namespace

TEST(Formatter, NullSessionFailsSetUpWithoutInterface) {
    int live = MessageInterface::GetLiveCount();
    {
        Formatter f(static_cast<ZRSesDBBase*>(nullptr));
        EXPECT_EQ(f.GetErrorCode(), 1046);
        EXPECT_EQ(MessageInterface::GetLiveCount(), live);
        EXPECT_EQ(ThreadInterface(f), nullptr);
        EXPECT_EQ(f.GetFieldMapper(nullptr, 1), nullptr);
        EXPECT_EQ(MessageInterface::GetLiveCount(), live);
    }
    EXPECT_EQ(MessageInterface::GetLiveCount(), live);
}

TEST(Formatter, CopiesShareTheEngineAndTheLastCountedFormatterClearsDecorators) {
    RecordingSession session;
    int clears = GetDateTimeDecoratorClearCount();
    auto* a = new Formatter(&session);
    auto* b = new Formatter(&session);
    EXPECT_EQ(Formatter::GetRefCount(), 2);
    EXPECT_EQ(a->GetErrorCode(), 0);
    EXPECT_NE(a->engine, b->engine);

    auto* c = new Formatter(*a);
    EXPECT_EQ(c->engine, a->engine);
    EXPECT_EQ(Formatter::GetRefCount(), 2);
    Formatter d(&session);
    d = *b;  // assignment shares too; d's own engine goes with it
    EXPECT_EQ(d.engine, b->engine);
    EXPECT_EQ(Formatter::GetRefCount(), 3);

    delete a;  // the copy still holds the engine
    EXPECT_EQ(Formatter::GetRefCount(), 2);
    EXPECT_EQ(c->UserTypeValidationIsOn(), 1);
    delete c;
    delete b;
    EXPECT_EQ(GetDateTimeDecoratorClearCount(), clears);
    EXPECT_EQ(Formatter::GetRefCount(), 1);
    // d goes at the end of the scope: the last counted Formatter clears the registry once.
}

TEST(Formatter, RegistryClearedOnceWhenLastCountedFormatterGoes) {
    RecordingSession session;
    int clears = GetDateTimeDecoratorClearCount();
    {
        Formatter a(&session);
        {
            Formatter b(&session);
            Formatter copy(b);
        }
        EXPECT_EQ(GetDateTimeDecoratorClearCount(), clears);
    }
    EXPECT_EQ(GetDateTimeDecoratorClearCount(), clears + 1);
    EXPECT_EQ(Formatter::GetRefCount(), 0);
}

TEST(Formatter, SessionHandleForms) {
    RecordingSession session;
    DbmsSession handle(&session);
    DbmsSession empty(nullptr);
    ZRFunctionKeyPairCollection functions;
    struct Case {
        DbmsSession* handle;
        bool withFunctions;
        int error;
    } cases[] = {{&handle, false, 0}, {&handle, true, 0}, {&empty, false, 1046}, {nullptr, true, 1046}};
    for (const auto& c : cases) {
        _ZRClearError();
        Formatter f = c.withFunctions ? Formatter(c.handle, &functions) : Formatter(c.handle);
        EXPECT_EQ(f.GetErrorCode(), c.error);
        // A failed set-up still forwards: the call runs on an interface without a session.
        EXPECT_EQ(f.PreloadInFormat(nullptr), 0);
        EXPECT_EQ(f.GetErrorCode(), 1028);
        EXPECT_EQ(f.PreloadOutFormat(nullptr), 0);
        EXPECT_EQ(f.GetErrorCode(), 1029);
    }
}

TEST(MessageInterface, ThreadsKeepTheirOwnInterfaces) {
    RecordingSession session;
    int live = MessageInterface::GetLiveCount();
    Formatter f(&session);
    ASSERT_EQ(MessageInterface::GetLiveCount(), live + 1);  // the constructing thread has its own at once

    std::string data = "ABC";
    f.AddInputMessage(Text("FMT"), data.data(), 3, 1);
    ASSERT_EQ(f.GetErrorCode(), 0);

    int parseResult = -1, parseError = -1, validationSeen = -1;
    std::thread b([&] {
        parseResult = f.Parse();
        parseError = f.GetErrorCode();
        f.ThreadCleanup();
    });
    b.join();
    EXPECT_EQ(parseResult, 0);
    EXPECT_EQ(parseError, 1041);  // B's own queue is empty
    ASSERT_NE(ThreadInterface(f), nullptr);
    EXPECT_EQ(ThreadInterface(f)->GetInputMessageCount(), 1);  // A's message is still queued
    EXPECT_EQ(ThreadInterface(f)->IsParsed(), 0);

    f.SetUserTypeValidationOff();
    std::thread c([&] {
        validationSeen = f.UserTypeValidationIsOn();
        f.ThreadCleanup();
    });
    c.join();
    EXPECT_EQ(validationSeen, 0);
    EXPECT_EQ(MessageInterface::GetLiveCount(), live + 1);

    // A thread that ends without ThreadCleanup leaves nothing behind.
    std::thread d([&] { f.AddInputMessage(Text("FMT"), data.data(), 3, 0); });
    d.join();
    EXPECT_EQ(MessageInterface::GetLiveCount(), live + 1);

    // ThreadCleanup on a thread that never used the Formatter creates nothing.
    bool hadInterface = true;
    int liveInside = -1;
    std::thread e([&] {
        f.ThreadCleanup();
        hadInterface = ThreadInterface(f) != nullptr;
        liveInside = MessageInterface::GetLiveCount();
    });
    e.join();
    EXPECT_FALSE(hadInterface);
    EXPECT_EQ(liveInside, live + 1);

    // After ThreadCleanup the next call on this thread gets a fresh interface.
    f.ThreadCleanup();
    EXPECT_EQ(MessageInterface::GetLiveCount(), live);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1041);
    EXPECT_EQ(MessageInterface::GetLiveCount(), live + 1);
}

TEST(MessageInterface, InterfacesOfADestroyedFormatterAreNeverHandedOut) {
    RecordingSession session;
    std::string data = "X";
    alignas(Formatter) unsigned char place[sizeof(Formatter)];
    auto* first = new (place) Formatter(&session);
    int live = MessageInterface::GetLiveCount();

    std::promise<void> used, replaced;
    bool staleSeen = true;
    int parseError = 0;
    std::thread b([&] {
        first->AddInputMessage(Text("OLD"), data.data(), 1, 1);  // B's entry for the first Formatter
        used.set_value();
        replaced.get_future().wait();
        auto* second = std::launder(reinterpret_cast<Formatter*>(place));
        staleSeen = ThreadInterface(*second) != nullptr;
        second->Parse();  // a fresh interface: nothing queued
        parseError = second->GetErrorCode();
        second->ThreadCleanup();
    });
    used.get_future().wait();
    first->~Formatter();                             // B keeps its entry until it ends
    auto* second = new (place) Formatter(&session);  // same address
    replaced.set_value();
    b.join();
    EXPECT_FALSE(staleSeen);
    EXPECT_EQ(parseError, 1041);
    EXPECT_EQ(MessageInterface::GetLiveCount(), live);  // B's stale interface went with B
    second->~Formatter();
}

TEST(MessageInterface, AddInputMessageRefusals) {
    RecordingSession session;
    Formatter f(&session);
    std::string name120(120, 'N');
    std::string name121(121, 'N');
    char data[] = "payload";
    struct Case {
        const char* name;
        char* data;
        int length;
        int error;
        int queued;  // queue length afterwards
    } cases[] = {
        {"FMT", data, -1, 1036, 0},       {"", data, 1, 1028, 0},
        {nullptr, data, 1, 1028, 0},      {name121.c_str(), data, 1, 1084, 0},
        {name120.c_str(), data, 1, 0, 1}, {"FMT", nullptr, 1, 1027, 1},
        {"FMT", data, 0, 0, 2},
    };
    for (const auto& c : cases) {
        f.AddInputMessage(const_cast<char*>(c.name), c.data, c.length, 1);
        EXPECT_EQ(f.GetErrorCode(), c.error) << (c.name ? c.name : "(null)") << " " << c.length;
        EXPECT_EQ(ThreadInterface(f)->GetInputMessageCount(), c.queued) << c.error;
    }
    EXPECT_STREQ(ThreadInterface(f)->GetInputMessage(0)->GetFormatName(), name120.c_str());

    // After a parse, the next message empties the queue first.
    f.Parse();
    ASSERT_EQ(ThreadInterface(f)->IsParsed(), 1);
    f.AddInputMessage(Text("NEXT"), data, 7, 0);
    EXPECT_EQ(ThreadInterface(f)->IsParsed(), 0);
    ASSERT_EQ(ThreadInterface(f)->GetInputMessageCount(), 1);
    EXPECT_STREQ(ThreadInterface(f)->GetInputMessage(0)->GetFormatName(), "NEXT");
    EXPECT_EQ(ThreadInterface(f)->GetInputMessage(0)->GetData(),
              data);  // copy flag 0 keeps the caller's bytes
    EXPECT_EQ(f.GetOutMsgCount(), 0);
}
