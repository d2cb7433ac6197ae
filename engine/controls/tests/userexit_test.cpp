// User exits: the exit result's values and ownership, how the control takes a result into the value,
// and the control over stored rows with the delivered exit library (which knows no exit).
#include "userexit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/capturedmessages.h"
#include "controlfixture.h"
#include "exits/tests/exitretreader.h"
#include "xrengine/zrexitret.h"
#include "zrexitmap.h"

using qorv::testing::Messages;

namespace {

using namespace controls_test;
using qorv::testing::insertControl;

// The bytes are copied out of the argument with their length, so a test can still look at them
// once the locals of Take are gone.
struct Taken {
    int result;
    std::string value;
};

// Starts from the value "old" with length 3, so a value that still reads "old" afterwards shows
// that TakeResult left it alone. The name "EXIT" given here comes back as the first parameter of
// message 1023.
Taken Take(const ZRExitRet& exitResult) {
    ZRFDataType* noType = nullptr;
    StandInField field;
    ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>("old"), 3, nullptr, nullptr, nullptr, &field, 0,
                                   &noType, 1, 0, 0, nullptr);
    const int result = ZRFOutCtrlUserExit::TakeResult(exitResult, "EXIT", out);
    // The length goes into the string because a result may hold a zero byte: "A\0B" must come back
    // as three bytes, not as "A".
    return {result, std::string(reinterpret_cast<const char*>(out.GetValue()), out.GetLength())};
}

TEST(ZRExitRet, ResultsTakenIntoTheValue) {
    Messages messages;
    EXPECT_EQ(Take(ZRExitRet(42L, 0)).value, "42");
    // The smallest long is written as the negated largest minus 1, because 9223372036854775808
    // itself fits in no 64-bit long.
    EXPECT_EQ(Take(ZRExitRet(-9223372036854775807L - 1, 0)).value, "-9223372036854775808") << "the whole long";
    EXPECT_EQ(Take(ZRExitRet(1.5, 0)).value, "1.500000");
    // 1e300 has 301 digits before the point; the point and six decimals add 7, so the text is 308
    // characters long.
    EXPECT_EQ(Take(ZRExitRet(1e300, 0)).value.size(), 301u + 7) << "every digit of a large double";
    EXPECT_EQ(Take(ZRExitRet("A\0B", 3, 0)).value, std::string("A\0B", 3));
    EXPECT_TRUE(messages.Codes().empty());

    // A null pointer with a length above zero is an error the constructor finds itself: the number
    // becomes 1 although 0 was passed in.
    const ZRExitRet fromNull(nullptr, 5, 0);
    EXPECT_EQ(fromNull.GetErrorNumber(), 1);
    const Taken failed = Take(fromNull);
    EXPECT_EQ(failed.result, 1);
    EXPECT_EQ(failed.value, "old");
    const QORV::UTIK::UserMessage* message = messages.First(1023);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetParameter(0).GetString(), "EXIT");
    EXPECT_EQ(message->GetParameter(1).GetInt32(), 1);
    EXPECT_EQ(message->GetParameter(2).GetString(), "");

    // An unknown type is logged but is not a failure: the value stays.
    ZRExitRet odd(7L, 0);
    // Results here have type 0 without a value, 1 for a long, 2 for a double and 3 for bytes; 7 is
    // none of these.
    ExitRetReader::SetType(odd, 7);
    const Taken unknown = Take(odd);
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.value, "old");
    EXPECT_TRUE(messages.Has(1086));
}

