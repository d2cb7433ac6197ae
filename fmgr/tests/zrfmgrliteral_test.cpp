// Literals and delimiters: value text, default names, reads of stored rows and the by-value lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fmgrkit.h"
#include "testing/formatfixtures.h"
#include "xrformats/zrfmgrcapi.h"

using fmgrkit::delimiterRecord;
using fmgrkit::literalRecord;
using fmgrkit::value;

// storedValue and storedLength query the table directly, while read goes through the manager.
// Checking both sides tells a value stored wrongly from one that is only read wrongly.
class FMgrLiteralTest : public fmgrkit::ManagerTest {
  protected:
    std::string storedValue(const std::string& name) {
        return queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_NAME = ?", {name});
    }
    int32_t storedLength(const std::string& name) {
        return queryInt("SELECT LITRL_LEN FROM ZRF_LITRL WHERE LITRL_NAME = ?", {name});
    }
    ZRFMgrLiteralInfo read(const std::string& name) {
        ZRFMgrLiteralInfo l = literalRecord(name, "");
        // EXPECT is used because the function returns a value, and gtest's ASSERT macros work only
        // in functions returning void. On failure the caller still gets the record, so its own
        // comparisons run too.
        EXPECT_EQ(1, mo().GetLiteral(ZRGetByName, &l)) << name;
        return l;
    }
    int defaultLiterals() { return countRows("ZRF_LITRL", "LITRL_NAME LIKE 'ZRDef%'"); }
};
QORV_DB_TEST_BACKENDS(FMgrLiteralTest);

TEST_P(FMgrLiteralTest, AnUnnamedLiteralGetsTheDefaultNameOfItsId) {
    // With no name given, create makes one from the new id and writes it into the caller's record;
    // id 12 would give ZRDef_Literal_12. The comma is byte 0x2c, stored for data type 0 as the two
    // digits "2c", while the length counts bytes and is 1.
    ZRFMgrLiteralInfo l = literalRecord("", ",");
    ASSERT_EQ(1, mo().CreateLiteral(&l));
    const std::string name = "ZRDef_Literal_" + std::to_string(mo().GetLiteralId(l.literalName));
    EXPECT_EQ(name, l.literalName);
    EXPECT_EQ("2c", storedValue(name));
    EXPECT_EQ(1, storedLength(name));
}

TEST_P(FMgrLiteralTest, ValuesRoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t dataType;
        const char* stored;
    };
    // Data type 0 is stored as two lower-case digits per byte, so the bytes 0a 1b ff become
    // "0a1bff". An empty value is stored as "00", the same text a single zero byte would have, so
    // only the stored length tells them apart. Type 30 is stored as plain text. WIDE fills the
    // 128-byte limit, and its null skips the check of the stored text.
    const Case cases[] = {
        {"THREE", std::string("\x0a\x1b\xff", 3), 0, "0a1bff"},
        {"EMPTY", "", 0, "00"},
        {"ZERO", std::string("\0\0", 2), 0, "0000"},
        {"QUOTE", "can't", 30, "can't"},
        {"WIDE", std::string(128, '\x7f'), 0, nullptr},
    };
    for (const Case& c : cases) {
        ZRFMgrLiteralInfo l = literalRecord(c.name, c.bytes, c.dataType);
        ASSERT_EQ(1, mo().CreateLiteral(&l)) << c.name;
        if (c.stored != nullptr) {
            EXPECT_EQ(c.stored, storedValue(c.name)) << c.name;
        }
        const ZRFMgrLiteralInfo back = read(c.name);
        EXPECT_EQ(c.bytes, value(back)) << c.name;
        EXPECT_EQ(c.dataType, +back.dataType) << c.name;
        EXPECT_EQ(ZR_RECORD_GUARD, +back.guard) << c.name;
    }
    EXPECT_EQ(0, err());
}

