// The Formatter facade and the per-thread message interfaces behind it.
#include "xrengine/formatter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "testing/vtableentry.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "zrfcustomdatetimedecorator.h"
#include "zrfdatatypes.h"
#include "xrengine/zrfunctionkeypaircollection.h"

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
    return EngineTestPeer::ThreadInterface(f);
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
        EXPECT_EQ(f.GetErrorCode(), 1046) << "a null map name leaves the error state alone";
    }
    EXPECT_EQ(MessageInterface::GetLiveCount(), live);
}

TEST(Formatter, CopiesShareTheEngineAndTheLastCountedFormatterClearsDecorators) {
    RecordingSession session;
    int clears = EngineTestPeer::DateTimeDecoratorClearCount();
    auto* a = new Formatter(&session);
    auto* b = new Formatter(&session);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 2);
    EXPECT_EQ(a->GetErrorCode(), 0);
    EXPECT_NE(a->engine, b->engine);

    auto* c = new Formatter(*a);
    EXPECT_EQ(c->engine, a->engine);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 2);
    Formatter d(&session);
    d = *b;  // assignment shares too; d's own engine goes with it
    EXPECT_EQ(d.engine, b->engine);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 3);

    delete a;  // the copy still holds the engine
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 2);
    EXPECT_EQ(c->UserTypeValidationIsOn(), 1);
    delete c;
    delete b;
    EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 1);
    // d goes at the end of the scope: the last counted Formatter clears the registry once.
}

TEST(Formatter, RegistryClearedOnceWhenLastCountedFormatterGoes) {
    RecordingSession session;
    int clears = EngineTestPeer::DateTimeDecoratorClearCount();
    {
        Formatter a(&session);
        {
            Formatter b(&session);
            Formatter copy(b);
        }
        EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears);
    }
    EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears + 1);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 0);
}

// A "DD/MN/YYYY" value written in its canonical form by the custom date/time decorator of attribute
// 7 over Ascii_String, as input field extraction does; "" when the conversion fails.
std::string CanonicalDate(ZRFDataType* type, const char* value) {
    ZRFCustomDateTimeDecorator* d = type != nullptr ? type->AsCustomDateTime() : nullptr;
    if (d == nullptr) return "";
    const unsigned long size = std::strlen(value);
    ZRFByte* buffer = new ZRFByte[size + 1];
    std::memcpy(buffer, value, size);
    unsigned long length = size;
    if (!d->ToDefaultDateTime(&buffer, &length, 50, 19)) return "";
    std::string text(reinterpret_cast<const char*>(buffer), length);
    delete[] buffer;
    return text;
}

ZRFDataType* CustomDateType() {
    if (SetDateTimePattern(ZRF_DT_CUSTOM_DATETIME, 7, "DD/MN/YYYY") == nullptr) return nullptr;
    ZRFDataType* type = nullptr;
    return GetDataTypeNoFlag(ZRF_DT_CUSTOM_DATETIME, &type, ZRF_DT_ASCII_STRING, 7) ? type : nullptr;
}

// Field definitions cached for the process keep the decorator they resolved; the last Formatter going
// empties the registry but must not free what they hold.
TEST(Formatter, DateTimeDecoratorsOutliveTheLastFormatter) {
    RecordingSession session;
    ASSERT_EQ(EngineTestPeer::FormatterRefCount(), 0);
    ZRFDataType* kept = CustomDateType();
    ASSERT_NE(kept, nullptr);
    for (int round = 0; round < 3; ++round) {
        const int clears = EngineTestPeer::DateTimeDecoratorClearCount();
        { Formatter f(&session); }
        EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears + 1);
        EXPECT_EQ(CanonicalDate(kept, "29/02/2024"), "20240229000000");
        // Asked for again with the same pattern, the same object comes back: clearing repeatedly
        // does not pile up decorators.
        EXPECT_EQ(CustomDateType(), kept);
    }
}

// Threads that each make and drop their own Formatter around every message, reading a date field
// through the decorator their cached definition holds.
TEST(Formatter, ThreadsDroppingTheirFormattersPerMessageKeepDecoratorsAlive) {
    RecordingSession session;
    ASSERT_EQ(EngineTestPeer::FormatterRefCount(), 0);
    ZRFDataType* kept = CustomDateType();
    ASSERT_NE(kept, nullptr);
    std::vector<std::future<int>> workers;
    for (int t = 0; t < 2; ++t) {
        workers.push_back(std::async(std::launch::async, [&session, kept] {
            int wrong = 0;
            for (int i = 0; i < 300; ++i) {
                Formatter f(&session);
                if (CanonicalDate(kept, "31/12/1999") != "19991231000000") ++wrong;
                if (CanonicalDate(CustomDateType(), "01/01/2000") != "20000101000000") ++wrong;
            }
            return wrong;
        }));
    }
    for (std::future<int>& w : workers) EXPECT_EQ(w.get(), 0);
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), 0);
}

