// Compound messages: ordinal, repeating, counted, tagged, alternative and unordered parts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"

namespace {

using namespace qorv::testing;

// Lets string literals go to the Formatter's char* parameters. The cast only removes const, so
// nothing may write through the returned pointer when it came from a literal.
char* Text(const char* s) {
    return const_cast<char*>(s);
}

using Component = ComponentRow;

// The kind numbers the tests rely on are 1 for parts in a fixed order, 2 for tagged parts, 3 for
// alternatives, and 4 and 5 for parts in random order. The parts are stored in the order given,
// which is also the order an ordinal or alternative parse tries them.
int InsertCompound(ZRSesDBBase& s, int32_t id, const char* name, int32_t kind, std::vector<Component> parts) {
    return insertCompoundFormat(s, id, name, true, kind, parts);
}

// A flat format of the given fields (field id, control id), ordered (1) or unordered (2), its body
// ended as the termination says.
int InsertFlat(ZRSesDBBase& s, int32_t id, const char* name, int32_t decomposition,
               std::vector<std::pair<int32_t, int32_t>> fields, int32_t term = 0, int32_t messageLength = 0,
               int32_t delimiter = 0) {
    // Both rows must report exactly one insert. Once either fails, ok stays 0 and the && in the
    // loop below skips the remaining field inserts, so the caller's ASSERT_TRUE stops the setup at
    // the first bad row.
    int ok = insertFormat(s, id, name, true) == 1 &&
             insertFlatFormatRow(s, id, decomposition, messageLength, term, delimiter) == 1;
    // Raised before use, so the first field gets sequence 1 and the fields keep the order of the
    // list. For TA, {5, 304} becomes field 1 and {1, 301} field 2, which is why the tag is read
    // before the value.
    int32_t seq = 0;
    for (auto [field, control] : fields) ok = ok && insertInputFormatField(s, id, ++seq, field, control) == 1;
    return ok;
}

// Fills the database once per test with small flat formats and the compounds built from them. Most
// flat formats read one byte into A or B, so a test's data can be checked letter by letter: each
// byte of "abc;" before the ";" is one repeat of P.
class CompoundParseTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so without this check
        // the inserts below would still run against a session that may not be usable.
        if (IsSkipped()) return;
        ZRSesDBBase& s = session();
        // F3 comes first because the flat formats below use fields 1, 2 and 3, read back as A, B
        // and C, while only fields 5 and 6 are added by hand.
        ASSERT_TRUE(insertF3(s));
        ASSERT_EQ(insertField(s, 5, "TX"), 1);
        ASSERT_EQ(insertField(s, 6, "TY"), 1);
        ASSERT_EQ(insertLiteralRow(s, 3, 1, 1, "x"), 1);
        ASSERT_EQ(insertLiteralRow(s, 4, 1, 1, "y"), 1);
        // Literals 5 and 6 are patterns, not fixed text. Controls 306 and 307 use them to take a
        // whole run of digits or of lower-case letters, so "12ab" splits into "12" and "ab"
        // without any delimiter.
        ASSERT_EQ(insertLiteralRow(s, 5, 1, 6, "[0-9]+"), 1);
        ASSERT_EQ(insertLiteralRow(s, 6, 1, 6, "[a-z]+"), 1);
        // Controls 301 and 302 take one byte, 303 reads up to a comma, 304 and 305 must meet the
        // literal "x" or "y", and 306 and 307 take what their pattern matches.
        InputControlRow one, two, count, tagX, tagY, digits, letters;
        one.id = 301;
        one.dataLength = 1;
        two.id = 302;
        two.dataLength = 1;
        count.id = 303;
        count.dataTerm = 1;
        count.dataDelimiter = kCommaLiteralId;
        tagX.id = 304;
        tagX.fieldType = 6;
        tagX.literal = 3;
        tagY.id = 305;
        tagY.fieldType = 6;
        tagY.literal = 4;
        digits.id = 306;
        digits.dataTerm = 6;
        digits.literal = 5;
        letters.id = 307;
        letters.dataTerm = 6;
        letters.literal = 6;
        // Unlike 304, where the "x" is a field of its own, this control carries the tag as part of
        // the field: "xq" leaves only "q" as the value, and the field can then be looked up by its
        // tag "x".
        InputControlRow tagged;
        tagged.id = 308;
        tagged.fieldType = 2;
        tagged.tag = 3;
        tagged.tagType = 1;
        tagged.tagLength = 1;
        tagged.dataLength = 1;
        for (InputControlRow* r : {&one, &two, &count, &tagX, &tagY, &digits, &letters, &tagged})
            ASSERT_EQ(r->insert(s), 1);