TEST_P(FMgrLiteralTest, DelimitersKeepBytesLengthAndType) {
    // Fifteen characters and the byte 0xff make 16, the most a delimiter holds. The last byte is
    // not ASCII, so a conversion or a cut at the end would show.
    const std::string sixteen = "0123456789ABCDE\xff";
    ZRFMgrDelimiterInfo wide = delimiterRecord("  WIDE  ", sixteen);
    ASSERT_EQ(1, mo().CreateDelimiter(&wide));
    EXPECT_STREQ("WIDE", wide.delimiterName);
    ZRFMgrDelimiterInfo pipe = delimiterRecord("PIPE", "|", 1);
    ASSERT_EQ(1, mo().CreateDelimiter(&pipe));

    // The record starts with "junk" so that the checks prove the read replaces the old value, its
    // length and its type.
    ZRFMgrDelimiterInfo d = delimiterRecord("", "junk");
    ASSERT_EQ(1, mo().GetDelimiter("WIDE", &d));
    EXPECT_EQ(16, +d.delimiterLength);
    EXPECT_EQ(0, +d.dataType);
    EXPECT_EQ(sixteen, std::string(reinterpret_cast<char*>(d.delimiterValue), +d.delimiterLength));
    // The field has room for one byte after a full value, and the read sets it to zero, so even 16
    // bytes can be taken as a C string.
    EXPECT_EQ(0, d.delimiterValue[16]);
    ASSERT_EQ(1, mo().GetDelimiter("PIPE", &d));
    EXPECT_EQ(1, +d.delimiterLength);
    EXPECT_EQ(1, +d.dataType);
    EXPECT_STREQ("|", reinterpret_cast<char*>(d.delimiterValue));

    // Both lengths are one past the limit, 17 against 16 and 129 against 128, over values that are
    // themselves empty. The length field alone must bring the refusal, before any value byte is
    // used.
    ZRFMgrDelimiterInfo seventeen = delimiterRecord("X", "");
    seventeen.delimiterLength = 17;
    ZRFMgrLiteralInfo big = literalRecord("Y", "");
    big.literalLength = 129;
    const std::string before = dump();
    // Both refusals are decided in the program: no statement may reach the database. The reason is
    // fetched afterwards by the name in the refused record.
    uint64_t statements = statementsDuring([&] {
        EXPECT_EQ(0, mo().CreateDelimiter(&seventeen));
        EXPECT_EQ(-2607, err());
        EXPECT_EQ("the literal \"X\": its value is 17 bytes long; a delimiter holds at most 16",
                  ZRFMgr::GetValueRefusal("X"));
        EXPECT_EQ(0, mo().CreateLiteral(&big));
        EXPECT_EQ(-2607, err());
    });
    EXPECT_EQ(0u, statements);
    EXPECT_EQ(before, dump());

    // A text fills the whole 128-byte value: its length says where it ends.
    ZRFMgrLiteralInfo full = literalRecord("Z", std::string(128, 'z'), 30);
    ASSERT_EQ(1, mo().CreateLiteral(&full)) << err();
    ZRFMgrLiteralInfo back = literalRecord("Z", "");
    ASSERT_EQ(1, mo().GetLiteral(ZRGetByName, &back)) << err();
    EXPECT_EQ(128, +back.literalLength);
    EXPECT_EQ(std::string(128, 'z'), std::string(reinterpret_cast<char*>(back.literalValue), 128));
}

TEST_P(FMgrLiteralTest, WalksStartWithTheReservedLiteral) {
    // Before any fixture is inserted, NONE is the only literal, so the second step ends the walk.
    // Reaching the end returns 0 with error 0 and does not count as a failure.
    ZRFMgrLiteralInfo l = literalRecord("", "");
    ASSERT_EQ(1, mo().GetLiteral(ZRGetFirst, &l));
    EXPECT_STREQ("NONE", l.literalName);
    EXPECT_EQ(0, mo().GetLiteral(ZRGetNext, &l));
    EXPECT_EQ(0, err());

    ASSERT_TRUE(qorv::testing::insertFixtureLiterals(session()));
    std::set<std::string> names;
    ZRFMgrDelimiterInfo d = delimiterRecord("", "");
    for (short more = mo().GetFirstDelimiter(&d); more == 1; more = mo().GetNextDelimiter(&d)) {
        names.insert(d.delimiterName);
    }
    EXPECT_EQ(0, err());
    EXPECT_EQ(3u, names.size());
    EXPECT_EQ(1u, names.count("NONE"));

    std::set<std::string> literals;
    for (short more = mo().GetLiteral(ZRGetFirst, &l); more == 1; more = mo().GetLiteral(ZRGetNext, &l)) {
        literals.insert(l.literalName);
    }
    // Delimiters and literals are rows of the same table, so both walks must hand out the same
    // names: NONE and the two fixture rows. Sets are compared, so the order does not matter here.
    EXPECT_EQ(names, literals);
}

