// Legacy output controls: flat records kept as masters, collections and member controls.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/testusers.h"

using namespace cntlkit;

namespace {

// Positional shorthand for a flat record, so the field order matters: {"RIGHT8", 1, 1, 8, 6} means
// field type 1, data type 1, data length 8, operation 6. Trailing values may be left out and then
// keep the defaults given here, so {"AR", 10} has data type 1, length 0 and operation 0.
struct Legacy {
    std::string name;
    int16_t fieldType = 1;
    int16_t dataType = 1;
    int16_t dataLength = 0;
    int16_t operation = 0;
    // Sets whatever the five values above can't express, such as a pad, prefix, tag or a broken
    // guard word.
    std::function<void(ZRFMgrOutputControlInfo&)> more = nullptr;
};

// Turns the shorthand into the record that CreateOutputControl takes. The same function builds the
// expected side of the read-back comparisons, so a change here shifts both input and expectation.
ZRFMgrOutputControlInfo record(const Legacy& l) {
    auto r = blank<ZRFMgrOutputControlInfo>();
    put(r.controlName, l.name);
    r.fieldType = l.fieldType;
    r.dataType = l.dataType;
    r.dataLength = l.dataLength;
    r.operationType = l.operation;
    put(r.nullAction, "Not Applicable");
    // Runs last so that it can override what was set above; the refusal cases use this to spoil
    // the guard word or the name. The test for null is needed because calling an empty
    // std::function throws.
    if (l.more) l.more(r);
    return r;
}

// Two lowercase digits per byte, high half first, so the bytes 41 00 42 43 become "41004243" and a
// zero byte stays visible instead of ending the text.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Every field of a flat record, for comparisons that say what differs.
std::string describe(const ZRFMgrOutputControlInfo& r) {
    std::ostringstream o;
    // The unary plus promotes the narrow integer fields so that they print as numbers and not as
    // characters. The default value is dumped over its full array, not just up to defaultLength,
    // so leftover bytes behind the value also make two records differ.
    o << "name=" << r.controlName << " opt=" << +r.optionalInd << " tagFirst=" << +r.tagBeforeLengthInd
      << " ft=" << r.fieldType << " dt=" << r.dataType << " len=" << r.dataLength << " tagType=" << r.tagType
      << " tag=" << r.tagValue << " lenType=" << r.lengthType
      << " default=" << hex(r.defaultValue, sizeof r.defaultValue) << "/" << r.defaultLength
      << " op=" << r.operationType << " exit=" << r.exitRoutine << " null=" << r.nullAction
      << " prefix=" << r.prefix << " suffix=" << r.suffix << " pad=" << r.pad
      << " substring=" << r.substring_start << "/" << r.substring_length << " units=" << r.lengthUnits
      << " guard=" << (r.guard == ZR_RECORD_GUARD);
    return o.str();
}

// A literal reference as the tests name it: a named literal by name, a default one by its value.
std::string literal(const char* name, const unsigned char* value, uint16_t length) {
    // rfind with position 0 can match at the very start only, which makes this a prefix test. A
    // default literal's name is replaced by its quoted value, which is why the expected texts say
    // ' ' for a blank but PAD or NONE by name.
    if (std::string(name).rfind("ZRDef_", 0) == 0) return "'" + bytes(value, length) + "'";
    return name;
}

}  // namespace

