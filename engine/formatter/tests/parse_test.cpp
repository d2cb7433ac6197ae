// Whole-message parsing and field reads through the Formatter, on the fixture databases.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "xdo16/zrdodata.h"
#include "xrengine/formatter.h"
#include "zrdebugger.h"
#include "zrdebugobj.h"

namespace {

char* Text(const char* s) {
    return const_cast<char*>(s);
}

class ParseTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(qorv::testing::insertF3(session()));
    }
};
QORV_DB_TEST_BACKENDS(ParseTest);

}  // namespace

TEST_P(ParseTest, ReadsAndSettingsBeforeAParse) {
    Formatter f(&session());
    EXPECT_EQ(f.GetFieldAscii(Text("A"), 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 1030);
    EXPECT_EQ(f.GetFieldCount(Text("A")), 0);
    EXPECT_EQ(f.GetErrorCode(), 1030);
    EXPECT_EQ(f.GetFieldAsciiByTag(Text("A"), 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 0);
    EXPECT_EQ(f.GetFieldAscii(7, 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 1031);
    EXPECT_EQ(f.AddOutputFormat(Text("O3"), nullptr, 0), 0) << "registering needs no parse";

    // The output code set defaults to a copy of the input's and keeps it.
    const char* before = f.GetInputCodeSet();
    ASSERT_NE(before, nullptr);
    std::string input = before;
    EXPECT_EQ(std::string(f.GetOutputCodeSet()), input);
    EXPECT_EQ(f.SetInputCodeSet("UTF-8"), 1);
    EXPECT_EQ(std::string(f.GetOutputCodeSet()), input);

    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet("NO-SUCH-CODESET"), 0);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet(std::string(300, 'x').c_str()), 0);
    EXPECT_EQ(f.SetInputCodeSet(nullptr), 0);

    // By name, then by number, then the first name again: the encoding follows every call.
    EXPECT_EQ(f.SetInputCodeSet(1208), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "UTF-8");
    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet(1208), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "UTF-8");

    EXPECT_EQ(f.SetInputLocale("tr_TR"), 1);
    EXPECT_STREQ(f.GetInputLocale(), "tr_TR");
    EXPECT_EQ(f.SetInputLocale("zz_NOPE_LOCALE_@@"), 0);
    EXPECT_STREQ(f.GetInputLocale(), "tr_TR");
}

namespace {

// F3L: F3 whose C takes exactly one byte, so bytes can be left over.
bool insertF3L(ZRSesDBBase& s) {
    using namespace qorv::testing;
    bool ok =
        insertFormat(s, 11, "F3L", true) == 1 && insertFlatFormatRow(s, 11, 1, 0, 0, kNullLiteralId) == 1;
    InputControlRow c;
    c.id = 113;
    c.dataLength = 1;
    ok = ok && c.insert(s) == 1;
    ok = ok && insertInputFormatField(s, 11, 1, 1, 101) == 1 &&
         insertInputFormatField(s, 11, 2, 2, 102) == 1 && insertInputFormatField(s, 11, 3, 3, 113) == 1;
    return ok;
}

MessageInterface* Interface(Formatter& f) {
    return EngineTestPeer::ThreadInterface(f);
}

}  // namespace

