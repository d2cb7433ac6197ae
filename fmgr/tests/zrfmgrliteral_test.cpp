// Literals and delimiters: value text, default names, reads of stored rows and the by-value lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fmgrkit.h"
#include "testing/formatfixtures.h"

using fmgrkit::delimiterRecord;
using fmgrkit::literalRecord;
using fmgrkit::value;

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
        EXPECT_EQ(1, mo().GetLiteral(ZRGetByName, &l)) << name;
        return l;
    }
    int defaultLiterals() { return countRows("ZRF_LITRL", "LITRL_NAME LIKE 'ZRDef%'"); }
};
QORV_DB_TEST_BACKENDS(FMgrLiteralTest);

TEST_P(FMgrLiteralTest, AnUnnamedLiteralGetsTheDefaultNameOfItsId) {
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
    const std::string sixteen = "0123456789ABCDE\xff";
    ZRFMgrDelimiterInfo wide = delimiterRecord("  WIDE  ", sixteen);
    ASSERT_EQ(1, mo().CreateDelimiter(&wide));
    EXPECT_STREQ("WIDE", wide.delimiterName);
    ZRFMgrDelimiterInfo pipe = delimiterRecord("PIPE", "|", 1);
    ASSERT_EQ(1, mo().CreateDelimiter(&pipe));

    ZRFMgrDelimiterInfo d = delimiterRecord("", "junk");
    ASSERT_EQ(1, mo().GetDelimiter("WIDE", &d));
    EXPECT_EQ(16, +d.delimiterLength);
    EXPECT_EQ(0, +d.dataType);
    EXPECT_EQ(sixteen, std::string(reinterpret_cast<char*>(d.delimiterValue), +d.delimiterLength));
    EXPECT_EQ(0, d.delimiterValue[16]);
    ASSERT_EQ(1, mo().GetDelimiter("PIPE", &d));
    EXPECT_EQ(1, +d.delimiterLength);
    EXPECT_EQ(1, +d.dataType);
    EXPECT_STREQ("|", reinterpret_cast<char*>(d.delimiterValue));

    ZRFMgrDelimiterInfo seventeen = delimiterRecord("X", "");
    seventeen.delimiterLength = 17;
    ZRFMgrLiteralInfo big = literalRecord("Y", "");
    big.literalLength = 129;
    ZRFMgrLiteralInfo unterminated = literalRecord("Z", std::string(128, 'z'), 30);
    const std::string before = dump();
    uint64_t statements = statementsDuring([&] {
        EXPECT_EQ(0, mo().CreateDelimiter(&seventeen));
        EXPECT_EQ(-2607, err());
        EXPECT_EQ(0, mo().CreateLiteral(&big));
        EXPECT_EQ(-2607, err());
        EXPECT_EQ(0, mo().CreateLiteral(&unterminated));
        EXPECT_EQ(-2607, err());
    });
    EXPECT_EQ(0u, statements);
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrLiteralTest, WalksStartWithTheReservedLiteral) {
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
    const Case cases[] = {
        {"TOO_LONG", 200, "aa", 0},
        {"NOT_HEX", 1, "zz", 0},
        {"SHORT_HEX", 3, "0a", 0},
        {"SHORT_TEXT", 5, "ab", 1},
        {"NEGATIVE", -1, "00", 0},
    };
    int32_t id = 500;
    for (const Case& c : cases) {
        ASSERT_EQ(1, Row("ZRF_LITRL")
                         .set("LITRL_ID", id++)
                         .set("LITRL_NAME", c.name)
                         .set("LITRL_LEN", c.length)
                         .set("LITRL_VAL", c.stored)
                         .set("DATA_TYPE_ID", c.dataType)
                         .insert(session()));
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
    for (int i = 0; i < 20; ++i) hex += "77";  // "w"
    ASSERT_EQ(1, qorv::testing::insertLiteralRow(session(), id, 0, 20, hex));
    const std::string twenty = queryText("SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?", {id});
    EXPECT_EQ(std::string(20, 'w'), value(read(twenty)));
}

TEST_P(FMgrLiteralTest, AWalkHandsOutAnUnfitRowEmptyAndGoesOn) {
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
    for (short more = mo().GetFirstDelimiter(&d); more == 1; more = mo().GetNextDelimiter(&d)) {
        names.push_back(d.delimiterName);
        if (std::string(d.delimiterName) == "TWENTY") {
            sawTwenty = true;
            EXPECT_EQ(-2607, err());
            EXPECT_EQ(0, +d.delimiterLength);
            EXPECT_EQ(0, +d.dataType);
            EXPECT_EQ(0, d.delimiterValue[0]);
        } else {
            EXPECT_EQ(0, err()) << d.delimiterName;
        }
    }
    EXPECT_TRUE(sawTwenty);
    EXPECT_EQ(3u, names.size());
    EXPECT_EQ("AFTER", names.back());
}

TEST_P(FMgrLiteralTest, GetOrCreateFindsDefaultLiteralsByValue) {
    const unsigned char bytes[] = {1, 2, 3};
    const uint32_t first = mo().GetOrCreateLiteralIdFromValue("", bytes, 3, 0);
    ASSERT_NE(0u, first);
    EXPECT_EQ(0, err());
    const int made = defaultLiterals();
    EXPECT_EQ(first, mo().GetOrCreateLiteralIdFromValue("", bytes, 3, 0));
    EXPECT_EQ(made, defaultLiterals());

    const unsigned char its[] = "It's";
    const uint32_t text = mo().GetOrCreateLiteralIdFromValue("", its, 4, 30);
    ASSERT_NE(0u, text);
    EXPECT_EQ(text, mo().GetOrCreateLiteralIdFromValue("", its, 4, 30));
    EXPECT_EQ(made + 1, defaultLiterals());
    EXPECT_EQ("It's", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_ID = ?", {text}));

    const uint32_t named = mo().GetOrCreateLiteralIdFromValue("NEW_ONE", bytes, 3, 0);
    EXPECT_NE(0u, named);
    EXPECT_EQ(named, mo().GetLiteralId("NEW_ONE"));
    EXPECT_EQ(named, mo().GetOrCreateLiteralIdFromValue("NEW_ONE", bytes, 3, 0));

    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("NONE", bytes, 3, 0));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("", bytes, 0, 0));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0u, mo().GetOrCreateLiteralIdFromValue("NOT_THERE", bytes, 0, 0));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrLiteralTest, OnlyTheExactDefaultPrefixCounts) {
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
    ZRFMgrLiteralInfo again = literalRecord("A", "3");
    EXPECT_EQ(0, mo().CreateLiteral(&again));
    EXPECT_EQ(-2604, err());
    const std::string before = dump();
    ZRFMgrLiteralInfo onto = literalRecord("B", "4");
    EXPECT_EQ(0, mo().UpdateLiteral("A", &onto));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(before, dump());

    ZRFMgrLiteralInfo renamed = literalRecord("A'2", "can't", 30);
    ASSERT_EQ(1, mo().UpdateLiteral("A", &renamed));
    EXPECT_EQ("can't", value(read("A'2")));

    EXPECT_EQ(0, mo().DeleteLiteral("NONE"));
    EXPECT_EQ(1, countRows("ZRF_LITRL", "LITRL_ID = 0"));
    EXPECT_EQ(1, mo().DeleteDelimiter("A'2"));
    EXPECT_EQ(0, countRows("ZRF_LITRL", "LITRL_NAME = ?", {"A'2"}));
}