// Before the host enters main nothing is locked, yet threads may build Formatters at once.
TEST(Formatter, ThreadsBuildingFormattersBeforeMainKeepTheCount) {
    RecordingSession session;
    const int before = EngineTestPeer::FormatterRefCount();
    const int clears = EngineTestPeer::DateTimeDecoratorClearCount();
    {
        Formatter held(&session);  // keeps the count above 0 while the threads run
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&session] {
                for (int i = 0; i < 25; ++i) {
                    Formatter f(&session);
                    Formatter copy(f);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(EngineTestPeer::FormatterRefCount(), before + 1);
        EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears);
    }
    EXPECT_EQ(EngineTestPeer::FormatterRefCount(), before);
    EXPECT_EQ(EngineTestPeer::DateTimeDecoratorClearCount(), clears + (before == 0 ? 1 : 0));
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
    QORV::UTIK::MessageListLog records;
    QORV::UTIK::LogMessageCapture capture(records);
    QORV::UTIK::ScopeLogger scope(capture);
    struct Case {
        const char* name;
        char* data;
        int length;
        int error;
        int queued;     // queue length afterwards
        int parameter;  // the message's one Int32 parameter, or none (INT32_MIN)
    } cases[] = {
        {"FMT", data, -1, 1036, 0, -1},
        {"", data, 1, 1028, 0, INT32_MIN},
        {nullptr, data, 1, 1028, 0, INT32_MIN},
        {name121.c_str(), data, 1, 1084, 0, 120},
        {name120.c_str(), data, 1, 0, 1, INT32_MIN},
        {"FMT", nullptr, 1, 1027, 1, INT32_MIN},
        {"FMT", data, 0, 0, 2, INT32_MIN},
    };
    for (const auto& c : cases) {
        records.Clear();
        f.AddInputMessage(const_cast<char*>(c.name), c.data, c.length, 1);
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << " " << c.length);
        EXPECT_EQ(f.GetErrorCode(), c.error);
        EXPECT_EQ(ThreadInterface(f)->GetInputMessageCount(), c.queued);
        if (c.error == 0) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const QORV::UTIK::UserMessage& message = records.begin()->GetMessage();
        EXPECT_EQ(message.GetCode(), c.error);
        EXPECT_EQ(message.GetIndex(), c.error - 1000);
        EXPECT_EQ(records.begin()->GetSource(), "msginterface");
        if (c.parameter == INT32_MIN) {
            EXPECT_EQ(message.GetParameterCount(), 0u);
        } else {
            ASSERT_EQ(message.GetParameterCount(), 1u);
            EXPECT_FALSE(message.GetParameter(0).IsString());
            EXPECT_EQ(message.GetParameter(0).GetInt32(), c.parameter);
        }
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
    for (int index : {-1, 0, 1}) EXPECT_EQ(f.GetParsedInMsg(index), nullptr) << index;
}