TEST_P(ParseTest, ParsesF3EndToEnd) {
    Formatter f(&session());
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
    EXPECT_STREQ(f.GetFieldAscii(Text("A"), 0), "ABC");
    EXPECT_STREQ(f.GetFieldAscii(Text("B"), 0), "xy");
    EXPECT_STREQ(f.GetFieldAscii(Text("C"), 0), "z");
    EXPECT_STREQ(f.GetFieldAscii(2, 0), "xy");
    EXPECT_STREQ(f.GetFieldAsciiByTag(Text("C"), -1), "z");  // -1: the text names the field
    EXPECT_EQ(f.GetFieldCount(Text("B")), 1);
    EXPECT_EQ(f.GetFieldCount(Text("NOPE")), 0);
    EXPECT_EQ(f.GetErrorCode(), 0);
    EXPECT_EQ(f.GetFieldAscii(Text("B"), 1), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 1030);
    const QORV::XDO::ZRDOData* a = f.GetField(Text("A"), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getDataType(), QORV::XDO::ZRDO_STRING);

    ASSERT_EQ(f.GetParsedInMsgCount(), 1);
    ParsedMessage* message = f.GetParsedInMsg(0);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(f.GetParsedInMsg(1), nullptr);
    EXPECT_EQ(f.GetParsedInMsg(-1), nullptr);
    int kind = 0;
    EXPECT_STREQ(message->view->GetName(kind), "F3");
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(message->view->GetLength(), 7);
    char copy[9];
    memset(copy, '#', sizeof(copy));
    message->view->GetData(copy);
    EXPECT_EQ(std::string(copy, 9), "ABCxy,z##");
    ASSERT_EQ(message->view->GetFieldCount(), 3);
    EXPECT_EQ(message->view->GetComponent(0), nullptr);
    ParsedField* b = message->view->GetField(1);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->view->GetName(), "B");
    EXPECT_EQ(b->view->GetLength(), 3);  // "xy" and its delimiter
    EXPECT_EQ(b->view->GetOffset(), 3);
    int length = 0;
    EXPECT_STREQ(b->view->GetAsciiData(length), "xy");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(message->view->GetField(3), nullptr);

    // Parsing again without new input adds everything a second time.
    ASSERT_EQ(f.Parse(), 1);
    EXPECT_EQ(f.GetFieldCount(Text("B")), 2);
    EXPECT_EQ(f.GetParsedInMsgCount(), 2);

    // A new message after a parse starts afresh.
    f.AddInputMessage(Text("F3"), Text("DEFuv,w"), 7, 0);
    ASSERT_EQ(f.Parse(), 1);
    EXPECT_EQ(f.GetFieldCount(Text("B")), 1);
    EXPECT_STREQ(f.GetFieldAscii(Text("C"), 0), "w");
}

TEST_P(ParseTest, ParseOutcomes) {
    ASSERT_TRUE(insertF3L(session()));
    Formatter f(&session());
    MessageInterface* mi = Interface(f);
    ASSERT_NE(mi, nullptr);

    // The second of three fails: two parsed messages, its own error, the third not parsed.
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    f.AddInputMessage(Text("F3"), Text("AB"), 2, 1);
    f.AddInputMessage(Text("F3"), Text("GHIxy,z"), 7, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), -2);
    EXPECT_EQ(f.GetParsedInMsgCount(), 2);
    EXPECT_EQ(mi->GetErrorNumber(), -2) << "A's own extraction code: three bytes past the end";
    EXPECT_EQ(mi->GetFailedMessageIndex(), -1);
    EXPECT_EQ(f.GetFieldCount(Text("A")), 1);

    // Bytes left over: 1003, the fields stay, the message index is set.
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    f.AddInputMessage(Text("F3L"), Text("ABCxy,zQQ"), 9, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1003);
    EXPECT_EQ(mi->GetErrorNumber(), 1003);
    EXPECT_EQ(mi->GetFailedMessageIndex(), 1);
    EXPECT_NE(std::string(f.GetErrorMessage()).find("QQ"), std::string::npos) << f.GetErrorMessage();
    EXPECT_EQ(f.GetFieldCount(Text("C")), 2);
    EXPECT_EQ(f.GetParsedInMsgCount(), 2);

    // An unknown format.
    f.AddInputMessage(Text("NOPE"), Text("x"), 1, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1002);
    EXPECT_EQ(mi->GetFailedMessageIndex(), 0);

    // An empty queue.
    Formatter g(&session());
    EXPECT_EQ(g.Parse(), 0);
    EXPECT_EQ(g.GetErrorCode(), 1041);

    // 1080 when the lookup itself fails in the database.
    EXPECT_GE(exec("DROP TABLE ZRF_FMT"), 0);
    f.AddInputMessage(Text("NOPE"), Text("x"), 1, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1080);
}