TEST_P(FMgrLiteralTest, StoredValuesThatDoNotFitAreNeverCopiedPastTheField) {
    using qorv::testing::Row;
    struct Case {
        const char* name;
        int32_t length;
        const char* stored;
        int32_t dataType;
    };
    // The rows are inserted directly, past the manager's own checks. Each one contradicts itself:
    // 200 is over the limit of 128, "zz" is not hexadecimal, "0a" is one byte where 3 are claimed,
    // "ab" is two characters where 5 are claimed, and a length cannot be -1.
    const Case cases[] = {
        {"TOO_LONG", 200, "aa", 0},
        {"NOT_HEX", 1, "zz", 0},
        {"SHORT_HEX", 3, "0a", 0},
        {"SHORT_TEXT", 5, "ab", 1},
        {"NEGATIVE", -1, "00", 0},
    };
    // The five cases take the ids 500 to 504, which leaves 505 for the twenty-byte row after the
    // loop.
    int32_t id = 500;
    for (const Case& c : cases) {
        ASSERT_EQ(1, Row("ZRF_LITRL")
                         .set("LITRL_ID", id++)
                         .set("LITRL_NAME", c.name)
                         .set("LITRL_LEN", c.length)
                         .set("LITRL_VAL", c.stored)
                         .set("DATA_TYPE_ID", c.dataType)
                         .insert(session()));
        // The record is filled with a value and a data type first, so that the comparison with a
        // zeroed record means something. After a failed read the name is gone as well, so a caller
        // must set it again before reusing the record.
        ZRFMgrLiteralInfo l = literalRecord(c.name, "junk", 7);
        EXPECT_EQ(0, mo().GetLiteral(ZRGetByName, &l)) << c.name;
        EXPECT_EQ(-2607, err()) << c.name;
        const ZRFMgrLiteralInfo zero{};
        EXPECT_EQ(0, std::memcmp(&zero, &l, sizeof l)) << c.name << ": the record is zeroed";

        ZRFMgrDelimiterInfo d = delimiterRecord("", "junk");
        EXPECT_EQ(0, mo().GetDelimiter(c.name, &d)) << c.name;
        EXPECT_EQ(-2607, err()) << c.name;
    }
    // A value that fits a literal but not a delimiter.
    std::string hex;
    // Twenty times two digits describe 20 bytes: more than the 16 of a delimiter, within the 128
    // of a literal, so the literal read must succeed.
    for (int i = 0; i < 20; ++i) hex += "77";  // "w"
    ASSERT_EQ(1, qorv::testing::insertLiteralRow(session(), id, 0, 20, hex));
    // The row was inserted by id without giving a name, so its name is queried before the read by
    // name.
    const std::string twenty = queryText("SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?", {id});
    EXPECT_EQ(std::string(20, 'w'), value(read(twenty)));
}