        // P and Q read one byte into A and B. N reads a number into C up to its comma and serves
        // as the count for later repeats. TA and TB start with a fixed letter, so a parse can tell
        // them apart by their first byte.
        ASSERT_TRUE(InsertFlat(s, 30, "P", 1, {{1, 301}}));
        ASSERT_TRUE(InsertFlat(s, 31, "Q", 1, {{2, 302}}));
        ASSERT_TRUE(InsertFlat(s, 32, "N", 1, {{3, 303}}));
        ASSERT_TRUE(InsertFlat(s, 33, "TA", 1, {{5, 304}, {1, 301}}));
        ASSERT_TRUE(InsertFlat(s, 34, "TB", 1, {{6, 305}, {2, 302}}));
        // Decomposition 2 lets the fields come in either order: in "xy12" the letters go to B
        // first and the digits to A afterwards, although A is listed first.
        ASSERT_TRUE(InsertFlat(s, 35, "U", 2, {{1, 306}, {2, 307}}));
        ASSERT_TRUE(InsertFlat(s, 36, "G", 1, {{2, 308}}));
        // From here to FT4 each flat termination gets a format: 1 ends at a delimiter, 2 at a
        // stated length, 3 at white space, and 4 after a fixed count followed by a delimiter. FT2
        // states 50 bytes to overrun its data, FT2B states 1 byte to cut off its second field.
        ASSERT_TRUE(InsertFlat(s, 37, "FT1", 1, {{1, 301}}, 1, 0, kSemicolonLiteralId));
        ASSERT_TRUE(InsertFlat(s, 38, "FT2", 1, {{1, 301}}, 2, 50));
        ASSERT_TRUE(InsertFlat(s, 39, "FT2B", 1, {{1, 301}, {2, 302}}, 2, 1));
        ASSERT_TRUE(InsertFlat(s, 55, "FT3", 1, {{1, 301}}, 3));
        ASSERT_TRUE(InsertFlat(s, 56, "FT4", 1, {{1, 301}, {2, 302}}, 4, 1, kSemicolonLiteralId));

        // A component row reads, in order: format id, optional, repeating, how the repeat ends,
        // repeat count, the field holding the count, and the ending literal. Trailing values left
        // out take the row's defaults, so {31, 1} is simply an optional Q.
        ASSERT_TRUE(InsertCompound(s, 40, "X1", 1, {{30}, {31, 1}}));
        // Ending 1 repeats up to a literal. None is named here, and the cases show the default is
        // ";".
        ASSERT_TRUE(InsertCompound(s, 41, "X2", 1, {{30, 0, 1, 1}}));
        // Ending 3 is a fixed count, here three occurrences of P. As the component is optional,
        // "ab" still parses and the third occurrence is filled in empty.
        ASSERT_TRUE(InsertCompound(s, 42, "X3", 1, {{30, 1, 1, 3, 3}}));
        // Ending 4 takes the count from a field, here field 3, which N has just read. For "2,ab" N
        // reads 2, then P runs twice over "ab".
        ASSERT_TRUE(InsertCompound(s, 43, "X4", 1, {{32}, {30, 0, 1, 4, 0, 3}}));
        // Its count is to come from field 2, which no component of this format reads, so the parse
        // has to fail for want of a count.
        ASSERT_TRUE(InsertCompound(s, 44, "X4B", 1, {{30, 0, 1, 4, 0, 2}}));
        ASSERT_TRUE(InsertCompound(s, 50, "X4O", 1, {{32}, {30, 1, 1, 4, 0, 3}}));
        // Random kinds over digits (A) and letters (B).
        ASSERT_TRUE(InsertFlat(s, 57, "D", 1, {{1, 306}}));
        ASSERT_TRUE(InsertFlat(s, 58, "L", 1, {{2, 307}}));
        // In R4 the members are told apart by their content alone, digits or letters, and in R5 by
        // their leading "x" or "y". The variants below add a repeat of exactly two, or one that
        // runs to ";".
        ASSERT_TRUE(InsertCompound(s, 60, "R4", 4, {{57}, {58}}));
        ASSERT_TRUE(InsertCompound(s, 61, "R5", 5, {{33}, {34}}));
        ASSERT_TRUE(InsertCompound(s, 62, "R4C", 4, {{57}, {31, 0, 1, 3, 2}}));
        ASSERT_TRUE(InsertCompound(s, 63, "R5C", 5, {{33}, {34, 0, 1, 3, 2}}));
        ASSERT_TRUE(InsertCompound(s, 64, "R4R", 4, {{58, 0, 1, 1}, {57}}));
        ASSERT_TRUE(InsertCompound(s, 45, "X5", 2, {{33}, {34}}));
        ASSERT_TRUE(InsertCompound(s, 46, "X6", 3, {{34}, {33}}));
        // Both alternatives accept any single byte, so the result shows that the first one listed
        // wins.
        ASSERT_TRUE(InsertCompound(s, 47, "X7", 3, {{30}, {31}}));
        ASSERT_TRUE(InsertCompound(s, 48, "X9", 9, {{30}}));
        // Ending 2 repeats up to white space. The null literal leaves nothing that has to be
        // found, so the repeat may also end together with the data.
        ASSERT_TRUE(InsertCompound(s, 49, "XW", 1, {{30, 0, 1, 2, 0, 0, kNullLiteralId}}));
    }
};
QORV_DB_TEST_BACKENDS(CompoundParseTest);