// Queued messages and message views are kept for the next messages: each parse sees only its own
// bytes (copied or in place), and its views only its own message and fields.
TEST_P(ParseTest, KeptQueuedMessagesAndViewsCarryNothingIntoTheNextParse) {
    Formatter f(&session());
    struct Round {
        std::vector<std::string> messages;
        int copy;
    } rounds[] = {
        {{"ABCxy,z", "GHIlong-b,long-c", "JKLm,n"}, 1},
        {{"DEFq,r"}, 1},
        {{"MNOverylongvalue,andmore"}, 0},
        {{"PQRs,t", "UVWu,v"}, 1},
    };
    for (const Round& round : rounds) {
        // The caller's bytes are overwritten after queueing when the engine copies them.
        std::vector<std::string> bytes = round.messages;
        for (std::string& b : bytes) f.AddInputMessage(Text("F3"), b.data(), static_cast<int>(b.size()), round.copy);
        if (round.copy != 0)
            for (std::string& b : bytes) b.assign(b.size(), '#');
        ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
        ASSERT_EQ(f.GetParsedInMsgCount(), static_cast<int>(round.messages.size()));
        EXPECT_EQ(f.GetFieldCount(Text("A")), static_cast<int>(round.messages.size()));
        for (size_t m = 0; m < round.messages.size(); ++m) {
            const std::string& text = round.messages[m];
            SCOPED_TRACE(text);
            ParsedMessage* message = f.GetParsedInMsg(static_cast<int>(m));
            ASSERT_NE(message, nullptr);
            ASSERT_EQ(message->view->GetLength(), static_cast<int>(text.size()));
            std::string copy(text.size(), '\0');
            message->view->GetData(copy.data());
            EXPECT_EQ(copy, text);
            ASSERT_EQ(message->view->GetFieldCount(), 3);
            const size_t comma = text.find(',');
            const std::string expected[] = {text.substr(0, 3), text.substr(3, comma - 3), text.substr(comma + 1)};
            for (int i = 0; i < 3; ++i) {
                int length = 0;
                const char* value = message->view->GetField(i)->view->GetAsciiData(length);
                ASSERT_NE(value, nullptr) << i;
                EXPECT_EQ(std::string(value, length), expected[i]) << i;
            }
            EXPECT_EQ(message->view->GetField(3), nullptr);
            EXPECT_STREQ(f.GetFieldAscii(Text("C"), static_cast<int>(m)), expected[2].c_str());
        }
    }
}

// One message at a time, formats taking turns (one name the start of the other): each parse uses its
// own format, whatever the message and view kept from the one before were, a failed parse included.
TEST_P(ParseTest, SingleMessagesOfTakingTurnsFormatsEachParseByTheirOwnFormat) {
    ASSERT_TRUE(insertF3L(session()));
    Formatter f(&session());
    struct Round {
        const char* format;
        std::string text;
        int result;
        int error;
        const char* c;  // field C when parsed
    } rounds[] = {
        {"F3", "GHIq,rs", 1, 0, "rs"},     {"F3L", "GHIq,rs", 0, 1003, nullptr},
        {"F3L", "JKLq,r", 1, 0, "r"},      {"F3", "MNOq,rs", 1, 0, "rs"},
        {"F3", "PQRt,uv", 1, 0, "uv"},     {"F3", "AB", 0, -2, nullptr},
        {"F3", "STUw,xyz", 1, 0, "xyz"},   {"F3L", "VWXw,x", 1, 0, "x"},
        {"F3L", "YZAb,c", 1, 0, "c"},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.format) + " " + round.text);
        std::string bytes = round.text;
        f.AddInputMessage(Text(round.format), bytes.data(), static_cast<int>(bytes.size()), 1);
        bytes.assign(bytes.size(), '#');
        ASSERT_EQ(f.Parse(), round.result);
        EXPECT_EQ(f.GetErrorCode(), round.error);
        if (round.c == nullptr) continue;
        EXPECT_STREQ(f.GetFieldAscii(Text("C"), 0), round.c);
        EXPECT_EQ(f.GetFieldCount(Text("A")), 1);
        ASSERT_EQ(f.GetParsedInMsgCount(), 1);
        ParsedMessage* message = f.GetParsedInMsg(0);
        ASSERT_NE(message, nullptr);
        int kind = 0;
        EXPECT_STREQ(message->view->GetName(kind), round.format);
        ASSERT_EQ(message->view->GetLength(), static_cast<int>(round.text.size()));
        ASSERT_EQ(message->view->GetFieldCount(), 3);
        int length = 0;
        const char* a = message->view->GetField(0)->view->GetAsciiData(length);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a, length), round.text.substr(0, 3));
    }
}

