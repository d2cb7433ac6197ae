// The debug records a parse, a map and an output build write, compared with the golden files
// beside this test, and the step debugger's calls during a parse.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"
#include "zrdebugger.h"

namespace {

using namespace qorv::testing;

// Removes const so that literals fit the Formatter's char* parameters; the characters must not be
// changed through the result.
char* Text(const char* s) {
    return const_cast<char*>(s);
}

// Built on the source root, so the golden files are found whatever directory the test is run from.
std::string GoldenPath(const std::string& name) {
    return std::string(QORV_SOURCE_ROOT) + "/engine/formatter/tests/golden/" + name;
}

// The golden file's text; with QORV_WRITE_GOLDEN set, the actual text is written there first.
std::string Golden(const std::string& name, const std::string& actual) {
    // Both streams are binary so that line ends are compared byte for byte on any platform. The
    // temporary output stream is closed at the end of this statement, before the file is read
    // back. With the variable set, the comparison therefore always matches if the write succeeded;
    // a missing file reads as empty text.
    if (std::getenv("QORV_WRITE_GOLDEN") != nullptr) std::ofstream(GoldenPath(name), std::ios::binary) << actual;
    std::ifstream in(GoldenPath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Provides the flat input format F3, the output format O3 and the compound CP, which the tests
// parse with debugging switched on.
class DebugRecordsTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // The base SetUp may have skipped or failed, and either one only leaves the base function,
        // so both are checked before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
        ASSERT_TRUE(insertF3(session())) << lastError(session());
        ASSERT_TRUE(insertO3(session())) << lastError(session());
        ASSERT_TRUE(insertCP(session())) << lastError(session());
    }

    // The text is copied into a member first because the Formatter receives only a pointer and a
    // length; the bytes thus stay valid after this call, while a test still reads fields. The next
    // Parse overwrites them.
    int Parse(Formatter& f, const char* format, const std::string& data) {
        buffer = data;
        f.AddInputMessage(Text(format), buffer.data(), static_cast<int>(buffer.size()), 1);
        return f.Parse();
    }

    std::string buffer;
};
QORV_DB_TEST_BACKENDS(DebugRecordsTest);

TEST_P(DebugRecordsTest, ParseMapAndOutputOfAFlatMessage) {
    Formatter f(&session());
    std::ostringstream records;
    // Covers parse, map and output in one stream at the high level, so a single golden file also
    // fixes the order in which the three write.
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_ALL, ZR_VERBOSE_HIGH, records), 1);
    ASSERT_EQ(Parse(f, "F3", "ABCxy,z"), 1) << f.GetErrorMessage();
    ASSERT_GE(f.AddOutputFormat(Text("O3"), Text("NONE"), 0), 0);
    ASSERT_EQ(f.Reformat(11), 1) << f.GetErrorMessage();
    f.StopDebug();
    EXPECT_EQ(records.str(), Golden("flat_parse_map_output.txt", records.str()));

    // Stopped: nothing more is written.
    const std::string before = records.str();
    // This parse has to succeed as well, or unchanged records would prove nothing about debugging
    // being off.
    ASSERT_EQ(Parse(f, "F3", "DEFuv,w"), 1);
    EXPECT_EQ(records.str(), before);
}

TEST_P(DebugRecordsTest, CompoundParseRecordsEachComponent) {
    Formatter f(&session());
    std::ostringstream records;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, records), 1);
    ASSERT_EQ(Parse(f, "CP", "aabccdeefggh"), 1) << f.GetErrorMessage();
    f.StopDebug();
    EXPECT_EQ(records.str(), Golden("compound_parse.txt", records.str()));
    // CP reads "aabccdeefggh" in groups of two bytes for A and one for B: "aa" "b", "cc" "d", "ee"
    // "f", "gg" "h". Instance 3 is therefore the fourth pair, which shows that the whole message
    // was read.
    EXPECT_STREQ(f.GetFieldAscii(Text("A"), 3), "gg");
}