TEST_P(FMgrLiteralTest, AWalkHandsOutAnUnfitRowEmptyAndGoesOn) {
    // Forty hexadecimal digits are 20 bytes, a consistent row that is merely too long for a
    // delimiter.
    ASSERT_EQ(1, qorv::testing::Row("ZRF_LITRL")
                     .set("LITRL_ID", 7)
                     .set("LITRL_NAME", "TWENTY")
                     .set("LITRL_LEN", 20)
                     .set("LITRL_VAL", std::string(40, 'a'))
                     .set("DATA_TYPE_ID", 0)
                     .insert(session()));
    ASSERT_EQ(1, qorv::testing::insertLiteral(session(), 8, "AFTER", ";"));
    std::vector<std::string> names;
    bool sawTwenty = false;
    ZRFMgrDelimiterInfo d = delimiterRecord("", "");
    // In a walk the return value says only that there was a row; the error says whether its value
    // could be handed out. A caller that stopped on the error would miss AFTER.
    for (short more = mo().GetFirstDelimiter(&d); more == 1; more = mo().GetNextDelimiter(&d)) {
        names.push_back(d.delimiterName);
        if (std::string(d.delimiterName) == "TWENTY") {
            sawTwenty = true;
            EXPECT_EQ(-2607, err());
            EXPECT_EQ(0, +d.delimiterLength);
            EXPECT_EQ(0, +d.dataType);
            EXPECT_EQ(0, d.delimiterValue[0]);
        } else {
            // The error belongs to the current step: it is 0 again for AFTER although the row
            // before it gave -2607.
            EXPECT_EQ(0, err()) << d.delimiterName;
        }
    }
    // Without this flag the checks inside the loop could be skipped unnoticed if the walk left the
    // row out.
    EXPECT_TRUE(sawTwenty);
    EXPECT_EQ(3u, names.size());
    // AFTER has the higher id but would sort before NONE and TWENTY by name, so the walk does not
    // go by name.
    EXPECT_EQ("AFTER", names.back());
}

TEST_P(FMgrLiteralTest, GetOrCreateFindsDefaultLiteralsByValue) {
    const unsigned char bytes[] = {1, 2, 3};
    // An empty name asks for a default literal with this value, and one is made if none is found.
    const uint32_t first = mo().GetOrCreateLiteralIdFromValue("", bytes, 3, 0);
    ASSERT_NE(0u, first);
    EXPECT_EQ(0, err());
    // The count is taken after the first call, so an equal count after the second shows that the
    // literal was found and not made again.
    const int made = defaultLiterals();
    EXPECT_EQ(first, mo().GetOrCreateLiteralIdFromValue("", bytes, 3, 0));
    EXPECT_EQ(made, defaultLiterals());

    const unsigned char its[] = "It's";
    // The length 4 leaves out the array's terminating zero. The apostrophe has to survive both the
    // insert and the search by value; two calls add a single literal.
    const uint32_t text = mo().GetOrCreateLiteralIdFromValue("", its, 4, 30);
    ASSERT_NE(0u, text);
    EXPECT_EQ(text, mo().GetOrCreateLiteralIdFromValue("", its, 4, 30));
    EXPECT_EQ(made + 1, defaultLiterals());
    EXPECT_EQ("It's", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_ID = ?", {text}));

    // With a name given, the name decides: these bytes already belong to a default literal, yet
    // NEW_ONE is created under its own name and found by it the second time.
    const uint32_t named = mo().GetOrCreateLiteralIdFromValue("NEW_ONE", bytes, 3, 0);
    EXPECT_NE(0u, named);
    EXPECT_EQ(named, mo().GetLiteralId("NEW_ONE"));
    EXPECT_EQ(named, mo().GetOrCreateLiteralIdFromValue("NEW_ONE", bytes, 3, 0));

    // NONE has the id 0, so 0 with error 0 is a proper answer here, and so it is for an empty
    // value without a name. Only the error tells these from the last call, where an unknown name
    // comes with no value to create it from.
    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("NONE", bytes, 3, 0));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("", bytes, 0, 0));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("NOT_THERE", bytes, 0, 0));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrLiteralTest, OnlyTheExactDefaultPrefixCounts) {
    // Both names would slip through a loose LIKE search for the prefix: SQLite's LIKE ignores the
    // case of ASCII letters, and an underscore in a pattern matches any single character, such as
    // the X. They hold the same text as the real default literal added below, so only the name can
    // rule them out.
    ASSERT_EQ(1, qorv::testing::insertLiteral(session(), 7, "zrdef_literal_7", "abc"));
    ASSERT_EQ(1, qorv::testing::insertLiteral(session(), 9, "ZRDefXLiteral_9", "abc"));
    const unsigned char text[] = "abc";
    EXPECT_EQ(0u, mo().GetLiteralIdFromValue(text, 3));
    EXPECT_EQ(-2605, err());
    ASSERT_EQ(1, qorv::testing::insertLiteral(session(), 11, "ZRDef_Literal_11", "abc"));
    EXPECT_EQ(11u, mo().GetLiteralIdFromValue(text, 3));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0u, mo().GetLiteralIdFromValue(text, 2)) << "the length is part of the key";
}