// One row of the table below: what goes in, and what the Formatter must report afterwards.
struct Case {
    const char* what;
    const char* format;
    const char* data;
    int result;
    int error;                      // the error state after Parse (0: not checked when the parse succeeds)
    const char* fieldA;             // A's instance 0, or null for none
    int countA, countB;             // instances of A and B
    int components;                 // components of the top message, -1: not checked
    const char* message = nullptr;  // the reported text, when checked
};

}  // namespace

// The component counts show how parts take their places. X1 on "a" still counts 2, as an absent
// optional part keeps its slot. X4 on "2,ab" counts 3, one N and two P. X6 counts 1, since only
// the chosen alternative is kept.
TEST_P(CompoundParseTest, ParsesEachKindOfPart) {
    const Case cases[] = {
        {"ordinal, optional component absent", "X1", "a", 1, 0, "a", 1, 1, 2},
        {"ordinal, both present", "X1", "ab", 1, 0, "a", 1, 1, 2},
        {"repeat ended by ;", "X2", "abc;", 1, 0, "a", 3, 0, 3},
        {"mandatory repeat ended before its first occurrence", "X2", ";", 0, 1008, nullptr, 0, 0, -1,
         "Mandatory field X2 was not found in the message"},
        {"repeat without its ;", "X2", "abc", 0, 1054, "a", 3, 0, -1,
         "Repeat literal \";\" of component P passes the end of the data"},
        {"repeat ended by white space", "XW", "ab ", 1, 0, "a", 2, 0, 2},
        {"white-space repeat without a literal may end with the data", "XW", "ab", 1, 0, "a", 2, 0, 2},
        {"counted optional repeat fills missing occurrences", "X3", "ab", 1, 0, "a", 3, 0, 3},
        {"count from an earlier component", "X4", "2,ab", 1, 0, "a", 2, 0, 3},
        {"count field absent", "X4B", "ab", 0, 1037, nullptr, 0, 0, -1,
         "The repeat count field was not found"},
        {"count too large for the data", "X4", "2000000000,ab", 0, 1037, nullptr, 0, 0, -1},
        {"count that is no number", "X4", "-5,ab", 0, 1037, nullptr, 0, 0, -1},
        {"tagged with one-byte tags", "X5", "xayb", 1, 0, "a", 1, 1, 2},
        {"alternative takes the first that parses", "X6", "xa", 1, 0, "a", 1, 0, 1},
        {"alternative stops at the first complete one", "X7", "a", 1, 0, "a", 1, 0, 1},
        {"unordered finds B then A", "U", "xy12", 1, 0, "12", 1, 1, -1},
        {"compound kind 9", "X9", "a", 0, 1052, nullptr, 0, 0, -1},
        {"flat body up to its delimiter, which is consumed", "FT1", "a;", 1, 0, "a", 1, 0, -1},
        {"flat delimiter not right after the fields", "FT1", "ab;", 0, -4, nullptr, 0, 0, -1,
         "Delimiter \";\" of FT1 was not found"},
        {"a stated length past the data is cut at its end", "FT2", "a", 1, 0, "a", 1, 0, -1},
        {"a stated length bounds the fields", "FT2B", "ab", 0, -2, nullptr, 0, 0, -1},
        {"flat body up to white space, the run consumed", "FT3", "a  ", 1, 0, "a", 1, 0, -1},
        {"flat body: a fixed count, then its delimiter", "FT4", "ab;", 1, 0, "a", 1, 1, -1},
    };
    // One Formatter serves all cases, so a failed parse must not disturb the case after it.
    Formatter f(&session());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.AddInputMessage(Text(c.format), Text(c.data), static_cast<int>(strlen(c.data)), 1);
        EXPECT_EQ(f.Parse(), c.result);
        // Compared for every case, so a successful parse must also leave the error code at 0
        // whatever the case before it reported.
        EXPECT_EQ(f.GetErrorCode(), c.error) << f.GetErrorMessage();
        if (c.message) {
            EXPECT_STREQ(f.GetErrorMessage(), c.message);
        }
        // Checked after failures too: X2 on "abc" ends with 1054 because the ";" is missing, yet
        // the first A read before that point is still there as "a".
        if (c.fieldA) {
            const char* a = f.GetFieldAscii(Text("A"), 0);
            EXPECT_STREQ(a ? a : "(null)", c.fieldA);
        }
        // Counts are compared only after success; a failed parse may have stored some occurrences
        // already, as "abc" without its ";" does.
        if (c.result == 1) {
            EXPECT_EQ(f.GetFieldCount(Text("A")), c.countA);
            EXPECT_EQ(f.GetFieldCount(Text("B")), c.countB);
        }
        // The top message exists only when the parse produced one, so the index 0 below is used
        // only after the count has confirmed it.
        if (c.components >= 0 && f.GetParsedInMsgCount() == 1) {
            EXPECT_EQ(f.GetParsedInMsg(0)->view->GetFieldCount(), c.components);
        }
        f.Cleanup();
    }
}