// Fixture for the tests that work with one user. Its helpers go both ways: create() stores a flat
// record, while members(), masterOf() and read() look at the same control as a collection, as a
// master and as a rebuilt flat record.
class FMgrOutCntlTest : public fmgrkit::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so without this check the
        // literals would be created although the test has been skipped.
        if (IsSkipped()) return;
        for (const char* name : {"PAD", "PFX"}) {
            // PAD stands for "*" and PFX for "<". The cases refer to both by name, so they have to
            // exist before the first control that names them.
            ZRFMgrLiteralInfo l = fmgrkit::literalRecord(name, std::string(name) == "PAD" ? "*" : "<", 1);
            ASSERT_EQ(1, mo().CreateLiteral(&l));
        }
    }

    // The fatal assertions require a void function, and a failure leaves this helper only; the
    // calling test carries on. Checking the error number as well catches a call that returns 1 but
    // leaves an error behind.
    void create(const Legacy& l) {
        auto r = record(l);
        ASSERT_EQ(1, mo().CreateOutputControl(&r, 0)) << l.name << " " << err();
        ASSERT_EQ(0, err());
    }

    // The members of a collection, each with its settings.
    std::vector<std::string> members(const std::string& collection) {
        // The names are collected first and the settings read afterwards, so the reads that
        // settings() makes through the same manager don't fall into the middle of the collection
        // walk.
        std::vector<std::pair<std::string, int>> list;
        auto m = member("", ZR_CNTL_NONE);
        // A first read that fails gives an empty list, so a control without a collection and one
        // with an empty collection look the same here. Tests that care also check GetCntlId or the
        // master's child.
        if (mo().GetCntlFromCollection(collection.c_str(), ZRGetFirst, &m)) {
            do list.emplace_back(m.cntlName, +m.cntlType);
            while (mo().GetCntlFromCollection(collection.c_str(), ZRGetNext, &m) == 1);
        }
        std::vector<std::string> out;
        for (const auto& [name, type] : list) out.push_back(settings(name, type));
        return out;
    }

    // Turns one member into a short text that the cases can spell out, for example "length 10 PAD
    // units 0" for data length 10, pad literal PAD and length units 0. Generated member names are
    // left out of the text, as a test can't know them in advance.
    std::string settings(const std::string& name, int type) {
        switch (type) {
            case ZR_CNTL_SUBSTITUTE:
                return "substitute";
            case ZR_CNTL_AFFIX: {
                auto r = affix(name, "", "", 0);
                // A failed read breaks out of the switch and ends in the "unreadable" text below,
                // so it shows up as a mismatch in the compared list instead of stopping the test.
                if (!mo().GetPrePostFixCntl(ZRGetByName, &r)) break;
                return "affix " + std::to_string(r.place) + " " + literal(r.litrlName, r.value, r.valueLen) +
                       " " + std::to_string(r.nullActionInd);
            }
            case ZR_CNTL_DEFAULT: {
                auto r = deflt(name, "", "");
                if (!mo().GetDefaultCntl(ZRGetByName, &r)) break;
                return "default " + hex(r.value, r.valueLen);
            }
            case ZR_CNTL_LENGTH: {
                auto r = length(name, "", "", 0);
                if (!mo().GetLengthCntl(ZRGetByName, &r)) break;
                return "length " + std::to_string(r.dataLen) + " " +
                       literal(r.padLitrlName, r.padValue, r.padValueLen) + " units " +
                       std::to_string(r.dataLenUnits);
            }
            case ZR_CNTL_SUBSTRING: {
                auto r = substring(name, 0, 0);
                if (!mo().GetSubStringCntl(ZRGetByName, &r)) break;
                return "substring " + std::to_string(r.start) + " " + std::to_string(r.len) + " " +
                       literal(r.padLitrlName, r.padValue, r.padValueLen);
            }
            case ZR_CNTL_USER_EXIT: {
                auto r = userExit(name, "");
                if (!mo().GetUserExitCntl(ZRGetByName, &r)) break;
                return std::string("exit ") + r.exitRoutine;
            }
            case ZR_CNTL_MATH_EXPRESSION:
                return "math";
            case ZR_CNTL_TRIM: {
                auto r = trim(name, "", "", 0);
                if (!mo().GetTrimCntl(ZRGetByName, &r)) break;
                return "trim " + std::to_string(r.trim) + " " +
                       literal(r.trimCharLitrlName, r.trimChar, r.trimCharLen);
            }
            default:
                return name;  // the installed case and justify controls
        }
        // Reached through the breaks above, that is, when a member is listed in the collection but
        // its settings can't be fetched.
        return "unreadable " + name;
    }

    ZRFMgrOutMstrCntlInfo masterOf(const std::string& name) {
        auto m = master(name);
        // A function that returns a value can't use the fatal assertions, so a failed read is
        // recorded and the record is returned as the call left it.
        EXPECT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &m)) << name << " " << err();
        return m;
    }

    ZRFMgrOutputControlInfo read(const std::string& name) {
        auto r = blank<ZRFMgrOutputControlInfo>();
        EXPECT_EQ(1, mo().GetOutputControl(name.c_str(), &r)) << name << " " << err();
        return r;
    }

    // Renders the entries in walk order as "input->output/type", for example "A->alpha/1". An
    // error number is appended when the walk handed out an entry but reported a problem with it,
    // as in "->short/0 -2607".
    std::vector<std::string> lookups(const std::string& name) {
        std::vector<std::string> out;
        auto e = blank<ZRFMgrLookupEntryInfo>();
        // A control whose first entry can't be read yields an empty list, with the reason still in
        // err().
        if (!mo().GetFirstLookupEntry(name.c_str(), &e)) return out;
        do {
            EXPECT_EQ(name, e.controlName);
            EXPECT_EQ(ZR_RECORD_GUARD, +e.guard);
            out.push_back(bytes(e.inputValue, e.inputValueLen) + "->" +
                          bytes(e.outputValue, e.outputValueLen) + "/" + std::to_string(e.outputValueType) +
                          (err() != 0 ? " " + std::to_string(err()) : ""));
        } while (mo().GetNextLookupEntry(&e) == 1);
        // The end of the walk must be told apart from a failure: the last GetNextLookupEntry
        // returns something other than 1 but leaves no error.
        EXPECT_EQ(0, err());
        return out;
    }

    static ZRFMgrLookupEntryInfo entry(const std::string& in, const std::string& out, int16_t type = 1) {
        auto e = blank<ZRFMgrLookupEntryInfo>();
        // The entry goes to the control named in the call, not to this one. The field still has to
        // be filled, as an entry without a control name is refused with -2601.
        put(e.controlName, "ANY");
        // The copy stops at the end of the field while the length below keeps the full size. A
        // 17-byte value therefore gives a record that claims 17 bytes without writing past the
        // array, which is what the over-long cases need.
        std::memcpy(e.inputValue, in.data(), std::min<size_t>(in.size(), sizeof e.inputValue));
        e.inputValueLen = static_cast<uint16_t>(in.size());
        std::memcpy(e.outputValue, out.data(), std::min<size_t>(out.size(), sizeof e.outputValue));
        e.outputValueLen = static_cast<uint16_t>(out.size());
        e.outputValueType = type;
        return e;
    }

    static ZRFMgrMathExpressionInfo expression(const std::string& text, uint16_t precision,
                                               uint16_t rounding = 0) {
        auto x = blank<ZRFMgrMathExpressionInfo>();
        put(x.expression, text, sizeof x.expression);
        x.decimal_precision = precision;
        x.rounding_mode = rounding;
        return x;
    }
};
QORV_DB_TEST_BACKENDS(FMgrOutCntlTest);

// ---- create and read back ----