// Zero bytes and empty values: the hexadecimal text shows every byte, the plain text ends at the
// first zero byte, and an empty value is "0x0".
TEST_P(DebugRecordsTest, ValuesWithZeroBytesAndEmptyValues) {
    // The first control takes three bytes of any value, the second reads up to a comma. As the
    // comma follows the third byte directly, the second value is empty.
    InputControlRow binary, empty;
    binary.id = 150;
    binary.dataType = 0;
    binary.dataLength = 3;
    empty.id = 151;
    empty.dataType = 0;
    empty.dataTerm = 1;
    empty.dataDelimiter = kCommaLiteralId;
    ASSERT_EQ(binary.insert(session()), 1) << lastError(session());
    ASSERT_EQ(empty.insert(session()), 1);
    ASSERT_EQ(insertFormat(session(), 50, "Z", true), 1);
    ASSERT_EQ(insertFlatFormatRow(session(), 50, 1, 0, 0, kNullLiteralId), 1);
    ASSERT_EQ(insertInputFormatField(session(), 50, 1, 1, 150), 1);
    ASSERT_EQ(insertInputFormatField(session(), 50, 2, 2, 151), 1);
    ASSERT_EQ(insertInputFormatField(session(), 50, 3, 3, 103), 1);

    Formatter f(&session());
    std::ostringstream records;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, records), 1);
    // The length 7 is given because the literal holds a zero byte, and a string built from the
    // pointer alone would end after "a". The fields are then "a\0b", an empty value and "xyz".
    ASSERT_EQ(Parse(f, "Z", std::string("a\0b,xyz", 7)), 1) << f.GetErrorMessage();
    f.StopDebug();
    EXPECT_EQ(records.str(), Golden("zero_bytes.txt", records.str()));
}

TEST_P(DebugRecordsTest, AnotherThreadOnTheSameFormatterWritesNothing) {
    Formatter f(&session());
    ASSERT_EQ(f.PreloadInFormat(Text("F3")), 1);
    std::ostringstream records;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_ALL, ZR_VERBOSE_LOW, records), 1);
    int parsed = 0;
    // Debugging was started on the main thread, so this parse must leave the shared stream empty
    // even though it uses the same Formatter. The result is stored in a variable and checked after
    // the join.
    std::thread other([&] {
        std::string data = "ABCxy,z";
        f.AddInputMessage(Text("F3"), data.data(), static_cast<int>(data.size()), 1);
        parsed = f.Parse();
        f.ThreadCleanup();
    });
    other.join();
    EXPECT_EQ(parsed, 1);
    EXPECT_EQ(records.str(), "");
    // The same message on the thread that started debugging does write, which rules out that the
    // stream stayed empty because debugging never worked.
    ASSERT_EQ(Parse(f, "F3", "ABCxy,z"), 1);
    EXPECT_NE(records.str().find("Format Name='F3'"), std::string::npos);
    f.StopDebug();
}

// Names each step in order: "F:" format, "C:" component, "D:" field.
class OrderStepDebugger : public ZRStepDebugger {
  public:
    int StepFormat(ZRDebugObj* o) override { return Note("F:" + std::string(o->GetFormatName())); }
    int StepComponent(ZRDebugObj* o) override { return Note("C:" + std::string(o->GetComponentName())); }
    // Notes depth and number together: "D:3.2" is the second field at depth 3.
    int StepField(ZRDebugObj* o) override {
        return Note("D:" + std::to_string(o->GetDepth()) + "." + std::to_string(o->GetFieldCount()));
    }
    int StepCollection(ZRDebugObj*) override { return Note("collection"); }
    int StepCustomDateTime(ZRDebugObj*) override { return Note("control"); }

    int Note(const std::string& step) {
        steps.push_back(step);
        // Only steps starting with "D:" get the adjustable answer, so a test can refuse fields
        // while formats and components still return 1.
        return step.rfind("D:", 0) == 0 ? fieldAnswer : 1;
    }
    std::vector<std::string> steps;
    int fieldAnswer = 1;
};

TEST_P(DebugRecordsTest, StepModeCallsOncePerFormatComponentAndField) {
    Formatter f(&session());
    OrderStepDebugger step;
    // A 0 at every field leaves the parse going: only an unusable stream stops it.
    step.fieldAnswer = 0;
    ASSERT_EQ(f.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, step), 1);
    ASSERT_EQ(Parse(f, "CP", "aabccdeefggh"), 1) << f.GetErrorMessage();
    f.StopDebug();
    // Each P2 starts its numbering at 1 again, so two fields follow every P2. Inside CIN the depth
    // rises to 3 and falls back to 2 for the last P2.
    const std::vector<std::string> expected{"F:CP",  "C:P2",  "D:2.1", "D:2.2", "C:CIN", "C:P2",  "D:3.1",
                                            "D:3.2", "C:P2",  "D:3.1", "D:3.2", "C:P5",  "C:P2",  "D:2.1",
                                            "D:2.2"};
    EXPECT_EQ(step.steps, expected);
    EXPECT_EQ(f.GetErrorCode(), 0);
    // The last B was still read, although every field step answered 0.
    EXPECT_STREQ(f.GetFieldAscii(Text("B"), 3), "h");
}