TEST_P(ParseTest, PreloadQueriesAgainUntilFound) {
    Formatter f(&session());
    EXPECT_EQ(f.PreloadInFormat(Text("NOPE")), 0);
    EXPECT_EQ(f.GetErrorCode(), 1032);
    ASSERT_EQ(qorv::testing::insertFormat(session(), 12, "NOPE", true), 1);
    ASSERT_EQ(qorv::testing::insertFlatFormatRow(session(), 12, 1, 0, 0, 0), 1);
    ASSERT_EQ(qorv::testing::insertInputFormatField(session(), 12, 1, 1, 101), 1);
    EXPECT_EQ(f.PreloadInFormat(Text("NOPE")), 1);
    EXPECT_EQ(f.PreloadInFormat(Text("F3")), 1);
    EXPECT_EQ(f.PreloadInFormat(nullptr), 0);
    EXPECT_EQ(f.GetErrorCode(), 1028);
}

// A literal longer than the field controls use: the format (or the map) does not load, and the failure
// names the literal, its length and the limit, in the error state and the message log. One byte less
// loads.
TEST_P(ParseTest, AFormatWhoseLiteralIsLongerThanTheFieldControlsUseNamesIt) {
    using namespace qorv::testing;
    enum Where { FlatDelimiter, FieldDelimiter, RepeatDelimiter, MapOutputMaster };
    struct Case {
        const char* what;
        Where where;
        int32_t length;
    };
    const Case cases[] = {
        {"a flat delimiter of 127 bytes", FlatDelimiter, 127},
        {"a flat delimiter of 128 bytes", FlatDelimiter, 128},
        {"a field delimiter of 127 bytes", FieldDelimiter, 127},
        {"a field delimiter of 128 bytes", FieldDelimiter, 128},
        {"a repeat delimiter of 127 bytes", RepeatDelimiter, 127},
        {"a repeat delimiter of 128 bytes", RepeatDelimiter, 128},
        {"the constant of a map's output master, 127 bytes", MapOutputMaster, 127},
        {"the constant of a map's output master, 128 bytes", MapOutputMaster, 128},
    };
    int32_t id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const std::string name = "ORDER_CSV_" + std::to_string(id);
        const std::string literalName = "ZRDef_Literal_" + std::to_string(id);
        const std::string delimiter(static_cast<size_t>(c.length), ';');
        ASSERT_EQ(1, insertLiteralRow(session(), id, 1, c.length, delimiter));
        if (c.where == MapOutputMaster) {
            // Map ORDER_MAP_<id> version 1: output field A from input field A, through a control that
            // writes the literal.
            const std::string map = "ORDER_MAP_" + std::to_string(id);
            OutputMasterRow constant;
            constant.id = id;
            constant.fieldType = 3;
            constant.fieldValue = id;
            ASSERT_EQ(1, constant.insert(session()));
            ASSERT_EQ(1, insertMap(session(), id, map, 1));
            ASSERT_EQ(1, insertMapEntry(session(), id, 1, 1, -1, -1, -1, id));
            Formatter f(&session());
            Messages messages;
            if (c.length <= 127) {
                EXPECT_LE(0, f.AddOutputFormat(Text("O3"), const_cast<char*>(map.c_str()), 1)) << f.GetErrorMessage();
                continue;
            }
            const std::string text = "Format " + map + " could not be loaded: literal " + literalName +
                                     " holds 128 bytes, and field controls use at most 127 bytes of a literal";
            EXPECT_EQ(-1, f.AddOutputFormat(Text("O3"), const_cast<char*>(map.c_str()), 1));
            EXPECT_EQ(1006, f.GetErrorCode());
            EXPECT_EQ(text, f.GetErrorMessage());
            const QORV::UTIK::UserMessage* logged = messages.First(1006);
            ASSERT_NE(nullptr, logged);
            EXPECT_EQ(text, logged->GetText());
            EXPECT_FALSE(messages.Has(1082));
            // A map that does not exist is still said not to exist.
            EXPECT_EQ(-1, f.AddOutputFormat(Text("O3"), Text("NO_SUCH_MAP"), 1));
            EXPECT_EQ(1082, f.GetErrorCode());
            continue;
        }
        // A; B up to the delimiter of the case (else ","); C the rest.
        std::string data = "ABCxy,z";
        if (c.where == RepeatDelimiter) {
            ASSERT_TRUE(insertCompoundFormat(session(), id, name, true, 1,
                                             {ComponentRow{kF3FormatId, 0, 0, 0, 0, 0, id}}));
        } else {
            ASSERT_EQ(1, insertFormat(session(), id, name, true));
            ASSERT_EQ(1, insertFlatFormatRow(session(), id, 1, 0, 0,
                                             c.where == FlatDelimiter ? id : kNullLiteralId));
            InputControlRow b;
            b.id = id;
            b.dataTerm = 1;
            b.dataDelimiter = c.where == FieldDelimiter ? id : kCommaLiteralId;
            ASSERT_EQ(1, b.insert(session()));
            ASSERT_EQ(1, insertInputFormatField(session(), id, 1, 1, 101));
            ASSERT_EQ(1, insertInputFormatField(session(), id, 2, 2, id));
            ASSERT_EQ(1, insertInputFormatField(session(), id, 3, 3, 103));
            if (c.where == FieldDelimiter) data = "ABCxy" + delimiter + "z";
        }

        Formatter f(&session());
        Messages messages;
        f.AddInputMessage(const_cast<char*>(name.c_str()), data.data(), static_cast<int>(data.size()), 1);
        if (c.length <= 127) {
            ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();
            EXPECT_STREQ("xy", f.GetFieldAscii(Text("B"), 0));
            EXPECT_STREQ("z", f.GetFieldAscii(Text("C"), 0));
            continue;
        }
        const std::string text = "Format " + name + " could not be loaded: literal " + literalName +
                                 " holds 128 bytes, and field controls use at most 127 bytes of a literal";
        EXPECT_EQ(0, f.Parse());
        EXPECT_EQ(1006, f.GetErrorCode());
        EXPECT_EQ(text, f.GetErrorMessage());
        const QORV::UTIK::UserMessage* logged = messages.First(1006);
        ASSERT_NE(nullptr, logged);
        EXPECT_EQ(text, logged->GetText());
        EXPECT_FALSE(messages.Has(1002));

        // A preload says the same; a format that does not exist is still said not to exist.
        EXPECT_EQ(0, f.PreloadInFormat(const_cast<char*>(name.c_str())));
        EXPECT_EQ(1006, f.GetErrorCode());
        EXPECT_EQ(text, f.GetErrorMessage());
        f.AddInputMessage(Text("NOPE"), Text("x"), 1, 1);
        EXPECT_EQ(0, f.Parse());
        EXPECT_EQ(1002, f.GetErrorCode());
    }
}

