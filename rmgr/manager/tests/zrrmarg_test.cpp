// Argument values by data type, and the argument operations over the store.
#include <cstring>
#include <string>
#include <vector>

#include "ruleparsertest.h"
#include "zrrmarg.h"

namespace {

// Rows use values just inside and just outside each limit: 64 characters pass and 65 do not, and
// 2147483647 passes for operator 2 while 2147483648 is out of range. An accepted value logs
// nothing. A refused one must report exactly one message.
TEST(ArgumentValues, EachDataTypeTakesItsOwnForm) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    struct Case {
        // An operator id stands in for the data type, because ValidateValue works out the expected
        // form from the operator. Operator 68 wants a date with a zero time part, 80 a time with a
        // zero date part, and 92 takes both.
        int32_t operId;
        std::vector<std::string> values;
        int32_t code;  // 0: accepted
    } cases[] = {
        {8, {std::string(64, 'x'), ""}, 0},
        {8, {std::string(65, 'x')}, zrr::E_VALUE_TOO_LONG},
        {2, {"-2147483648", "2147483647", "+0", "-0"}, 0},
        {2, {"-2147483649", "2147483648"}, zrr::E_INT_VALUE_RANGE},
        {2, {"+", "", " 5", "5a", "1.5"}, zrr::E_INVALID_INT_VALUE},
        {34, {"0.", ".0", "1.", "-0.5", "+1.5"}, 0},
        {34, {"123"}, zrr::E_FLOAT_NEEDS_DECIMAL},
        {34, {".", "-.", "1.2.3", "1e5", "x.1"}, zrr::E_INVALID_FLOAT_VALUE},
        {34, {"0." + std::string(32, '1'), "3000000000.5"}, zrr::E_FLOAT_VALUE_RANGE},
        {68, {"20240229000000"}, 0},
        {68, {"2024010100000", "20240101120000"}, zrr::E_INVALID_DATE_FORMAT},
        {68, {"20241301000000"}, zrr::E_INVALID_MONTH},
        {68, {"20240230000000"}, zrr::E_INVALID_DAY},
        {68, {"00000101000000"}, zrr::E_INVALID_YEAR},
        {80, {"00000000235959"}, 0},
        {80, {"20240101120000"}, zrr::E_INVALID_DATE_FORMAT},
        {80, {"00000000250000"}, zrr::E_INVALID_HOUR},
        {80, {"00000000126000"}, zrr::E_INVALID_MINUTE},
        {80, {"00000000125960"}, zrr::E_INVALID_SECOND},
        {92, {"20240229235959"}, 0},
        {92, {"2024022923595X"}, zrr::E_INVALID_SECOND},
        {1, {"", "x", std::string(64, '9')}, 0},
        {104, {"abc", std::string(64, ' ')}, 0},
        {130, {"not a number", std::string(64, 'z')}, 0},
    };
    for (const Case& c : cases) {
        for (const std::string& value : c.values) {
            SCOPED_TRACE(std::to_string(c.operId) + " '" + value + "'");
            qorv::testing::Messages messages;
            // The return value only says accepted or refused; the reason is read from the captured
            // messages.
            EXPECT_EQ(c.code == 0 ? 1 : 0, ZRRMArg::ValidateValue(c.operId, value.c_str()));
            if (c.code == 0) {
                EXPECT_TRUE(messages.Empty());
            } else {
                // Comparing the whole list also catches a second message, so checking must stop at
                // the first fault found in a value.
                EXPECT_EQ(std::vector<int>{c.code}, messages.Codes());
                // The message carries the refused text unchanged as its only parameter, even when
                // it is empty or starts with a blank.
                EXPECT_EQ(std::vector<std::string>{value}, parsertest::params(messages, c.code));
            }
        }
    }
}

class Arguments : public parsertest::RuleParserTest {
  protected:
    void SetUp() override {
        RuleParserTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the rows
        // below would still be created.
        if (IsSkipped()) return;
        makeGTR();
        makeRule(1, 1, 2, "I");
    }
    static ZRRArg key(const char* rule = "R") { return qorv::testing::argKey("G", "T", rule); }
    static ZRRArgData data(const char* field, int32_t operId, const char* value, const char* field2 = "",
                           int32_t active = 1) {
        return qorv::testing::argData(field, operId, value, field2, active);
    }
    // Each call builds a new ZRRMArg, so whatever one call leaves for the next has to be in the
    // store.
    ZRRMArg arg() { return ZRRMArg(&store()); }
};
QORV_DB_TEST_BACKENDS(Arguments);