TEST(ZRExitRet, ValuesErrorsAndOwnership) {
    const ZRExitRet none;
    EXPECT_EQ(ExitRetReader::Type(none), 0);
    EXPECT_EQ(ExitRetReader::Length(none), 0);
    EXPECT_STREQ(none.GetErrorMsg(), "");
    EXPECT_EQ(ExitRetReader::Length(ZRExitRet(5L, 0)), 4);
    EXPECT_EQ(ExitRetReader::Length(ZRExitRet(5.0, 0)), 8);

    // A negative length gives error 1 and drops the bytes, in the constructor and in the setter
    // alike, yet a constructed result keeps type 3.
    for (long length : {-1L, -100L}) {
        const ZRExitRet negative("abc", length, 0);
        EXPECT_EQ(ExitRetReader::Type(negative), 3);
        EXPECT_EQ(ExitRetReader::Bytes(negative), nullptr);
        EXPECT_EQ(ExitRetReader::Length(negative), 0);
        EXPECT_EQ(negative.GetErrorNumber(), 1);
        ZRExitRet set(1L, 0);
        set.SetByteArrayValue("abc", length);
        EXPECT_EQ(ExitRetReader::Bytes(set), nullptr);
        EXPECT_EQ(ExitRetReader::Length(set), 0);
        EXPECT_EQ(set.GetErrorNumber(), 1);
    }

    {
        Messages messages;
        ZRExitRet kept(3L, 0);
        // Number 0 means no error, so no text may be stored with it. The text is reported in
        // message 1100 instead and the result stays as it was.
        kept.SetError(0, "x");
        EXPECT_EQ(kept.GetErrorNumber(), 0);
        EXPECT_STREQ(kept.GetErrorMsg(), "");
        const QORV::UTIK::UserMessage* message = messages.First(1100);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetParameter(0).GetString(), "x");
    }

    ZRExitRet bytes("HELLO", 5, 0);
    bytes.SetError(7, "short");
    // The second text has 19 characters and the first 5, so the room kept for the first cannot
    // simply be used again.
    bytes.SetError(8, "a longer error text");
    EXPECT_STREQ(bytes.GetErrorMsg(), "a longer error text");
    ZRExitRet& same = bytes;
    // An assignment that freed the target's bytes before copying would read freed memory here,
    // since source and target are one object.
    bytes = same;  // the bytes survive assignment to themselves
    EXPECT_EQ(ExitRetReader::Value(bytes), "HELLO");
    EXPECT_EQ(bytes.GetErrorNumber(), 8);
    EXPECT_STREQ(bytes.GetErrorMsg(), "a longer error text");

    const ZRExitRet copy(bytes);
    EXPECT_NE(ExitRetReader::Bytes(copy), ExitRetReader::Bytes(bytes)) << "copied, not shared";
    EXPECT_EQ(ExitRetReader::Value(copy), "HELLO");
    EXPECT_STREQ(copy.GetErrorMsg(), "a longer error text");

    // The target goes from double to bytes to long and back to double, so assignment has to
    // replace the type as well as the value. The source of the bytes is a temporary that is gone
    // after its statement.
    ZRExitRet assigned(2.0, 0);
    assigned = ZRExitRet("XY", 2, 0);
    EXPECT_EQ(ExitRetReader::Value(assigned), "XY");
    EXPECT_STREQ(assigned.GetErrorMsg(), "") << "no error text in the source, none in the target";
    assigned = 12L;
    EXPECT_EQ(ExitRetReader::Type(assigned), 1);
    EXPECT_EQ(ExitRetReader::Long(assigned), 12);
    assigned = 2.5;
    EXPECT_EQ(ExitRetReader::Type(assigned), 2);
    EXPECT_EQ(ExitRetReader::Double(assigned), 2.5);
}

using UserExitTest = ControlDbTest;
QORV_DB_TEST_BACKENDS(UserExitTest);

int InsertExit(ZRSesDBBase& s, int id, const std::string& routine) {
    return qorv::testing::Row("ZRF_EXIT").set("CNTL_ID", id).set("EXIT_ROUTINE", routine).insert(s);
}

// The three controls fail at different points: 301 names a routine the library does not know and
// 302 an empty one, so both are created and fail in Apply, while 303 has no exit row and cannot be
// created.
TEST_P(UserExitTest, DeliveredLibraryKnowsNoExit) {
    ASSERT_EQ(1, insertControl(session(), 301, "EXIT1", 7));
    ASSERT_EQ(1, InsertExit(session(), 301, "ZRext_lengthPrefix_BE4"));
    ASSERT_EQ(1, insertControl(session(), 302, "EXIT_EMPTY", 7));
    ASSERT_EQ(1, InsertExit(session(), 302, ""));
    ASSERT_EQ(1, insertControl(session(), 303, "EXIT_NOROW", 7));

    Operator* control = Operator::Create(301, repo.get());
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->RunsExternalCode());
    std::ostringstream dump;
    control->Dump(dump, 0);
    EXPECT_EQ(dump.str(), "> ZRFOutCtrlUserExit->EXIT1\nControl ID: 301\nExit Routine Name: ZRext_lengthPrefix_BE4\n");

    ZRExitMap map;
    ZRFDataType* noType = nullptr;
    StandInField field;
    {
        Messages messages;
        ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>("HELLO"), 5, repo.get(), &map, nullptr,
                                       &field, 0, &noType, 1, 0, 0, nullptr);
        // For a control 1 goes with a failure, the reverse of the data types, whose calls return 1
        // on success.
        EXPECT_EQ(control->Apply(&out), 1);
        EXPECT_EQ(out.valueCreated, 1);
        const QORV::UTIK::UserMessage* message = messages.First(1025);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetParameter(0).GetString(), "'ZRext_lengthPrefix_BE4'");
        // A routine that was not found leaves no entry behind in the map.
        EXPECT_EQ(map.Count(), 0);
    }
    {
        Messages messages;
        Operator* empty = Operator::Create(302, repo.get());
        ASSERT_NE(empty, nullptr);
        ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>("HELLO"), 5, repo.get(), &map, nullptr,
                                       &field, 0, &noType, 1, 0, 0, nullptr);
        EXPECT_EQ(empty->Apply(&out), 1);
        EXPECT_TRUE(messages.Has(1081));
        EXPECT_EQ(Operator::Create(303, repo.get()), nullptr);
        EXPECT_TRUE(messages.Has(1077));
    }
}

}  // namespace