namespace {
// Gives the tests the engine object behind a Formatter, and through it the field container, whose
// slots and current instance can then be checked directly.
MessageInterface* Interface(Formatter& f) {
    return EngineTestPeer::ThreadInterface(f);
}
}  // namespace

// The field tree as a parse leaves it: instance walks, current instances, group resets and tags.
TEST_P(CompoundParseTest, FieldTreeOfAParsedMessage) {
    Formatter f(&session());
    // Two messages go into one parse and share one field tree: the three instances of A come from
    // X2, the tagged B from G. The later checks depend on both being present.
    f.AddInputMessage(Text("X2"), Text("abc;"), 4, 1);
    f.AddInputMessage(Text("G"), Text("xq"), 2, 1);
    ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
    ZRFieldContainer* c = Interface(f)->GetFieldContainer();
    const int a = c->FieldIdOf("A");
    ASSERT_EQ(a, 1);
    const char* expected[] = {"a", "b", "c"};
    // The order moves forward, jumps back to the start and steps backwards, so a lookup that
    // continued wrongly from the last instance read would return the wrong letter.
    for (int instance : {0, 1, 2, 0, 2, 1}) {
        const char* text = c->GetFieldText("A", instance, 0);
        EXPECT_STREQ(text ? text : "(null)", expected[instance]) << instance;
    }
    // With three occurrences the last index is 2; asking for 3 gives null, not the last instance
    // again.
    EXPECT_EQ(c->GetFieldText("A", 3, 0), nullptr);

    // Reading instance 2 makes it the current one, which -1 then returns. The container and the
    // Formatter must agree on "c"; once the current instances are cleared, -1 starts at the first
    // again.
    c->GetFieldText("A", 2, 0);
    EXPECT_STREQ(c->GetFieldText("A", -1, 0), "c");
    EXPECT_STREQ(f.GetFieldAscii(Text("A"), -1), "c");
    c->ClearCurrent();
    EXPECT_STREQ(c->GetFieldText("A", -1, 0), "a");

    // By tag; with -1 the text names a field instead.
    EXPECT_STREQ(f.GetFieldAsciiByTag(Text("x"), 0), "q");
    // The tag occurs once in the data, so instance 1 has nothing to return.
    EXPECT_EQ(f.GetFieldAsciiByTag(Text("x"), 1), nullptr);
    // B is a field name and gives "q", while "x" is only a tag and names no field, so the same
    // call with -1 returns null for it.
    EXPECT_STREQ(f.GetFieldAsciiByTag(Text("B"), -1), "q");
    EXPECT_EQ(f.GetFieldAsciiByTag(Text("x"), -1), nullptr);

    // Resetting the group of the tagged field hides it from instance searches, not from tags.
    int tagSlot = c->FindTag("x", 1, 0, 0);
    ASSERT_NE(tagSlot, -1);
    // The slot found by tag stands for its whole group. After the reset the search by field id
    // returns -1, while the search by tag still returns the same slot.
    EXPECT_EQ(c->ResetGroup(tagSlot), 1);
    EXPECT_EQ(c->FindInstance(c->FieldIdOf("B"), 0, 1, 0), -1);
    EXPECT_EQ(c->FindTag("x", 1, 0, 0), tagSlot);
    EXPECT_EQ(c->FindOutsideRepeat(a, tagSlot), -1);  // no repeating ancestor
    // Inside the repeating group of X2, a search outside it finds nothing else either.
    EXPECT_EQ(c->FindOutsideRepeat(c->FieldIdOf("B"), c->FindInstance(a, 0, 1, 0)), -1);
}