TEST_P(FMgrOutCntlTest, ARecordBecomesAMasterWithOneMemberPerSettingAndReadsBack) {
    // One row per kind of flat record. The control is stored, its members are compared in
    // collection order, then the master, then the record rebuilt from both.
    struct Case {
        Legacy control;
        std::vector<std::string> members;  // empty: no collection is left
        // Differs from the record's field type where a member carries the meaning: LOOKUP is
        // written with field type 9, its master gets 1, and the read gives 9 again because of the
        // substitute member.
        int16_t masterFieldType;
        int16_t masterDataType;
        std::function<void(ZRFMgrOutputControlInfo&)> readBack;  // how the read differs from the record
    };
    // The length is passed explicitly because the second byte is zero; built from the literal
    // alone, the string would end after the first byte.
    const std::string binary("\x41\x00\x42\x43", 4);
    // Expected members stand in their stored order. UPPER has operation 13, length 10 and a
    // prefix, and gives the case member, then the length, then the affix. RIGHT8 puts a trim
    // before its justify member, whereas RIGHT0, with data length 0, has no trim and a length
    // member with units 1. Where the read gives more than was written, such as the pad NONE for
    // RIGHT8, the last element applies that to the expected record.
    const Case cases[] = {
        {{"UPPER", 1, 1, 10, 13,
          [](auto& r) {
              put(r.pad, "PAD");
              put(r.prefix, "PFX");
          }},
         {"UPPER_CASE", "length 10 PAD units 0", "affix 1 PFX 0"},
         1,
         1,
         nullptr},
        {{"RIGHT0", 1, 1, 0, 6}, {"RIGHT_JUSTIFY", "length 0 ' ' units 1"}, 1, 1, nullptr},
        {{"RIGHT8", 1, 1, 8, 6},
         {"trim 3 ' '", "RIGHT_JUSTIFY", "length 8 NONE units 0"},
         1,
         1,
         [](auto& r) { put(r.pad, "NONE"); }},
        {{"TRAILING", 1, 1, 0, 10}, {"trim 2 ' '"}, 1, 1, nullptr},
        {{"LOWER", 1, 0, 0, 12}, {"LOWER_CASE"}, 1, 1, [](auto& r) { r.dataType = 1; }},
        {{"LOOKUP", 9, 1, 0, 8}, {"substitute"}, 1, 1, nullptr},
        {{"ARITH", 10, 2, 0, 0}, {"math"}, 1, 2, nullptr},
        {{"EXIT", 12, 1, 0, 0, [](auto& r) { put(r.exitRoutine, "routine"); }},
         {"exit routine"},
         1,
         1,
         nullptr},
        {{"SUBSTR", 15, 0, 4, 0,
          [](auto& r) {
              // With both a substring and a data length of 4, two members result, and the one pad
              // literal serves both. The substring comes first.
              r.substring_start = 2;
              r.substring_length = 3;
              put(r.pad, "PAD");
          }},
         {"substring 2 3 PAD", "length 4 PAD units 0"},
         1,
         1,
         [](auto& r) { r.dataType = 1; }},
        {{"AFFIXES", 1, 3, 0, 0,
          [](auto& r) {
              // The two bytes "ab" appear in the member as 6162. The suffix becomes an affix with
              // place 2, while the prefix of UPPER has place 1.
              r.defaultLength = put(r.defaultValue, "ab");
              put(r.suffix, "PFX");
              // record() has already written "Not Applicable" here, so the field is cleared before
              // the other wording goes in.
              std::memset(r.nullAction, 0, sizeof r.nullAction);
              put(r.nullAction, "Add prefix and suffix");
          }},
         {"default 6162", "affix 2 PFX 1"},
         1,
         3,
         [](auto& r) {
             // The null action is kept as an indicator, 1 in the member text above, and not as
             // text. It is accepted in the spelling used for writing but comes back with this
             // capitalization.
             std::memset(r.nullAction, 0, sizeof r.nullAction);
             put(r.nullAction, "Add Prefix and Suffix");
         }},
        {{"TAGGED", 2, 1, 0, 0,
          [](auto& r) {
              // The tag settings live in the master itself, so this control needs no member and
              // leaves no collection behind.
              r.optionalInd = 1;
              r.tagBeforeLengthInd = 1;
              r.tagType = 1;
              put(r.tagValue, "TG");
              r.lengthType = 2;
          }},
         {},
         2,
         1,
         nullptr},
        {{"PLAIN", 1, 1, 0, 0}, {}, 1, 1, nullptr},
        {{"OPERATION", 6, 1, 0, 2}, {}, 6, 1, nullptr},
        {{"FIXED", 3, 1, 0, 0, [](auto& r) { r.defaultLength = put(r.defaultValue, "xyz"); }},
         {},
         3,
         1,
         nullptr},
        {{"BINARY", 14, 0, 0, 0, [&](auto& r) { r.defaultLength = put(r.defaultValue, binary); }},
         {},
         14,
         0,
         nullptr},
        {{"FIFTEEN", 15, 0, 0, 0,
          [](auto& r) {
              // The same field type as SUBSTR but with data length 0, so the substring is the sole
              // member and no length member follows.
              r.substring_start = 1;
              r.substring_length = 1;
          }},
         {"substring 1 1 NONE"},
         1,
         1,
         [](auto& r) {
             r.dataType = 1;
             put(r.pad, "NONE");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.name);
        create(c.control);
        EXPECT_EQ(c.members, members(c.control.name));
        const ZRFMgrOutMstrCntlInfo m = masterOf(c.control.name);
        EXPECT_EQ(c.masterFieldType, +m.fieldType);
        EXPECT_EQ(c.masterDataType, +m.dataType);
        if (c.members.empty()) {
            EXPECT_STREQ("NONE", m.childCntlName);
            EXPECT_EQ(+ZR_CNTL_NONE, +m.childCntlType);
            // An id of 0 means that no such control exists, so a control without members must not
            // leave an empty collection under its name.
            EXPECT_EQ(0u, mo().GetCntlId(c.control.name.c_str(), ZR_CNTL_COLLECTION));
        } else {
            // The collection takes the control's own name. DeleteOutputControl relies on this
            // match to tell a control's own collection from a shared one.
            EXPECT_EQ(c.control.name, m.childCntlName);
            EXPECT_EQ(+ZR_CNTL_COLLECTION, +m.childCntlType);
        }
        // Built afresh from the shorthand, then adjusted by the known differences, so a field that
        // neither mentions must come back just as it was written.
        ZRFMgrOutputControlInfo expected = record(c.control);
        if (c.readBack) c.readBack(expected);
        EXPECT_EQ(describe(expected), describe(read(c.control.name)));
    }
    // The fixed value of field type 14 keeps every byte, zero bytes included.
    const ZRFMgrOutMstrCntlInfo fixed = masterOf("BINARY");
    // The value is compared by its stored length, since a comparison as a C string would stop at
    // the second byte.
    EXPECT_EQ(binary, bytes(fixed.fldValue, fixed.fldValueLen));
    // Every collection left has its grant, and the ones removed again took theirs along.
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_TYPE = 11"), countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 26"));
}

TEST_P(FMgrOutCntlTest, ABinaryDefaultKeepsItsBytes) {
    const std::string binary("\x41\x00\x42\x43", 4);
    // Same bytes as BINARY in the previous test, but field type 1 keeps them in a default member
    // instead of the master's fixed value, so this follows a different way in and out.
    create({"BIN", 1, 1, 0, 0, [&](auto& r) { r.defaultLength = put(r.defaultValue, binary); }});
    EXPECT_EQ((std::vector<std::string>{"default 41004243"}), members("BIN"));
    const ZRFMgrOutputControlInfo back = read("BIN");
    EXPECT_EQ(binary, bytes(back.defaultValue, back.defaultLength));
}

TEST_P(FMgrOutCntlTest, EqualUnnamedMembersAreShared) {
    // The two controls differ in the operation alone, 6 against 5, so the trim they need is the
    // same.
    create({"A", 1, 1, 8, 6});
    create({"B", 1, 1, 8, 5});
    const std::vector<std::string> a = members("A"), b = members("B");
    ASSERT_EQ(3u, a.size());
    ASSERT_EQ(3u, b.size());
    // One row for two controls: the second create reuses the trim of the first. This is also why
    // deleting a control can't simply delete its members.
    EXPECT_EQ(1, countRows("ZRF_TRIM"));
    // Index 1 is the justify member, between the trim and the length.
    EXPECT_EQ("LEFT_JUSTIFY", b[1]);
}

TEST_P(FMgrOutCntlTest, AWalkRebuildsEveryMaster) {
    create({"W1", 1, 1, 5, 13});
    create({"W2", 9, 1, 0, 8});
    std::vector<std::string> seen;
    auto r = blank<ZRFMgrOutputControlInfo>();
    // A next without a first has no walk to continue and is refused; this has to run before the
    // first GetFirstOutputControl.
    EXPECT_EQ(0, mo().GetNextOutputControl(&r));
    EXPECT_EQ(-2602, err());
    ASSERT_EQ(1, mo().GetFirstOutputControl(&r));
    do
        seen.push_back(std::string(r.controlName) + "/" + std::to_string(r.fieldType) + "/" +
                       std::to_string(r.operationType));
    while (mo().GetNextOutputControl(&r) == 1);
    EXPECT_EQ(0, err());
    // Guards the end() - 2 below, which would be undefined on a shorter list.
    ASSERT_GE(seen.size(), 2u);
    // Other masters may come before these two, so just the tail is compared. The text is name,
    // field type and operation: W2 was created with field type 9 and operation 8, and both are
    // rebuilt from its members.
    EXPECT_EQ((std::vector<std::string>{"W1/1/13", "W2/9/8"}),
              std::vector<std::string>(seen.end() - 2, seen.end()));
}