// The numbering starts again after a flat component's header only.
TEST(DebugRecords, FieldNumbersAfterComponentHeaders) {
    ZRDebugger* d = ZRDebugger::Instance();
    std::ostringstream records;
    ASSERT_EQ(d->Start(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, records), 1);
    ZRParseDebugObj* parse = d->GetParseDebugObj();
    ASSERT_NE(parse, nullptr);
    // In these calls the first number is the type, 1 flat and 2 compound, and the second the
    // order. For components, optional and repeating follow.
    parse->SetFormat("TOP", 2, 1);
    d->DumpFormat(parse);
    d->DumpField(parse);
    d->DumpField(parse);
    parse->SetComponent("INNER", 2, 3, 0, 1);
    d->DumpComponent(parse);
    d->DumpField(parse);
    // INNER is compound, so its header leaves the numbering alone: two fields before it and one
    // after make 3. The flat component below starts again, and its first field is number 1.
    EXPECT_EQ(parse->GetFieldCount(), 3);
    parse->SetComponent("FLAT", 1, 2, 1, 0);
    d->DumpComponent(parse);
    d->DumpField(parse);
    EXPECT_EQ(parse->GetFieldCount(), 1);
    // Each depth indents by four spaces. The field of FLAT stands at depth 3 with twelve; going
    // back one level puts the failure line at eight.
    parse->DecrementDepth();
    EXPECT_EQ(parse->DumpParseFailed(), 1);
    d->Stop();
    const std::string text = records.str();
    EXPECT_NE(text.find("    Component Format Name='INNER'\n    Properties: Type=Compound, Order=Alternative, "
                        "Optional=No, Repeating=Yes\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        Properties: Type=Flat, Order=Unordered, Optional=Yes, Repeating=No\n"),
              std::string::npos)
        << text;
    // No field values were set before the dump, so the name is empty and only the number and the
    // indent are of interest.
    EXPECT_NE(text.find("\n            [   1 ] Field=''"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n        Parse failed.\n"), std::string::npos) << text;
}

// Output component lines have no optional or repeating part; other kinds give empty texts.
TEST(DebugRecords, OutputComponentLinesAndKindTexts) {
    ZRDebugger* d = ZRDebugger::Instance();
    std::ostringstream records;
    // Combining two categories with | gives an integer, so the cast back to the enumeration is
    // needed.
    ASSERT_EQ(d->Start(static_cast<ZR_DEBUG_CATEGORY>(ZR_DEBUG_MAP | ZR_DEBUG_OUTPUT), ZR_VERBOSE_LOW, records), 1);
    ZROutputDebugObj* output = d->GetOutputDebugObj();
    ZRMapDebugObj* map = d->GetMapDebugObj();
    output->SetFormat("OUT", 2, 3);
    d->DumpFormat(output);
    // Type 3 is a literal, and order 9 has no text of its own and shows as "(N/A)". The -1 for
    // optional and repeating leaves both out of the line.
    output->SetComponent("LIT", 3, 9, -1, -1);
    d->DumpComponent(output);
    // With the unknown type 7 the order comes out empty too, although 1 is passed for it.
    map->SetFormat("MAPPED", 7, 1);
    d->DumpFormat(map);
    map->SetComponent("PART", 1, 5, 1, 1);
    d->DumpComponent(map);
    d->Stop();
    // Both objects write to the same stream, so the text follows the order of the dump calls, with
    // a heading for each category before its format.
    EXPECT_EQ(records.str(),
              "---------------\nOUTPUT DEBUG\n---------------\nFormat Name='OUT'\n"
              "Properties: Type=Compound, Order=Alternative\n"
              "\n    Component Format Name='LIT'\n    Properties: Type=Literal, Order=(N/A)\n"
              "---------------\nMAP DEBUG\n---------------\nFormat Name='MAPPED'\n"
              "Properties: Type=, Order=\n"
              "\n    Component Format Name='PART'\n"
              "    Properties: Type=Flat, Order=(N/A), Optional=Yes, Repeating=Yes\n");
}

}  // namespace