TEST_P(ParseTest, UnusableDebugStreamStopsTheParse) {
    Formatter f(&session());
    std::ostringstream good;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, good), 1);
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    EXPECT_EQ(f.Parse(), 1);
    good.setstate(std::ios::badbit);  // the stream fails while debugging
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1072);
    EXPECT_EQ(f.GetParsedInMsgCount(), 0);
    f.StopDebug();
}

namespace {

// Records the depth of each format header and the number of each field as the debugger hands them.
class RecordingStepDebugger : public ZRStepDebugger {
  public:
    int StepFormat(ZRDebugObj* o) override { return formatDepths.push_back(o->GetDepth()), 1; }
    int StepComponent(ZRDebugObj*) override { return 1; }
    int StepField(ZRDebugObj* o) override { return fieldNumbers.push_back(o->GetFieldCount()), 1; }
    int StepCollection(ZRDebugObj*) override { return 1; }
    int StepCustomDateTime(ZRDebugObj*) override { return 1; }
    std::vector<int> formatDepths;
    std::vector<int> fieldNumbers;
};

}  // namespace

// Every message starts at depth 0 and numbers its fields from 1.
TEST_P(ParseTest, DebuggerNumbersFieldsPerMessage) {
    Formatter f(&session());
    RecordingStepDebugger steps;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, steps), 1);
    for (int round = 0; round < 2; ++round) {
        f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
        f.AddInputMessage(Text("F3"), Text("DEFuv,w"), 7, 1);
        EXPECT_EQ(f.Parse(), 1) << f.GetErrorMessage();
    }
    f.StopDebug();
    EXPECT_EQ(std::vector<int>(4, 0), steps.formatDepths);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}), steps.fieldNumbers);
}

// Each thread parses and reads on its own interface of one shared Formatter.
TEST_P(ParseTest, ThreadsShareOneFormatter) {
    Formatter f(&session());
    ASSERT_EQ(f.PreloadInFormat(Text("F3")), 1);  // one thread talks to the database first
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&f, &good, t] {
            std::string data = std::string(3, static_cast<char>('a' + t)) + "xy,z";
            bool ok = true;
            for (int round = 0; round < 20 && ok; ++round) {
                f.AddInputMessage(Text("F3"), data.data(), static_cast<int>(data.size()), 1);
                ok = f.Parse() == 1 && f.GetFieldAscii(Text("A"), 0) == data.substr(0, 3) &&
                     f.GetFieldCount(Text("C")) == 1;
            }
            if (ok) ++good;
            f.ThreadCleanup();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), 4);
}