TEST_P(FMgrLiteralTest, NamesAreUniqueAndTheReservedLiteralStays) {
    ZRFMgrLiteralInfo a = literalRecord("A", "1");
    ZRFMgrLiteralInfo b = literalRecord("B", "2");
    ASSERT_EQ(1, mo().CreateLiteral(&a));
    ASSERT_EQ(1, mo().CreateLiteral(&b));
    // A taken name gives -2604 on create, while renaming A onto B gives -2605. The dump shows that
    // the refused update changed neither row.
    ZRFMgrLiteralInfo again = literalRecord("A", "3");
    EXPECT_EQ(0, mo().CreateLiteral(&again));
    EXPECT_EQ(-2604, err());
    const std::string before = dump();
    ZRFMgrLiteralInfo onto = literalRecord("B", "4");
    EXPECT_EQ(0, mo().UpdateLiteral("A", &onto));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(before, dump());

    // UpdateLiteral takes the old name as its argument and the new name and value from the record.
    // The apostrophes in both must come through the update, the read and the delete.
    ZRFMgrLiteralInfo renamed = literalRecord("A'2", "can't", 30);
    ASSERT_EQ(1, mo().UpdateLiteral("A", &renamed));
    EXPECT_EQ("can't", value(read("A'2")));

    EXPECT_EQ(0, mo().DeleteLiteral("NONE"));
    // The reserved literal is the row with id 0, and it must still be there after the refused
    // delete.
    EXPECT_EQ(1, countRows("ZRF_LITRL", "LITRL_ID = 0"));
    // A literal can be deleted through the delimiter call, since both kinds share one table.
    EXPECT_EQ(1, mo().DeleteDelimiter("A'2"));
    EXPECT_EQ(0, countRows("ZRF_LITRL", "LITRL_NAME = ?", {"A'2"}));
}