// ---- refusals ----

TEST_P(FMgrOutCntlTest, RecordsThatCannotBeStoredAreRefused) {
    struct Case {
        const char* what;
        Legacy control;
        int32_t error;
        // Separates the checks on the record alone, which must refuse before the database is
        // touched, from those that come after a statement has run.
        bool statements;  // whether anything ran before the refusal
    };
    // The first group fails on the record itself: guard word, name, terminators, default length
    // and a field type of 0 or 17. The later rows are well formed but combine values that don't go
    // together or name a literal that doesn't exist, and they are refused after statements have
    // run.
    const Case cases[] = {
        {"wrong guard word", {"G", 1, 1, 0, 0, [](auto& r) { r.guard = 0; }}, -2601, false},
        {"empty name", {"", 1}, -2601, false},
        {"blank name", {"   ", 1}, -2601, false},
        {"unterminated name",
         {"N", 1, 1, 0, 0, [](auto& r) { std::memset(r.controlName, 'n', sizeof r.controlName); }},
         -2607,
         false},
        {"unterminated tag",
         {"T", 1, 1, 0, 0, [](auto& r) { std::memset(r.tagValue, 't', sizeof r.tagValue); }},
         -2607,
         false},
        {"default over 128 bytes", {"D", 1, 1, 0, 0, [](auto& r) { r.defaultLength = 129; }}, -2607, false},
        {"field type 17", {"F17", 17}, -2611, false},
        {"field type 0", {"F0", 0}, -2611, false},
        {"data type 31", {"DT", 1, 31}, -2608, true},
        {"substring of data type 5", {"SDT", 15, 5}, -2608, true},
        {"fixed value with an operation", {"FX", 3, 1, 0, 5}, -2609, true},
        {"lookup with a justify operation", {"LJ", 9, 1, 0, 5}, -2609, true},
        {"case conversion of data type 3", {"CC", 1, 3, 0, 13}, -2609, true},
        {"operation 14", {"O14", 1, 1, 0, 14}, -2609, true},
        {"field type 6 with operation 5", {"F6", 6, 1, 0, 5}, -2609, true},
        {"missing pad literal", {"MP", 1, 1, 4, 0, [](auto& r) { put(r.pad, "NO_SUCH"); }}, -2605, true},
        {"user exit without routine", {"UX", 12}, -2601, true},
    };
    for (const Case& c : cases) {
        auto r = record(c.control);
        // The expectation sits inside the lambda so that the statement count covers the create
        // call and nothing else.
        const uint64_t ran =
            statementsDuring([&] { EXPECT_EQ(0, mo().CreateOutputControl(&r, 0)) << c.what; });
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(c.statements, ran > 0) << c.what;
    }
    EXPECT_EQ(0, mo().CreateOutputControl(nullptr, 0));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrOutCntlTest, AFailureAfterTheMembersTakesThemBackInTheCallersTransaction) {
    const std::string before = dump();
    ASSERT_EQ(1, session().beginTransaction());
    // Field type 16 fails with the same -2611 as 0 and 17 above, but here the record also asks for
    // a length, a case conversion and a prefix, so there is member work to take back.
    auto r = record({"SIXTEEN", 16, 1, 6, 13, [](auto& x) { put(x.prefix, "PFX"); }});
    EXPECT_EQ(0, mo().CreateOutputControl(&r, 0));
    EXPECT_EQ(-2611, err());
    // The failed create must undo its own work without ending the transaction that the caller
    // opened.
    EXPECT_TRUE(session().inTransaction());
    // Checked before the rollback on purpose: afterwards the collection would be gone in either
    // case, and the test would no longer show that the create cleaned up by itself.
    EXPECT_EQ(std::vector<std::string>{}, members("SIXTEEN"));
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"SIXTEEN"}));
    ASSERT_EQ(1, session().rollbackTransaction());
    // On PostgreSQL ids are drawn outside the transaction: the rollback leaves a gap in the counters.
    const auto withoutCounters = [this](const std::string& tables) {
        if (!isPostgres()) return tables;
        std::string kept;
        // Walks the dump line by line. A last line without a newline still counts: its end is set
        // to the size of the text, and the next start then lies beyond it and ends the loop.
        for (size_t at = 0, end; at < tables.size(); at = end + 1) {
            end = tables.find('\n', at);
            if (end == std::string::npos) end = tables.size();
            const std::string line = tables.substr(at, end - at + 1);
            // Drops the rows of the two counter tables by the table name at the start of the line
            // and keeps the rest in order.
            if (line.rfind("ZRF_ID_CNTR:", 0) != 0 && line.rfind("ZR_CNTR:", 0) != 0) kept += line;
        }
        return kept;
    };
    EXPECT_EQ(withoutCounters(before), withoutCounters(dump()));
}