TEST_P(ParseTest, ShortMessageFailsWithItsFieldErrorInTheErrorState) {
    // "AB" cannot hold A's three bytes.
    Formatter f(&session());
    f.AddInputMessage(Text("F3"), Text("AB"), 2, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), -2);
}

// Reads with names, tags and instances that name nothing answer null or 0 and never crash.
TEST_P(ParseTest, ReadsOfNothingAfterAParse) {
    Formatter f(&session());
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    ASSERT_EQ(f.Parse(), 1);
    struct Read {
        const char* name;
        int instance;
    };
    for (Read r : {Read{nullptr, 0}, Read{"", 0}, Read{"A", -2}, Read{"A", 1}, Read{"A", INT32_MAX}}) {
        SCOPED_TRACE(r.name ? r.name : "(null)");
        EXPECT_EQ(f.GetFieldAscii(Text(r.name), r.instance), nullptr);
        EXPECT_EQ(f.GetErrorCode(), 1030);
        EXPECT_EQ(f.GetField(Text(r.name), r.instance), nullptr);
        EXPECT_EQ(f.GetErrorCode(), 1030);
        EXPECT_EQ(f.GetFieldAsciiByTag(Text(r.name), r.instance), nullptr);
    }
    EXPECT_EQ(f.GetFieldCount(nullptr), 0);
    EXPECT_EQ(f.GetErrorCode(), 0);
    for (int id : {0, -1, 999999, INT32_MAX}) {
        EXPECT_EQ(f.GetFieldAscii(id, 0), nullptr);
        EXPECT_EQ(f.GetErrorCode(), 1031);
    }
    EXPECT_STREQ(f.GetFieldAscii(Text("A"), 0), "ABC") << "the failed reads left the tree as it was";

    // An empty message is queued; F3 then fails on its first field.
    f.AddInputMessage(Text("F3"), Text(""), 0, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), -2);
}

namespace {

// A flat format "DATED" whose one field (A) is a custom date/time of attribute 5 with `pattern`.
bool insertDatedFormat(ZRSesDBBase& s, const char* pattern) {
    using namespace qorv::testing;
    bool ok = insertFixtureFields(s) && insertFormat(s, 30, "DATED", true) == 1 &&
              insertFlatFormatRow(s, 30, 1, 0, 0, kNullLiteralId) == 1;
    ok = ok && exec(s, "INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (5, 'ZRF_CUST_DT_TM', ?)",
                    {ZRSqlParam(pattern)}) == 1;
    InputControlRow date;
    date.id = 301;
    date.dataType = 30;
    date.dataAttr = 5;
    date.baseData = 1;
    date.yearCutoff = 50;
    return ok && date.insert(s) == 1 && insertInputFormatField(s, 30, 1, 1, 301) == 1;
}

}  // namespace

// Attribute ids are numbered per database: the same id may mean another pattern in each.
TEST_P(ParseTest, DateTimePatternsBelongToTheirDatabase) {
    std::string why;
    auto other = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    ASSERT_TRUE(insertDatedFormat(session(), "DD/MN/YY"));
    ASSERT_TRUE(insertDatedFormat(other->session(), "YYYYMNDD"));
    Formatter here(&session()), there(&other->session());
    for (int round = 0; round < 2; ++round) {
        here.AddInputMessage(Text("DATED"), Text("14/12/26"), 8, 1);
        ASSERT_EQ(here.Parse(), 1) << here.GetErrorMessage();
        EXPECT_STREQ(here.GetFieldAscii(Text("A"), 0), "20261214000000");
        there.AddInputMessage(Text("DATED"), Text("20261214"), 8, 1);
        ASSERT_EQ(there.Parse(), 1) << there.GetErrorMessage();
        EXPECT_STREQ(there.GetFieldAscii(Text("A"), 0), "20261214000000");
    }
    // Each refuses the other's form.
    here.AddInputMessage(Text("DATED"), Text("20261214"), 8, 1);
    EXPECT_EQ(here.Parse(), 0);
    there.AddInputMessage(Text("DATED"), Text("14/12/26"), 8, 1);
    EXPECT_EQ(there.Parse(), 0);
}