// Fields, messages and tree slots are kept from one message to the next on a thread: whatever the
// previous message held, the next one shows only its own fields, instances and views.
TEST_P(CompoundParseTest, KeptObjectsCarryNothingIntoTheNextMessage) {
    // The vectors a and b list the instances of A and B the step must show, in order; an empty one
    // means the field must not appear at all.
    struct Step {
        const char* format;
        const char* data;
        std::vector<std::string> a, b;
    };
    // The order is the point of the test. Going from four instances to one, then to another format
    // and finally to six, each step could expose an instance, field or view left over from a
    // larger or different message.
    const Step steps[] = {
        {"X2", "abcd;", {"a", "b", "c", "d"}, {}},
        {"X2", "z;", {"z"}, {}},
        {"F3", "ABCxy,z", {"ABC"}, {"xy"}},
        {"X2", "pq;", {"p", "q"}, {}},
        {"G", "xq", {}, {"q"}},
        {"F3", "DEFq,longer", {"DEF"}, {"q"}},
        {"X2", "abcdef;", {"a", "b", "c", "d", "e", "f"}, {}},
    };
    // No Cleanup is called between the steps, so each message follows directly on what the one
    // before it left.
    Formatter f(&session());
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.format) + " " + step.data);
        f.AddInputMessage(Text(step.format), Text(step.data), static_cast<int>(strlen(step.data)), 0);
        ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
        for (auto [name, expected] : {std::pair{"A", &step.a}, std::pair{"B", &step.b}}) {
            EXPECT_EQ(f.GetFieldCount(Text(name)), static_cast<int>(expected->size())) << name;
            for (size_t i = 0; i < expected->size(); ++i) {
                const char* text = f.GetFieldAscii(Text(name), static_cast<int>(i));
                EXPECT_STREQ(text ? text : "(null)", (*expected)[i].c_str()) << name << i;
            }
            // One past the last instance must be null. After "abcd;" the message "z;" has a single
            // A, and an old "b" showing up at index 1 would be caught here.
            EXPECT_EQ(f.GetFieldAscii(Text(name), static_cast<int>(expected->size())), nullptr) << name;
        }
        // The views of a flat message show its own fields only.
        ParsedMessage* message = f.GetParsedInMsg(0);
        ASSERT_NE(message, nullptr);
        int kind = 0;
        message->view->GetName(kind);
        // Kind 1 is a flat message, whose view holds fields directly. The X2 steps hold components
        // instead and are left out of this check.
        if (kind == 1) {
            std::vector<std::string> texts;
            for (int i = 0; i < message->view->GetFieldCount(); ++i) {
                int length = 0;
                const char* text = message->view->GetField(i)->view->GetAsciiData(length);
                // Built from the reported length, so the comparison covers exactly the bytes the
                // view claims and does not run on to a later zero byte.
                texts.emplace_back(text ? std::string(text, length) : "(null)");
            }
            std::vector<std::string> expected = step.a;
            expected.insert(expected.end(), step.b.begin(), step.b.end());
            // F3 has a third field that neither a nor b lists. Its text is whatever follows the
            // comma, so "ABCxy,z" must show "ABC", "xy" and "z".
            if (std::string(step.format) == "F3") expected.push_back(strchr(step.data, ',') + 1);
            EXPECT_EQ(texts, expected);
        }
    }
}