TEST_P(Arguments, AddAndUpdateCheckTheValueBeforeTheStoreWrites) {
    const ZRRArg k = key();
    std::string before = snapshot();
    {
        qorv::testing::Messages messages;
        ZRRArgData bad = data("AMOUNT", 3, "x");
        EXPECT_EQ(0, arg().Add(&k, &bad));
        EXPECT_EQ(std::vector<int>{zrr::E_INVALID_INT_VALUE}, messages.Codes());
        // An unchanged snapshot shows that the refusal came before anything was written.
        EXPECT_EQ(before, snapshot());
    }
    ZRRArgData amount = data("AMOUNT", 3, "100");
    ASSERT_EQ(1, arg().Add(&k, &amount));
    // A single argument needs no group, so it is listed with g0. Adding the second creates group
    // 1, "1 & 2 0", and moves the first argument into it as well.
    EXPECT_EQ("", groups());
    // An integer value is kept in the whole part and the text column stays blank; for CCY below it
    // is the other way round.
    EXPECT_EQ("AMOUNT[-1] 3 val=' ' whole=100 dec=' ' g0\n", arguments());
    ZRRArgData ccy = data("CCY", 8, "USD");
    ASSERT_EQ(1, arg().Add(&k, &ccy));
    EXPECT_EQ("1 & 2 0", groups());
    EXPECT_EQ("AMOUNT[-1] 3 val=' ' whole=100 dec=' ' g1\nCCY[-1] 8 val='USD' whole=0 dec=' ' g1\n", arguments());
    EXPECT_EQ("", invariants());

    // The snapshot is taken again because the two successful adds have changed the store since the
    // first one.
    before = snapshot();
    qorv::testing::Messages messages;
    ZRRArgUpdate update = qorv::testing::guardedRecord<ZRRArgUpdate>();
    std::strcpy(update.fieldName1, "AMOUNT");
    update.operId = 4;
    std::strcpy(update.compareValue, "abc");
    update.argActive = 1;
    EXPECT_EQ(0, arg().Update(&k, &update, 1));
    EXPECT_EQ(std::vector<int>{zrr::E_INVALID_INT_VALUE}, messages.Codes());
    EXPECT_EQ(before, snapshot());
}

TEST_P(Arguments, ImportMapsOlderOperatorsAndTrimsTheValue) {
    const ZRRArg k = key("I");
    const std::string before = snapshot();
    // Operator 2 would refuse "x", as the end of this test shows, so success here means an
    // inactive argument is passed over before its value is checked.
    ZRRArgData inactive = data("A", 2, "x", "", 0);
    EXPECT_EQ(1, arg().Import(&k, &inactive));
    EXPECT_EQ(before, snapshot());

    // The new id is not a fixed distance from the old one: 0 becomes 104, but 8 becomes 106. The
    // last row is old id 67, which becomes 129.
    const struct {
        int32_t oldId;
        int32_t newId;
        const char* field2;
    } cases[] = {{8, 106, ""}, {0, 104, ""}, {1, 105, ""}, {24, 112, "B"}, {56, 118, ""}, {62 + 5, 129, "B"}};
    std::vector<int32_t> stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldId);
        ZRRArgData d = data("A", c.oldId, "AB  ", c.field2);
        ASSERT_EQ(1, arg().Import(&k, &d));
        // Import changes the caller's record in place, both the operator id and the trimmed value.
        EXPECT_EQ(c.newId, int32_t{d.operId});
        EXPECT_STREQ("AB", d.compareValue);
        // The highest sequence number picks out the row just imported, so this query has to run
        // before the next import.
        stored.push_back(queryInt("SELECT O.OPER_ID FROM ZRR_ARG A JOIN ZRR_OPERATION O ON O.APP_ID = A.APP_ID AND "
                                  "O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID WHERE A.RULE_ID = 2 AND "
                                  "A.SEQ_NUM = (SELECT MAX(SEQ_NUM) FROM ZRR_ARG WHERE RULE_ID = 2)"));
    }
    EXPECT_EQ(std::vector<int32_t>({106, 104, 105, 112, 118, 129}), stored);
    EXPECT_EQ("", invariants());

    qorv::testing::Messages messages;
    ZRRArgData bad = data("A", 2, "x");
    EXPECT_EQ(0, arg().Import(&k, &bad));
    EXPECT_EQ(std::vector<int>{zrr::E_INVALID_INT_VALUE}, messages.Codes());
}

TEST_P(Arguments, FieldNamesAreCheckedThenPassedToTheStore) {
    {
        // The inner scope ends this capture, so the three codes do not mix with those captured at
        // the end of the test.
        qorv::testing::Messages messages;
        EXPECT_EQ(0, arg().UpdateFieldName(nullptr, "X"));
        EXPECT_EQ(0, arg().UpdateFieldName("X", nullptr));
        EXPECT_EQ(0, arg().CanDeleteField(nullptr));
        EXPECT_EQ(std::vector<int>({zrr::E_INVALID_FIELD_NAME, zrr::E_INVALID_FIELD_NAME, zrr::E_INVALID_FIELD_NAME}),
                  messages.Codes());
    }
    ASSERT_EQ(1, parse("AMOUNT INT> 1"));
    EXPECT_EQ(0, arg().CanDeleteField("AMOUNT"));
    EXPECT_EQ(1, arg().CanDeleteField("NOPE"));
    EXPECT_EQ(1, arg().UpdateFieldName("AMOUNT", "SUM"));
    // SUM is now refused for deletion just as AMOUNT was, which shows that the rename reached the
    // stored argument.
    EXPECT_EQ(0, arg().CanDeleteField("SUM"));
    // Empty names go on to the store, which refuses them.
    qorv::testing::Messages messages;
    EXPECT_EQ(0, arg().UpdateFieldName("", "X"));
    EXPECT_EQ(std::vector<int>{zrr::E_INVALID_ARG}, messages.Codes());
}

}  // namespace