TEST_P(FMgrOutCntlTest, MembersBeyondOneFlatRecordAreRefusedOnRead) {
    ZRFMgrLiteralInfo other = fmgrkit::literalRecord("OTHER", "#", 1);
    ASSERT_EQ(1, mo().CreateLiteral(&other));
    auto makeDefault = [&](const char* name, const char* lit) {
        auto d = deflt(name, lit, "");
        ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    };
    // The two defaults refer to different literals, so they are different values competing for the
    // record's one default field.
    makeDefault("D1", "PAD");
    makeDefault("D2", "OTHER");
    auto t1 = trim("T1", "PAD", "", 1);
    auto t2 = trim("T2", "PAD", "", 2);
    ASSERT_EQ(1, mo().CreateTrimCntl(&t1));
    ASSERT_EQ(1, mo().CreateTrimCntl(&t2));
    auto sub = substitute("S", "", "", "", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&sub));
    auto sub2 = substitute("S2", "", "", "", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&sub2));
    auto mx = math("MX");
    ASSERT_EQ(1, mo().CreateMathExpCntl(&mx));
    auto l1 = length("L1", "PAD", "", 3);
    auto l2 = length("L2", "PAD", "", 4);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l1));
    ASSERT_EQ(1, mo().CreateLengthCntl(&l2));

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, ZRCntlType>> members;
        // 0 marks a combination that the read accepts; the operation below is then compared too.
        int32_t error;
        int16_t operation;  // read back when accepted
    };
    // A flat record has one default, one length and one operation, so two members that need the
    // same field can't be shown. UPPER_CASE and LEFT_JUSTIFY, for instance, would need operation
    // 13 and 5 at once. A trim followed by a justify is the exception, since that is the pair a
    // justify operation with a data length is stored as; with CENTER_JUSTIFY it reads as operation
    // 7.
    const Case cases[] = {
        {"TWO_DEFAULTS", {{"D1", ZR_CNTL_DEFAULT}, {"D2", ZR_CNTL_DEFAULT}}, -2625, 0},
        {"TWO_LENGTHS", {{"L1", ZR_CNTL_LENGTH}, {"L2", ZR_CNTL_LENGTH}}, -2625, 0},
        {"TWO_TRIMS", {{"T1", ZR_CNTL_TRIM}, {"T2", ZR_CNTL_TRIM}}, -2625, 0},
        {"TWO_JUSTIFY", {{"LEFT_JUSTIFY", ZR_CNTL_JUSTIFY}, {"RIGHT_JUSTIFY", ZR_CNTL_JUSTIFY}}, -2625, 0},
        {"CASE_JUSTIFY", {{"UPPER_CASE", ZR_CNTL_CASE}, {"LEFT_JUSTIFY", ZR_CNTL_JUSTIFY}}, -2625, 0},
        {"CASE_TRIM", {{"T1", ZR_CNTL_TRIM}, {"LOWER_CASE", ZR_CNTL_CASE}}, -2625, 0},
        {"LOOKUP_MATH", {{"S", ZR_CNTL_SUBSTITUTE}, {"MX", ZR_CNTL_MATH_EXPRESSION}}, -2625, 0},
        {"TWO_PREFIXES", {}, -2625, 0},
        // Accepted: any number of lookups count as one, and a justify after a trim.
        {"TWO_LOOKUPS", {{"S", ZR_CNTL_SUBSTITUTE}, {"S2", ZR_CNTL_SUBSTITUTE}}, 0, 8},
        {"TRIM_JUSTIFY", {{"T1", ZR_CNTL_TRIM}, {"CENTER_JUSTIFY", ZR_CNTL_JUSTIFY}}, 0, 7},
        {"CONVERSION", {{"DATA_TYPE_CONVERSION", ZR_CNTL_DATA_TYPE_CONVERT}}, 0, 14},
    };
    // Both affixes have place 1, which makes them prefixes. The TWO_PREFIXES row lists no members
    // itself; the loop adds these two to it.
    auto a1 = affix("A1", "PFX", "", 1);
    auto a2 = affix("A2", "PAD", "", 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a1));
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a2));
    for (const Case& c : cases) {
        auto coll = collection(c.name);
        ASSERT_EQ(1, mo().CreateCollectionCntl(&coll));
        auto add = [&](const char* name, ZRCntlType type) {
            auto m = member(name, type);
            // A fatal assertion in this lambda leaves the lambda only, so the message names the
            // collection and the member.
            ASSERT_EQ(1, mo().AddCntlToCollection(c.name, -1, &m)) << c.name << " " << name;
        };
        for (const auto& [name, type] : c.members) add(name, type);
        if (std::string(c.name) == "TWO_PREFIXES") {
            add("A1", ZR_CNTL_AFFIX);
            add("A2", ZR_CNTL_AFFIX);
        }
        // Builds by hand what CreateOutputControl would leave: a master whose child is the
        // collection of the same name.
        auto m = master(c.name);
        put(m.childCntlName, c.name);
        m.childCntlType = ZR_CNTL_COLLECTION;
        // Creating the master succeeds even for the combinations that don't fit; the refusal comes
        // when the flat record is read.
        ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0)) << c.name;
        auto r = blank<ZRFMgrOutputControlInfo>();
        EXPECT_EQ(c.error == 0 ? 1 : 0, mo().GetOutputControl(c.name, &r)) << c.name;
        EXPECT_EQ(c.error, err()) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(c.operation, +r.operationType) << c.name;
        }
    }
    // A walk meets one of them and fails with it.
    auto r = blank<ZRFMgrOutputControlInfo>();
    EXPECT_EQ(0, mo().GetFirstOutputControl(&r));
    EXPECT_EQ(-2625, err());
}

TEST_P(FMgrOutCntlTest, AMemberThatCannotBeReadFailsTheRead) {
    create({"GONE", 1, 1, 6, 0});
    // Removes the settings row behind the manager's back. The master, the collection and its entry
    // for the member stay, so the read finds the member listed but can't load it, and must fail
    // instead of returning a record without its length.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_LGTH"));
    auto r = blank<ZRFMgrOutputControlInfo>();
    EXPECT_EQ(0, mo().GetOutputControl("GONE", &r));
    EXPECT_EQ(-2613, err());
}

TEST_P(FMgrOutCntlTest, ReadsRefuseBadRequests) {
    auto r = blank<ZRFMgrOutputControlInfo>();
    struct Case {
        const char* what;
        std::function<short()> call;
        int32_t error;
    };
    const std::string wide(130, 'w');
    // 120 of the 130 characters, with field type 10 so that it has a math member. If a call cut
    // the long name down instead of refusing it, it would find this control and succeed, and the
    // -2607 cases would notice.
    create({wide.substr(0, 120), 10});  // what the over-long names begin with
    // The casts in the first and in the operation cases choose between the overloads that take a
    // name and a ZRGetOp; a bare nullptr or 3 would not say which one is meant.
    const Case cases[] = {
        {"null name", [&] { return mo().GetOutputControl(static_cast<const char*>(nullptr), &r); }, -2601},
        {"empty name", [&] { return mo().GetOutputControl("", &r); }, -2601},
        {"null record", [&] { return mo().GetOutputControl("X", nullptr); }, -2601},
        {"over-long name", [&] { return mo().GetOutputControl(wide.c_str(), &r); }, -2607},
        {"expressions, over-long name",
         [&] {
             auto x = expression("", 0);
             return mo().GetFirstMathExpression(wide.c_str(), &x);
         },
         -2607},
        {"expression append, over-long name",
         [&] {
             auto x = expression("1", 0);
             return mo().AppendMathExpression(wide.c_str(), &x);
         },
         -2607},
        {"unknown name", [&] { return mo().GetOutputControl("NO_SUCH", &r); }, -2605},
        {"unknown op", [&] { return mo().GetOutputControl(static_cast<ZRGetOp>(3), &r); }, -2602},
        {"next before a walk", [&] { return mo().GetOutputControl(ZRGetNext, &r); }, -2602},
        {"null first", [&] { return mo().GetFirstOutputControl(nullptr); }, -2601},
        {"null next", [&] { return mo().GetNextOutputControl(nullptr); }, -2601},
        {"lookup of no control",
         [&] {
             auto e = entry("a", "b");
             return mo().GetFirstLookupEntry("NO_SUCH", &e);
         },
         -2605},
        {"lookup, null record", [&] { return mo().GetFirstLookupEntry("X", nullptr); }, -2601},
        {"lookup, next null", [&] { return mo().GetNextLookupEntry(nullptr); }, -2601},
        {"math, empty name",
         [&] {
             auto x = expression("", 0);
             return mo().GetFirstMathExpression("", &x);
         },
         -2601},
        {"math, next null", [&] { return mo().GetNextMathExpression(nullptr); }, -2601},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
    }
    // A read by name of a master whose tag does not fit the record's field gives nothing of it.
    auto m = master("LONGTAG", 2);
    // 121 characters are accepted by the master but are too long for the tag of the flat record,
    // so the create succeeds and the read is what fails.
    m.tagValueLen = put(m.tagValue, std::string(121, 't'));
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    // Dirties the record first, so that the zeros expected below must come from this read and
    // can't be left from an earlier one.
    put(r.controlName, "junk");
    EXPECT_EQ(0, mo().GetOutputControl("LONGTAG", &r));
    EXPECT_EQ(-2607, err());
    // Compares the record as raw bytes, so the guard word has to be zero as well and a caller
    // can't mistake the result for a partly filled record.
    EXPECT_EQ(std::string(sizeof r, '\0'), std::string(reinterpret_cast<const char*>(&r), sizeof r));
}