// A compound message keeps its children, and its view its component views, for the next message.
// Messages of changing shapes (optional parts present and absent, counts up and down, tagged and
// random parts, failures in between) read through one Formatter, by name and through the views,
// exactly as each reads through a Formatter of its own.
TEST_P(CompoundParseTest, KeptChildrenReadAsFreshOnes) {
    // All that can be observed of one parse, reduced to plain values so that two Formatters can be
    // compared without touching their objects.
    struct Outcome {
        int result = 0;
        int error = 0;
        std::string message;
        std::vector<std::string> texts;  // per field name: the count, then each instance
        std::vector<std::string> components;  // what the views show

        bool operator==(const Outcome&) const = default;
    };
    // Reads one message and copies the results out at once, so the outcome stays valid when the
    // same Formatter goes on to its next message.
    auto read = [](Formatter& f, const char* format, const char* data) {
        Outcome out;
        f.AddInputMessage(Text(format), Text(data), static_cast<int>(strlen(data)), 0);
        out.result = f.Parse();
        out.error = f.GetErrorCode();
        out.message = f.GetErrorMessage() ? f.GetErrorMessage() : "(null)";
        // After a failure only the result, the error code and the message text count; whatever was
        // read before the failure is not compared.
        if (out.result != 1) return out;
        for (const char* name : {"A", "B", "C", "TX", "TY"}) {
            const int count = f.GetFieldCount(Text(name));
            out.texts.push_back(std::string(name) + "=" + std::to_string(count));
            // Runs one past the count on purpose. Two instances give "A=2", "a", "b", "(null)", so
            // an instance left from an earlier message would replace the final "(null)" and show
            // up as a difference.
            for (int i = 0; i <= count; ++i) {
                const char* text = f.GetFieldAscii(Text(name), i);
                out.texts.emplace_back(text ? text : "(null)");
            }
        }
        // The views, each component one level down: name, kind and length, then its fields' texts.
        std::function<void(ParsedMessage*, int)> describe = [&](ParsedMessage* message, int depth) {
            int kind = 0;
            const char* name = message->view->GetName(kind);
            // The leading dots give the depth: a P inside the X2 of XN is listed with two. Without
            // them a part at the wrong level could produce the same list.
            out.components.push_back(std::string(static_cast<size_t>(depth), '.') + name + "/" +
                                     std::to_string(kind) + "/" + std::to_string(message->view->GetLength()));
            for (int i = 0; i < message->view->GetFieldCount(); ++i) {
                if (kind != 1) {
                    ParsedMessage* component = message->view->GetComponent(i);
                    // A component can be null, and then adds no line. The function calls itself
                    // through the std::function it is stored in, since a plain lambda has no name
                    // for itself.
                    if (component != nullptr) describe(component, depth + 1);
                    continue;
                }
                ParsedField* field = message->view->GetField(i);
                int length = 0;
                const char* text = field ? field->view->GetAsciiData(length) : nullptr;
                out.components.push_back(text ? std::string(field->view->GetName()) + "=" + std::string(text, length)
                                              : "(null)");
            }
        };
        if (ParsedMessage* message = f.GetParsedInMsg(0)) describe(message, 0);
        return out;
    };
    // The order makes the kept objects shrink, grow and change shape between neighbours, and puts
    // failures such as X2 on ";" directly before good messages. Reordering the list would lose
    // those transitions.
    const std::pair<const char*, const char*> steps[] = {
        {"X1", "ab"},     {"X1", "a"},    {"X1", "ab"},    {"X2", "abcd;"}, {"X1", "a"},     {"X4", "3,abc"},
        {"X4", "1,a"},    {"X4", "2,ab"}, {"X4O", "0,"},   {"X4O", "2,ab"}, {"X5", "xayb"},  {"X5", "yb"},
        {"X5", "xayb"},   {"R4", "12ab"}, {"R4", "ab12"},  {"R4R", "ab1"},  {"R4R", "1"},    {"X6", "xa"},
        {"X6", "yb"},     {"X2", ";"},    {"X2", "abc;"},  {"X3", "ab"},    {"X3", "abc"},   {"X1", "ab"},
        {"F3", "ABCx,y"}, {"X2", "z;"},   {"X4", "9,ab"},  {"X4", "2,ab"},  {"R5", "ybxa"},  {"X1", "ab"},
        {"XN", "ab;cd"},  {"XN", "a;c"},  {"XR", "abab;"}, {"XR", "ab;"},   {"XN", "abc;d"}, {"XR", "ababab;"},
        {"X1", "ab"},     {"XR", "ab;"},  {"XN", "ab;cd"},
    };
    // Compounds of compounds: X2 then an optional X1; X1 repeated up to ";".
    ASSERT_TRUE(InsertCompound(session(), 65, "XN", 1, {{41}, {40, 1}}));
    // The two nest compounds in compounds. XN on "ab;cd" gives X2 the "ab;" and X1 the "cd", so A
    // has a, b, c and B has d. XR on "abab;" runs X1 twice.
    ASSERT_TRUE(InsertCompound(session(), 66, "XR", 1, {{40, 0, 1, 1}}));
    Formatter kept(&session());
    for (const auto& [format, data] : steps) {
        SCOPED_TRACE(std::string(format) + " " + data);
        // Created anew for each step, so its outcome cannot depend on any earlier message and
        // serves as the expected value for the kept Formatter.
        Formatter fresh(&session());
        const Outcome expected = read(fresh, format, data);
        const Outcome seen = read(kept, format, data);
        EXPECT_EQ(seen.result, expected.result);
        EXPECT_EQ(seen.error, expected.error);
        EXPECT_EQ(seen.message, expected.message);
        EXPECT_EQ(seen.texts, expected.texts);
        EXPECT_EQ(seen.components, expected.components);
    }
}