// Code set and locale names that cannot fit their 255-byte buffers are refused, never cut.
TEST(MessageInterface, OverlongCodeSetAndLocaleNamesAreRefused) {
    RecordingSession session;
    Formatter f(&session);
    const std::string longName = "UTF-8" + std::string(300, ' ');
    EXPECT_EQ(f.SetInputCodeSet(longName.c_str()), 0);
    EXPECT_EQ(f.SetOutputCodeSet(longName.c_str()), 0);
    EXPECT_EQ(f.SetInputLocale(("en_US" + std::string(300, 'x')).c_str()), 0);
    EXPECT_EQ(f.SetOutputLocale(std::string(255, 'x').c_str()), 0);
    EXPECT_EQ(f.SetInputCodeSet(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(f.SetInputLocale(nullptr), 0);
    EXPECT_EQ(f.SetInputCodeSet("UTF-8"), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "UTF-8");
}

namespace {

// The destructor being slot 1, the operation in slot n sits at entry n.
using qorv::testing::VtableEntry;
using AMI = AbstractMessageInterface;

}  // namespace

// Clients compiled against the headers call through these slots and the engine member.
TEST(Formatter, SlotOrderAndLayoutAreThoseClientsCompileAgainst) {
    const std::ptrdiff_t engineSlots[] = {
        VtableEntry(&AMI::SetUserTypeValidationOn),
        VtableEntry(&AMI::SetUserTypeValidationOff),
        VtableEntry(&AMI::UserTypeValidationIsOn),
        VtableEntry(static_cast<int (AMI::*)(int)>(&AMI::SetInputCodeSet)),
        VtableEntry(static_cast<int (AMI::*)(const char*)>(&AMI::SetInputCodeSet)),
        VtableEntry(&AMI::SetInputLocale),
        VtableEntry(static_cast<int (AMI::*)(int)>(&AMI::SetOutputCodeSet)),
        VtableEntry(static_cast<int (AMI::*)(const char*)>(&AMI::SetOutputCodeSet)),
        VtableEntry(&AMI::SetOutputLocale),
        VtableEntry(&AMI::GetInputCodeSet),
        VtableEntry(&AMI::GetInputLocale),
        VtableEntry(&AMI::GetOutputCodeSet),
        VtableEntry(&AMI::GetOutputLocale),
        VtableEntry(&AMI::AddInputMessage),
        VtableEntry(static_cast<int (AMI::*)(AFmtrTree*, const char*)>(&AMI::AddParsedTree)),
        VtableEntry(static_cast<void (AMI::*)(QORV::XDO::ZRDOObject*, const char*)>(&AMI::AddParsedTree)),
        VtableEntry(&AMI::AddOutputFormat),
        VtableEntry(&AMI::GetFieldMapper),
        VtableEntry(&AMI::RemoveOutputFormat),
        VtableEntry(&AMI::PreloadFormat),
        VtableEntry(&AMI::Parse),
        VtableEntry(static_cast<char* (AMI::*)(char*, int)>(&AMI::GetFieldAscii)),
        VtableEntry(static_cast<char* (AMI::*)(int, int)>(&AMI::GetFieldAscii)),
        VtableEntry(static_cast<char* (AMI::*)(char*, int)>(&AMI::GetFieldString)),
        VtableEntry(static_cast<char* (AMI::*)(int, int)>(&AMI::GetFieldString)),
        VtableEntry(&AMI::GetField),
        VtableEntry(&AMI::GetFieldAsciiByTag),
        VtableEntry(&AMI::GetFieldStringByTag),
        VtableEntry(&AMI::GetFieldCount),
        VtableEntry(&AMI::GetParsedInMsgCount),
        VtableEntry(&AMI::GetParsedInMsg),
        VtableEntry(&AMI::Reformat),
        VtableEntry(&AMI::ResetSession),
        VtableEntry(&AMI::GetOutMsgCount),
        VtableEntry(static_cast<OutMsgGroup* (AMI::*)(int)>(&AMI::GetOutMsgGroup)),
        VtableEntry(static_cast<OutMsgGroup* (AMI::*)(char*)>(&AMI::GetOutMsgGroup)),
        VtableEntry(&AMI::GetErrorCode),
        VtableEntry(&AMI::GetErrorMessage),
        VtableEntry(static_cast<int (AMI::*)(ZR_DEBUG_CATEGORY, ZR_VERBOSE_LEVEL, ZRStepDebugger&)>(
            &AMI::StartDebug)),
        VtableEntry(
            static_cast<int (AMI::*)(ZR_DEBUG_CATEGORY, ZR_VERBOSE_LEVEL, std::ostream&)>(&AMI::StartDebug)),
        VtableEntry(&AMI::StopDebug),
        VtableEntry(&AMI::ThreadCleanup),
        VtableEntry(&AMI::Cleanup),
    };
    static_assert(sizeof(engineSlots) / sizeof(engineSlots[0]) == 43);
    for (int i = 0; i < 43; ++i) EXPECT_EQ(engineSlots[i], i + 2) << "operation in slot " << i + 2;

    // Formatter: the field-source base's eight reads, overridden, then its four computed operations.
    const std::ptrdiff_t facadeSlots[] = {
        VtableEntry(static_cast<char* (Formatter::*)(char*, int)>(&Formatter::GetFieldAscii)),
        VtableEntry(&Formatter::GetField),
        VtableEntry(&Formatter::GetFieldCount),
        VtableEntry(&Formatter::SetInputLocale),
        VtableEntry(static_cast<int (Formatter::*)(const char*)>(&Formatter::SetInputCodeSet)),
        VtableEntry(&Formatter::GetInputLocale),
        VtableEntry(&Formatter::GetInputCodeSet),
        VtableEntry(&Formatter::EvalFieldFunction),
        VtableEntry(&Formatter::EvalFieldFunctionInstance),
        VtableEntry(&Formatter::GetFieldInstanceEqualTo),
        VtableEntry(&Formatter::GetFieldSubString),
    };
    for (int i = 0; i < 11; ++i) EXPECT_EQ(facadeSlots[i], i + 2) << "Formatter slot " << i + 2;
    // The other members add no slot of their own; the twins share the virtual read's body.
    const std::ptrdiff_t plainMembers[] = {
        VtableEntry(static_cast<char* (Formatter::*)(char*, int)>(&Formatter::GetFieldString)),
        VtableEntry(static_cast<char* (Formatter::*)(int, int)>(&Formatter::GetFieldAscii)),
        VtableEntry(static_cast<int (Formatter::*)(int)>(&Formatter::SetInputCodeSet)),
        VtableEntry(&Formatter::AddInputMessage),
        VtableEntry(&Formatter::Parse),
        VtableEntry(&Formatter::GetErrorCode),
        VtableEntry(&Formatter::ThreadCleanup),
    };
    for (std::ptrdiff_t entry : plainMembers) EXPECT_EQ(entry, -1);

    // The engine pointer is the facade's first member, right after the virtual table pointer.
    Formatter f(static_cast<ZRSesDBBase*>(nullptr));
    EXPECT_EQ(reinterpret_cast<char*>(&f.engine) - reinterpret_cast<char*>(&f),
              static_cast<std::ptrdiff_t>(sizeof(void*)));
    EXPECT_NE(f.engine, nullptr);
}