// ---- lookup entries ----

TEST_P(FMgrOutCntlTest, LookupEntriesAreAppendedToTheSubstituteMember) {
    create({"LK", 9, 1, 0, 8});
    auto e = entry("", "");
    // The control and its substitute member exist, but there is no entry yet; that gives the same
    // -2605 as an unknown control.
    EXPECT_EQ(0, mo().GetFirstLookupEntry("LK", &e));
    EXPECT_EQ(-2605, err());

    auto first = entry("A", "alpha", 1);
    // Covers two limits at once: a zero byte inside the input and an output of 16 bytes, the
    // longest that is accepted.
    auto second = entry(std::string("B\0b", 3), std::string(16, 'z'), 3);
    ASSERT_EQ(1, mo().AppendOutputLookupEntry("LK", &first)) << err();
    // Position -1 adds at the end, as the append does, so the entries come back in the order of
    // the calls.
    ASSERT_EQ(1, mo().AddOutputLookupEntry("LK", -1, &second)) << err();
    EXPECT_EQ(
        (std::vector<std::string>{"A->alpha/1", std::string("B\0b", 3) + "->" + std::string(16, 'z') + "/3"}),
        lookups("LK"));
    // Both entries went into the one substitute member that the create made; adding an entry must
    // not add a member.
    EXPECT_EQ(1, countRows("ZRF_CNTL_DSCR", "CNTL_TYPE = 1"));
    EXPECT_EQ(9, +read("LK").fieldType);

    // An entry stored with a longer value is handed out without it; the walk goes on.
    auto wideEntry = substitute("", "", std::string(17, 'w'), "", "short");
    auto listed = member("", ZR_CNTL_NONE);
    // The create chose the member's name, so it has to be looked up in the collection before the
    // entry can be addressed to it.
    ASSERT_EQ(1, mo().GetCntlFromCollection("LK", ZRGetFirst, &listed));
    put(wideEntry.cntlName, listed.cntlName);
    ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&wideEntry));
    auto last = entry("C", "c");
    ASSERT_EQ(1, mo().AppendOutputLookupEntry("LK", &last));
    const std::vector<std::string> all = lookups("LK");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(4u, all.size());
    // The input is left empty while the output is still given, and -2607 goes with this entry
    // alone: the next one is read without an error.
    EXPECT_EQ("->short/0 -2607", all[2]);
    EXPECT_EQ("C->c/1", all[3]);
}

TEST_P(FMgrOutCntlTest, LookupEntriesAreRefusedOnControlsWithoutLookup) {
    // PLAIN1 has a collection without a substitute member and FOUR has no collection at all, which
    // are two different errors on read. LK is valid, so a refusal there comes from the arguments.
    create({"PLAIN1", 1, 1, 4, 13});
    create({"FOUR", 4});
    create({"LK", 9, 1, 0, 8});
    auto e = entry("a", "b");
    auto wide = entry(std::string(17, 'i'), "o");
    auto wideOut = entry("i", std::string(17, 'o'));
    auto noName = entry("a", "b");
    std::memset(noName.controlName, 0, sizeof noName.controlName);
    auto noGuard = entry("a", "b");
    // A complete entry apart from the guard word, so the -2601 can have no other cause.
    noGuard.guard = 0;
    struct Case {
        const char* what;
        std::function<short()> call;
        int32_t error;
        bool statements;
    };
    const Case cases[] = {
        {"input over 16 bytes", [&] { return mo().AppendOutputLookupEntry("LK", &wide); }, -2607, false},
        {"output over 16 bytes", [&] { return mo().AppendOutputLookupEntry("LK", &wideOut); }, -2607, false},
        {"entry without control name", [&] { return mo().AppendOutputLookupEntry("LK", &noName); }, -2601,
         false},
        {"wrong guard word", [&] { return mo().AppendOutputLookupEntry("LK", &noGuard); }, -2601, false},
        {"NONE", [&] { return mo().AppendOutputLookupEntry("NONE", &e); }, -2601, false},
        {"null name", [&] { return mo().AppendOutputLookupEntry(nullptr, &e); }, -2601, false},
        {"null entry", [&] { return mo().AppendOutputLookupEntry("LK", nullptr); }, -2601, false},
        {"position 0", [&] { return mo().AddOutputLookupEntry("LK", 0, &e); }, -2600, false},
        {"field type 1", [&] { return mo().AppendOutputLookupEntry("PLAIN1", &e); }, -2609, true},
        {"unknown control", [&] { return mo().AppendOutputLookupEntry("NO_SUCH", &e); }, -2605, true},
        {"read without collection", [&] { return mo().GetFirstLookupEntry("FOUR", &e); }, -2627, true},
        {"read of a control without lookup", [&] { return mo().GetFirstLookupEntry("PLAIN1", &e); }, -2605,
         true},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so that a refused call which still wrote something is reported
        // under its own name.
        const std::string before = dump();
        const uint64_t ran = statementsDuring([&] { EXPECT_EQ(0, c.call()) << c.what; });
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(c.statements, ran > 0) << c.what;
        EXPECT_EQ(before, dump()) << c.what;
    }
}

// ---- math expressions ----

TEST_P(FMgrOutCntlTest, TheFirstExpressionSetsThePrecision) {
    create({"AR", 10, 2});
    auto x = expression("", 0);
    // A new arithmetic control has its math member but no expression, so there is nothing to read
    // yet.
    EXPECT_EQ(0, mo().GetFirstMathExpression("AR", &x));
    EXPECT_EQ(-2605, err());

    auto first = expression("a+b", 2, 1);
    // Precision 4 and rounding 3 differ from the first expression on purpose, to show which of the
    // two counts.
    auto second = expression("*c", 4, 3);
    ASSERT_EQ(1, mo().AppendMathExpression("AR", &first)) << err();
    ASSERT_EQ(1, mo().AddMathExpression("AR", -1, &second)) << err();
    std::vector<std::string> pieces;
    ASSERT_EQ(1, mo().GetFirstMathExpression("AR", &x));
    do {
        EXPECT_STREQ("AR", x.outputControlName);
        // Both pieces report 2 and 1, the values of the first expression. They belong to the
        // member as a whole, so the 4 and 3 given with the second piece are not kept.
        EXPECT_EQ(2, +x.decimal_precision);
        EXPECT_EQ(1, +x.rounding_mode);
        EXPECT_EQ(ZR_RECORD_GUARD, +x.guard);
        // The pieces come back separately and in order; the walk does not join "a+b" and "*c".
        pieces.push_back(x.expression);
    } while (mo().GetNextMathExpression(&x) == 1);
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::vector<std::string>{"a+b", "*c"}), pieces);
    EXPECT_EQ(10, +read("AR").fieldType);
}