// Only text is converted between the program's and the database's encodings: the bytes of every other
// data type are stored and read back as they are. A value the stored form cannot hold exactly (more
// than 128 bytes, a zero byte in a value stored as text, bytes a PostgreSQL text column refuses) is
// refused by name with its reason, through the class and the C interface alike, and nothing of it is
// stored. The program is ISO-8859-1; the PostgreSQL test databases hold UTF-8.
TEST_P(FMgrLiteralTest, ValuesKeepTheirBytesOrAreRefusedWithTheirReason) {
    // Shows the stored bytes as hexadecimal on either database. PostgreSQL's encode gives
    // lower-case digits and SQLite's hex gives upper-case ones, so upper() lets one expected text
    // serve both.
    const std::string storedHex = isPostgres() ? "upper(encode(convert_to(LITRL_VAL, 'UTF8'), 'hex'))" : "hex(LITRL_VAL)";
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t dataType;
        const char* stored;  // upper-case hexadecimal as stored; null: refused
        const char* reason;  // on SQLite, PostgreSQL
        const char* pgReason;
    };
    // The bytes C3 A9 are valid UTF-8, so PostgreSQL takes them, while E9 FF and C1 C2 are not and
    // are refused there only. Positions in the reasons count from 1: in "AB", zero, "CD" the zero
    // is byte 3 of 5. TEXT_LATIN has neither a stored form nor a reason because its stored bytes
    // differ by database; it is checked after the loop.
    const Case cases[] = {
        {"BIN_ASCII", "AB", 3, "4142", nullptr, nullptr},
        {"BIN_HIGH", "AB\xC3\xA9", 3, "4142C3A9", nullptr, nullptr},
        {"BIN_LATIN", "\xE9\xFF", 3, "E9FF", nullptr, "0xE9 0xFF, which are no text of the database's encoding UTF-8"},
        {"EBCDIC", "\xC1\xC2", 4, "C1C2", nullptr, "0xC1 0xC2, which are no text"},
        {"PACKED", "\x12\x3C", 6, "123C", nullptr, nullptr},
        {"TEXT_LATIN", "\xE9", 1, nullptr, nullptr, nullptr},
        {"BIN_ZERO", std::string("AB\0CD", 5), 3, nullptr, "zero byte (byte 3 of 5)", "zero byte (byte 3 of 5)"},
        {"ENDIAN", std::string("\0\0\1\0", 4), 11, nullptr, "zero byte (byte 1 of 4)", "zero byte (byte 1 of 4)"},
        {"TEXT_ZERO", std::string("\0", 1), 1, nullptr, "data type 0 holds raw bytes", "data type 0 holds raw bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null reason means that this database accepts the value, so BIN_LATIN takes the refusal
        // branch on PostgreSQL and the storing branch on SQLite.
        const char* reason = isPostgres() ? c.pgReason : c.reason;
        ZRFMgrLiteralInfo l = literalRecord(c.name, c.bytes, c.dataType);
        if (reason != nullptr) {
            EXPECT_EQ(0, mo().CreateLiteral(&l));
            EXPECT_EQ(-2607, err());
            const std::string why = ZRFMgr::GetValueRefusal(c.name);
            EXPECT_NE(std::string::npos, why.find(reason)) << why;
            EXPECT_NE(std::string::npos, why.find(c.name)) << why;
            char* message = ZRFMgrGetErrorMessage(&mo());
            ASSERT_NE(nullptr, message);
            EXPECT_NE(std::string::npos, std::string(message).find(reason)) << message;
            // The message belongs to the caller, who must release it with free. It is checked for
            // null first, because a std::string cannot be built from a null pointer.
            std::free(message);
            EXPECT_EQ(0, countRows("ZRF_LITRL", "LITRL_NAME = ?", {c.name}));
            // The C interface and an unnamed value a control carries are refused alike.
            ZRFMgrLiteralInfo again = literalRecord(c.name, c.bytes, c.dataType);
            EXPECT_EQ(0, ZRFMgrCreateLiteral(&mo(), &again));
            EXPECT_EQ(-2607, ZRFMgrGetErrorNo(&mo()));
            // This control carries the value itself and names no literal, so the refusal has no
            // name to go by and its reason is fetched with an empty one.
            ZRFMgrDefaultCntlInfo d;
            std::memset(&d, 0, sizeof d);
            d.guard = ZR_RECORD_GUARD;
            std::memcpy(d.value, c.bytes.data(), c.bytes.size());
            d.valueLen = static_cast<uint16_t>(c.bytes.size());
            d.litrlDataType = c.dataType;
            d.valueTextInd = 1;
            EXPECT_EQ(0, mo().CreateDefaultCntl(&d));
            EXPECT_EQ(-2607, err());
            EXPECT_NE(std::string::npos, ZRFMgr::GetValueRefusal("").find(reason));
            continue;
        }
        ASSERT_EQ(1, mo().CreateLiteral(&l)) << err();
        if (c.stored != nullptr) {
            EXPECT_EQ(c.stored, queryText(("SELECT " + storedHex + " FROM ZRF_LITRL WHERE LITRL_NAME = ?").c_str(),
                                          {c.name}));
            // The stored length counts the value's bytes, which holds here because none of the
            // cases with a stored form is converted.
            EXPECT_EQ(static_cast<int32_t>(c.bytes.size()), storedLength(c.name));
        }
        // Read back by name, in a walk and as a control's value: the bytes that were given.
        EXPECT_EQ(c.bytes, value(read(c.name)));
        ZRFMgrDefaultCntlInfo d;
        std::memset(&d, 0, sizeof d);
        d.guard = ZR_RECORD_GUARD;
        // This control names the literal instead of carrying a value, for example D_BIN_HIGH for
        // BIN_HIGH, so the bytes read back from it must come from the literal's row.
        std::snprintf(d.cntlName, sizeof d.cntlName, "D_%s", c.name);
        std::snprintf(d.litrlName, sizeof d.litrlName, "%s", c.name);
        ASSERT_EQ(1, mo().CreateDefaultCntl(&d)) << err();
        ZRFMgrDefaultCntlInfo back;
        std::memset(&back, 0, sizeof back);
        back.guard = ZR_RECORD_GUARD;
        std::snprintf(back.cntlName, sizeof back.cntlName, "D_%s", c.name);
        ASSERT_EQ(1, mo().GetDefaultCntl(ZRGetByName, &back)) << err();
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(back.value), back.valueLen));
    }
    // The text is the one value converted: stored in UTF-8 on PostgreSQL with its stored length.
    EXPECT_EQ(isPostgres() ? "C3A9" : "E9",
              queryText(("SELECT " + storedHex + " FROM ZRF_LITRL WHERE LITRL_NAME = 'TEXT_LATIN'").c_str()));
    std::set<std::string> walked;
    ZRFMgrLiteralInfo w = literalRecord("", "");
    for (short more = mo().GetLiteral(ZRGetFirst, &w); more == 1; more = mo().GetLiteral(ZRGetNext, &w)) {
        for (const Case& c : cases) {
            // Building a std::string makes this compare the characters; two char pointers would
            // compare addresses. Rows that are no case of this test, such as NONE, match nothing
            // and are passed over.
            if (c.name == std::string(w.literalName)) {
                EXPECT_EQ(c.bytes, value(w)) << c.name;
            }
        }
        walked.insert(w.literalName);
    }
    // Shows that the walk really reached a row with high bytes; the comparisons above would also
    // pass if it had handed out nothing.
    EXPECT_EQ(1u, walked.count("BIN_HIGH"));

    // Unnamed values are found again by their bytes: the same bytes reuse the literal.
    const int before = defaultLiterals();
    // The first round creates the literal and the second must find it by its bytes, so the count
    // grows by exactly one. No case above holds these three bytes: BIN_HIGH has 42 between 41 and
    // C3.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(0u, mo().GetOrCreateLiteralIdFromValue("", reinterpret_cast<const unsigned char*>("\x41\xC3\xA9"),
                                                         3, 3))
            << err();
    }
    EXPECT_EQ(before + 1, defaultLiterals());
}