// Threads that load and parse compound formats at the same time through one Formatter: each has its
// own formats and field tree over the shared definition caches.
TEST_P(CompoundParseTest, ThreadsLoadAndParseCompoundsTogether) {
    Formatter f(&session());
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The number t is captured by value because the loop variable changes while the threads
        // run. The Formatter and the counter are shared by reference and outlive the threads,
        // which are joined before the test ends.
        threads.emplace_back([&f, &good, t] {
            // Neighbouring threads use different formats, so one that saw another's fields would
            // count wrongly: X2 must give three instances of A, X5 just one.
            const char* format = t % 2 ? "X2" : "X5";
            const char* data = t % 2 ? "abc;" : "xayb";
            bool ok = true;
            for (int round = 0; round < 10 && ok; ++round) {
                f.AddInputMessage(Text(format), Text(data), 4, 0);
                const char* a = f.Parse() == 1 ? f.GetFieldAscii(Text("A"), 0) : nullptr;
                ok = a != nullptr && std::string(a) == "a" && f.GetFieldCount(Text("A")) == (t % 2 ? 3 : 1);
            }
            // Each thread only raises the atomic counter, and the test checks it after the join,
            // so a thread that fails in any of its rounds leaves the total below 6.
            if (ok) ++good;
            // Runs on the worker itself, before it ends, because what a thread holds in the
            // Formatter is kept per thread.
            f.ThreadCleanup();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), 6);
}

// Counting leaves the same count and current instance as reading the instances one by one.
TEST_P(CompoundParseTest, FieldCountsAndTheCurrentInstanceTheyLeave) {
    Formatter f(&session());
    for (int occurrences : {0, 1, 3, 5000}) {
        SCOPED_TRACE(occurrences);
        std::string data;
        // The letters cycle, so neighbouring instances differ and the last one can be recognised:
        // for 5000 the final index 4999 gives 4999 % 26 = 7, the letter "h".
        for (int i = 0; i < occurrences; ++i) data += static_cast<char>('a' + i % 26);
        // X2 cannot stand for zero occurrences, since a mandatory repeat without any fails with
        // 1008. Q reads only B, so its message parses and has no A.
        if (occurrences == 0) {
            f.AddInputMessage(Text("Q"), Text("b"), 1, 1);
        } else {
            data += ';';
            f.AddInputMessage(Text("X2"), data.data(), static_cast<int>(data.size()), 1);
        }
        ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
        EXPECT_EQ(f.GetFieldCount(Text("A")), occurrences);
        // Counting a field the message does not have gives 0 and is no error.
        EXPECT_EQ(f.GetErrorCode(), 0);
        const char* current = f.GetFieldAscii(Text("A"), -1);
        if (occurrences == 0) {
            EXPECT_EQ(current, nullptr);
        } else {
            // Counting leaves the last instance current. The ";" was added at the end of the data,
            // so the last occurrence is at occurrences - 1.
            EXPECT_STREQ(current ? current : "(null)", std::string(1, data[occurrences - 1]).c_str());
        }
        // Counting again from a current instance gives the same.
        EXPECT_EQ(f.GetFieldCount(Text("A")), occurrences);
        f.Cleanup();
    }
}