TEST_P(FMgrOutCntlTest, ExpressionsNeedOneMathMember) {
    create({"PLAIN1", 1, 1, 4, 13});
    create({"FOUR", 4});
    create({"AR", 10});
    // A second math member in the same collection.
    auto extra = math("EXTRA");
    ASSERT_EQ(1, mo().CreateMathExpCntl(&extra));
    create({"AR2", 10});
    auto m = member("EXTRA", ZR_CNTL_MATH_EXPRESSION);
    // AR2 already has the math member of its own create, so this makes two, and an expression
    // could no longer be assigned to one of them.
    ASSERT_EQ(1, mo().AddCntlToCollection("AR2", -1, &m));
    auto x = expression("1", 1);
    auto noGuard = expression("1", 1);
    noGuard.guard = 0;
    struct Case {
        const char* what;
        std::function<short()> call;
        int32_t error;
    };
    // An append and a read differ on a control without a math member, with -2609 and -2611, but
    // agree on a missing collection and on two math members.
    const Case cases[] = {
        {"position 0", [&] { return mo().AddMathExpression("AR", 0, &x); }, -2600},
        {"NONE", [&] { return mo().AppendMathExpression("NONE", &x); }, -2601},
        {"wrong guard word", [&] { return mo().AppendMathExpression("AR", &noGuard); }, -2601},
        {"null record", [&] { return mo().AppendMathExpression("AR", nullptr); }, -2601},
        {"append without math member", [&] { return mo().AppendMathExpression("PLAIN1", &x); }, -2609},
        {"append without collection", [&] { return mo().AppendMathExpression("FOUR", &x); }, -2627},
        {"append with two math members", [&] { return mo().AppendMathExpression("AR2", &x); }, -2625},
        {"read without math member", [&] { return mo().GetFirstMathExpression("PLAIN1", &x); }, -2611},
        {"read without collection", [&] { return mo().GetFirstMathExpression("FOUR", &x); }, -2627},
        {"read with two math members", [&] { return mo().GetFirstMathExpression("AR2", &x); }, -2625},
        {"unknown control", [&] { return mo().AppendMathExpression("NO_SUCH", &x); }, -2605},
    };
    // One comparison around the whole loop: if it fails, some refused call has changed the tables,
    // and the cases have to be run singly to find out which.
    const std::string before = dump();
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
    }
    EXPECT_EQ(before, dump());
}

// ---- update and delete ----

TEST_P(FMgrOutCntlTest, ADeleteTakesTheMasterAndItsOwnCollection) {
    create({"DEL", 1, 1, 10, 13, [](auto& r) { put(r.pad, "PAD"); }});
    // Counted before the delete, because the length member is expected to outlive the control: it
    // may be shared with others.
    const int32_t lengths = countRows("ZRF_LGTH");
    // The id has to be fetched now, as it is 0 once the collection is gone and the grant could no
    // longer be found by its key.
    const std::string own = std::to_string(mo().GetCntlId("DEL", ZR_CNTL_COLLECTION));
    // Makes sure that the grant exists, since the count of 0 after the delete would otherwise
    // prove nothing.
    ASSERT_EQ(1, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 26 AND CMPNT_KEY = ?", {own}));
    ASSERT_EQ(1, mo().DeleteOutputControl("DEL")) << err();
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"DEL"}));
    EXPECT_EQ(0u, mo().GetCntlId("DEL", ZR_CNTL_COLLECTION));
    EXPECT_EQ(0, countRows("ZRF_COLL_ITEM"));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 26 AND CMPNT_KEY = ?", {own}));
    EXPECT_EQ(lengths, countRows("ZRF_LGTH"));  // the members stay

    // A master whose child is a collection of another name leaves that collection alone.
    auto coll = collection("SHARED");
    ASSERT_EQ(1, mo().CreateCollectionCntl(&coll));
    auto upper = member("UPPER_CASE", ZR_CNTL_CASE);
    ASSERT_EQ(1, mo().AddCntlToCollection("SHARED", -1, &upper));
    auto m = master("USES_SHARED");
    // The child's name differs from the master's, which marks the collection as not the master's
    // own.
    put(m.childCntlName, "SHARED");
    m.childCntlType = ZR_CNTL_COLLECTION;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    ASSERT_EQ(1, mo().DeleteOutputControl("USES_SHARED")) << err();
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"USES_SHARED"}));
    EXPECT_EQ((std::vector<std::string>{"UPPER_CASE"}), members("SHARED"));

    EXPECT_EQ(0, mo().DeleteOutputControl(""));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().DeleteOutputControl(nullptr));
    EXPECT_EQ(-2601, err());
    // Refused by its return value; the count below shows that the row with id 0 is still there.
    EXPECT_EQ(0, mo().DeleteOutputControl("NONE"));  // the reserved master stays
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "OUTPUT_CNTL_ID = 0"));
}

TEST_P(FMgrOutCntlTest, AnUpdateRebuildsUnderTheSameMasterId) {
    create({"OLD", 1, 1, 10, 13, [](auto& r) { put(r.pad, "PAD"); }});
    // Remembered because the update has to keep it although the name, field type and members all
    // change; whatever refers to the master by id then stays valid.
    const uint32_t id = mo().GetOutMstrCntlId("OLD");
    ASSERT_NE(0u, id);
    const int32_t lengths = countRows("ZRF_LGTH");

    auto bad = record({"NEW", 9, 1, 0, 8});
    // The update replaces the old control, so a bad record has to be noticed before anything of
    // the old one is removed.
    bad.guard = 0;
    const std::string before = dump();
    EXPECT_EQ(0, mo().UpdateOutputControl("OLD", &bad));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());  // the old control is still whole

    auto r = record({"NEW", 9, 1, 0, 8});
    ASSERT_EQ(1, mo().UpdateOutputControl("OLD", &r)) << err();
    EXPECT_EQ(0, err());
    EXPECT_EQ(id, mo().GetOutMstrCntlId("NEW"));
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"OLD"}));
    // The collection carried the old name and must go with it; the new members stand in a
    // collection called NEW.
    EXPECT_EQ(0u, mo().GetCntlId("OLD", ZR_CNTL_COLLECTION));
    EXPECT_EQ((std::vector<std::string>{"substitute"}), members("NEW"));
    EXPECT_EQ(lengths, countRows("ZRF_LGTH"));  // the old members stay in the database
    EXPECT_EQ(describe(record({"NEW", 9, 1, 0, 8})), describe(read("NEW")));

    EXPECT_EQ(0, mo().UpdateOutputControl("NO_SUCH", &r));
    EXPECT_EQ(-2605, err());
    // The reserved master is treated as not found, with the same error as an unknown name.
    EXPECT_EQ(0, mo().UpdateOutputControl("NONE", &r));
    EXPECT_EQ(-2605, err());
}