// A value holds at most 128 bytes, as given and as stored: a text that grows past them in the
// database's encoding is refused with both lengths.
TEST_P(FMgrLiteralTest, AValueTooLongIsRefusedWithItsLengthAndTheLimit) {
    ZRFMgrLiteralInfo big = literalRecord("BIG", "", 1);
    // Only the length is raised, over an empty value, so the number alone has to bring the refusal
    // on both databases.
    big.literalLength = 129;
    EXPECT_EQ(0, mo().CreateLiteral(&big));
    EXPECT_EQ(-2607, err());
    EXPECT_NE(std::string::npos, ZRFMgr::GetValueRefusal("BIG").find("129 bytes long; a literal holds at most 128"))
        << ZRFMgr::GetValueRefusal("BIG");
    // On SQLite the byte E9 stays a single byte, so 65 of them would fit and there is nothing to
    // refuse.
    if (!isPostgres()) return;
    // Each E9 becomes the two bytes C3 A9 in UTF-8, so 65 characters take 130 bytes. As given they
    // are well under the limit, and 64 would take exactly 128, so this is the shortest such text
    // that fails only after conversion.
    ZRFMgrLiteralInfo wide = literalRecord("WIDE", std::string(65, '\xE9'), 1);
    EXPECT_EQ(0, mo().CreateLiteral(&wide));
    EXPECT_EQ(-2607, err());
    EXPECT_NE(std::string::npos, ZRFMgr::GetValueRefusal("WIDE").find("takes 130 bytes as stored in UTF-8; a literal "
                                                                       "holds at most 128"))
        << ZRFMgr::GetValueRefusal("WIDE");
    EXPECT_EQ(0, countRows("ZRF_LITRL", "LITRL_NAME = 'WIDE'"));
}