// A count read from a field is read as atoi reads it; a sign or a count the data cannot hold fails.
TEST_P(CompoundParseTest, RepeatCountsReadFromAField) {
    struct CountCase {
        const char* data;
        int result;
        int error;
        int countA;
    };
    // Text with no number at its start reads as 0, so "", "x" and "+-2" leave "ab" untaken and
    // give 1003. A negative count, or one above the two bytes left such as 3, gives 1037;
    // 99999999999 does not even fit a 32-bit int.
    const CountCase cases[] = {
        {"2,ab", 1, 0, 2},          {" 2,ab", 1, 0, 2},
        {"+2,ab", 1, 0, 2},         {"2ab,ab", 1, 0, 2},
        {",ab", 0, 1003, 0},        {"x,ab", 0, 1003, 0},
        {"-1,ab", 0, 1037, 0},      {"3,ab", 0, 1037, 0},
        {"+-2,ab", 0, 1003, 0},     {"99999999999,ab", 0, 1037, 0},
        {"1000001,ab", 0, 1037, 0},
    };
    Formatter f(&session());
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.data);
        // X4O makes the repeat optional, which lets a count of 0 pass the repeat itself; a
        // mandatory one would need at least one occurrence.
        f.AddInputMessage(Text("X4O"), Text(c.data), static_cast<int>(strlen(c.data)), 1);
        EXPECT_EQ(f.Parse(), c.result);
        if (c.error != 0) {
            EXPECT_EQ(f.GetErrorCode(), c.error) << f.GetErrorMessage();
        }
        if (c.result == 1) {
            EXPECT_EQ(f.GetFieldCount(Text("A")), c.countA);
        }
        f.Cleanup();
    }
}

// Random kinds: members in any order, a child that failed tried again later, counted repeats, and a
// repeating member whose first try fails.
TEST_P(CompoundParseTest, RandomKindsTakeTheirMembersInAnyOrder) {
    struct RandomCase {
        const char* what;
        const char* format;
        const char* data;
        int result;
        const char* fieldA;
        const char* fieldB;
        int countB;
    };
    // In "pq12" the digits member fails on "p" and stays pending, the counted repeat takes "p" and
    // "q", and the digits are then tried again and take "12". In "12p" the repeat finds one of its
    // two occurrences, so the message fails.
    const RandomCase cases[] = {
        {"kind 4 in definition order", "R4", "12ab", 1, "12", "ab", 1},
        {"kind 4 in reverse order", "R4", "ab12", 1, "12", "ab", 1},
        {"kind 5 in definition order", "R5", "xayb", 1, "a", "b", 1},
        {"kind 5 in reverse order", "R5", "ybxa", 1, "a", "b", 1},
        {"kind 4: the failed first member is pending until after the counted repeat", "R4C", "pq12", 1, "12",
         "p", 2},
        {"kind 4: a counted repeat short of its count", "R4C", "12p", 0, nullptr, nullptr, 0},
        {"kind 5: counted repeat first", "R5C", "ybybxa", 1, "a", "b", 2},
        {"kind 4: a repeating member whose first try fails", "R4R", "12ab;", 1, "12", "ab", 1},
        {"kind 4: a member missing", "R4", "ab", 0, nullptr, nullptr, 0},
    };
    Formatter f(&session());
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.what);
        f.AddInputMessage(Text(c.format), Text(c.data), static_cast<int>(strlen(c.data)), 1);
        EXPECT_EQ(f.Parse(), c.result) << f.GetErrorMessage();
        if (c.result == 1) {
            const char* a = f.GetFieldAscii(Text("A"), 0);
            const char* b = f.GetFieldAscii(Text("B"), 0);
            EXPECT_STREQ(a ? a : "(null)", c.fieldA);
            EXPECT_STREQ(b ? b : "(null)", c.fieldB);
            EXPECT_EQ(f.GetFieldCount(Text("B")), c.countB);
        } else {
            // The failing cases fix only that some error is set, not which one.
            EXPECT_NE(f.GetErrorCode(), 0) << "a failed parse says why";
        }
        f.Cleanup();
    }
}