// ---- permissions ----

class FMgrOutCntlPermissionTest : public qorv::testing::TwoUserDbTest {
  protected:
    // Dumps the permission tables as well as the format tables, so a refused call that left a
    // grant behind would be noticed too.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    }
};
QORV_DB_TEST_BACKENDS(FMgrOutCntlPermissionTest);

TEST_P(FMgrOutCntlPermissionTest, OnlyTheOwnerChangesALegacyControl) {
    ZRFMgrDB owner(&ownerSession(), 0);
    // The owner creates one control for the lookup calls and one for the math calls; the other
    // user gets no rights to either.
    for (const Legacy& l : {Legacy{"LK", 9, 1, 0, 8}, Legacy{"AR", 10}}) {
        auto r = record(l);
        ASSERT_EQ(1, owner.CreateOutputControl(&r, 0)) << l.name << " " << owner.GetErrorNo();
    }
    ZRFMgrDB other(&otherSession(), 0);
    ASSERT_EQ(0, other.GetErrorNo());
    const std::string before = dump();

    // Keeps field type 10, because the owner's run below appends an expression to AR after this
    // update and needs its math member.
    auto update = record({"AR", 10, 3});
    auto x = blank<ZRFMgrMathExpressionInfo>();
    put(x.expression, "a+1", sizeof x.expression);
    auto e = blank<ZRFMgrLookupEntryInfo>();
    put(e.controlName, "LK");
    e.inputValueLen = put(e.inputValue, "a");
    e.outputValueLen = put(e.outputValue, "b");
    struct Case {
        const char* what;
        // Takes the manager as a parameter so that the very same calls can run first as the other
        // user and then as the owner.
        std::function<short(ZRFMgrDB&)> call;
        int32_t error;
    };
    // The order matters for the owner's run: LK has to receive its entry before the last row
    // deletes it. Changes are refused with -5021, the delete with -5022.
    const Case cases[] = {
        {"UpdateOutputControl", [&](ZRFMgrDB& m) { return m.UpdateOutputControl("AR", &update); }, -5021},
        {"AppendMathExpression", [&](ZRFMgrDB& m) { return m.AppendMathExpression("AR", &x); }, -5021},
        {"AppendOutputLookupEntry", [&](ZRFMgrDB& m) { return m.AppendOutputLookupEntry("LK", &e); }, -5021},
        {"DeleteOutputControl", [&](ZRFMgrDB& m) { return m.DeleteOutputControl("LK"); }, -5022},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call(other)) << c.what;
        EXPECT_EQ(c.error, other.GetErrorNo()) << c.what;
    }
    EXPECT_EQ(before, dump());
    // The owner succeeds with the same arguments, which shows that the refusals above came from
    // missing rights and not from bad records.
    for (const Case& c : cases) EXPECT_EQ(1, c.call(owner)) << c.what << " " << owner.GetErrorNo();
}

// Another owner's collection or member, reached through a master of one's own, keeps its rights.
TEST_P(FMgrOutCntlPermissionTest, AnotherOwnersPartsAreNotChangedThroughOnesOwnMaster) {
    ZRFMgrDB owner(&ownerSession(), 0);
    auto coll = collection("COLL");
    ASSERT_EQ(1, owner.CreateCollectionCntl(&coll)) << owner.GetErrorNo();
    auto upper = member("UPPER_CASE", ZR_CNTL_CASE);
    ASSERT_EQ(1, owner.AddCntlToCollection("COLL", -1, &upper)) << owner.GetErrorNo();
    auto mine = record({"AR", 10});
    ASSERT_EQ(1, owner.CreateOutputControl(&mine, 0)) << owner.GetErrorNo();

    ZRFMgrDB other(&otherSession(), 0);
    // Named like the owner's collection on purpose. A master whose child has its own name takes
    // that collection along when deleted, so this one would reach the owner's collection.
    auto m = master("COLL");
    put(m.childCntlName, "COLL");
    m.childCntlType = ZR_CNTL_COLLECTION;
    ASSERT_EQ(1, other.CreateOutMstrCntl(&m, 0)) << other.GetErrorNo();
    // The other's own master and collection hold the owner's math member.
    auto held = collection("HELD");
    ASSERT_EQ(1, other.CreateCollectionCntl(&held)) << other.GetErrorNo();
    // The owner's create chose the name of the math member, so it is read from the table; the one
    // arithmetic control created so far makes the query unambiguous.
    auto math = member(queryText("SELECT CNTL_NAME FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 8"), ZR_CNTL_MATH_EXPRESSION);
    ASSERT_EQ(1, other.AddCntlToCollection("HELD", -1, &math)) << other.GetErrorNo();
    auto theirs = master("THEIRS");
    // Here the master and the collection both belong to the other user, and just the math member
    // inside is the owner's.
    put(theirs.childCntlName, "HELD");
    theirs.childCntlType = ZR_CNTL_COLLECTION;
    ASSERT_EQ(1, other.CreateOutMstrCntl(&theirs, 0)) << other.GetErrorNo();
    const std::string before = dump();

    auto replaced = record({"COLL2", 1, 1, 0, 13});
    auto x = blank<ZRFMgrMathExpressionInfo>();
    put(x.expression, "a+1", sizeof x.expression);
    x.decimal_precision = 2;
    x.rounding_mode = 1;
    struct Case {
        const char* what;
        std::function<short()> call;
        int32_t error;
    };
    // The update fails with the delete's error, -5022, because replacing the control means
    // removing its old collection first. The append fails on the member's own rights, although the
    // way to it runs through the other user's parts.
    const Case cases[] = {
        {"DeleteOutputControl", [&] { return other.DeleteOutputControl("COLL"); }, -5022},
        {"UpdateOutputControl", [&] { return other.UpdateOutputControl("COLL", &replaced); }, -5022},
        {"AppendMathExpression", [&] { return other.AppendMathExpression("THEIRS", &x); }, -5021},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, other.GetErrorNo()) << c.what;
        // The other user's own master must be unchanged too: a delete stopped at the collection
        // may not leave the master half removed.
        EXPECT_EQ(before, dump()) << c.what;
    }
    // The same expression is accepted from the owner, through the owner's control, for the very
    // member that was refused above.
    EXPECT_EQ(1, owner.AppendMathExpression("AR", &x)) << owner.GetErrorNo();
}
