// The rules whose arguments name a field, as operand, second operand or sibling field.
#include <string>
#include <vector>

#include "rulesargstest.h"

namespace zrrtest {
namespace {

class RulesUsingFieldTest : public RulesStoreTest {
  protected:
    std::vector<std::string> users(const char* field) {
        ZRctypArray<ZRRRule> list;
        // EXPECT rather than ASSERT, since an ASSERT may not leave a function that returns a
        // value; a failed call still gives the names listed so far.
        EXPECT_EQ(1, store().GetRulesUsingField(field, &list));
        std::vector<std::string> names;
        // GetLast is the last index, -1 for an empty list, so a field without rules runs the loop
        // zero times.
        for (int i = 0; i <= list.GetLast(); ++i) {
            const ZRRRule& key = *list.Get(i);
            EXPECT_EQ(ZR_RECORD_GUARD, static_cast<uint32_t>(key.guard));
            names.push_back(std::string(key.appName) + "/" + key.msgName + "/" + key.ruleName);
        }
        return names;
    }
    void add(const std::string& app, const std::string& msg, const std::string& rule, ZRRArgData data) {
        ZRRArg key = argKey(rule);
        // The copy stops one byte short of the array, so a name that fills it relies on argKey
        // having left the last byte zero.
        std::strncpy(key.appName, app.c_str(), sizeof key.appName - 1);
        std::strncpy(key.msgName, msg.c_str(), sizeof key.msgName - 1);
        ASSERT_EQ(1, store().AddArgument(&key, &data));
    }
};
QORV_DB_TEST_BACKENDS(RulesUsingFieldTest);

TEST_P(RulesUsingFieldTest, EveryPlaceAFieldCanStand) {
    using namespace qorv::testing;
    buildRuleSets();
    ASSERT_EQ(1, insertRule(session(), 1, 1, 1, "R1"));
    ASSERT_EQ(1, insertRule(session(), 1, 1, 2, "R2"));
    ASSERT_EQ(1, insertRule(session(), 1, 1, 3, "R3"));
    ASSERT_EQ(1, insertRule(session(), 2, 2, 1, "Q"));
    add("G", "T", "R1", argData("A", kIntEq, "", "1"));
    add("G", "T", "R2", argData("B", kF2FIntEq, "C", ""));
    add("G", "T", "R3", argData("D", kIntEq, "", "1"));
    add("G2", "T2", "Q", argData("A", kIntGt, "", "5"));
    // R3's operand is tied to the sibling field S.
    ASSERT_EQ(1, insertRulesField(session(), 500, "S"));
    ASSERT_EQ(1, insertRulesFieldInstance(session(), 500, 500, -2));
    ASSERT_EQ(1, insertRulesFieldFunc(session(), 500, 0, 26, 500));
    // Operation ids repeat between rule sets and the UPDATE names none; the expected count of 1
    // proves that just R3's operation got the function.
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 500 WHERE OPERN_ID = "
                      "(SELECT OPERN_ID FROM ZRR_ARG WHERE APP_ID = 1 AND RULE_ID = 3)"));

    EXPECT_EQ((std::vector<std::string>{"G/T/R1", "G2/T2/Q"}), users("A"));
    EXPECT_EQ(std::vector<std::string>{"G/T/R2"}, users("B"));
    // B and C belong to the same operation, so the second operand leads to R2 as well, and
    // trailing blanks in the asked name do not matter.
    EXPECT_EQ(std::vector<std::string>{"G/T/R2"}, users("C  "));
    // S is no operand of R3: it is reached through operation, function 500 and instance 500.
    EXPECT_EQ(std::vector<std::string>{"G/T/R3"}, users("S"));
    EXPECT_EQ(std::vector<std::string>{"G/T/R3"}, users("D"));
    // An unknown field is a success with an empty list, not an error.
    EXPECT_TRUE(users("NOPE").empty());

    qorv::testing::Messages messages;
    ZRctypArray<ZRRRule> list;
    // Either null pointer is refused with 0 and posts one code of its own, hence two codes below.
    EXPECT_EQ(0, store().GetRulesUsingField(nullptr, &list));
    EXPECT_EQ(0, store().GetRulesUsingField("A", nullptr));
    EXPECT_EQ((std::vector<int>{zrr::E_INVALID_ARG, zrr::E_INVALID_ARG}), messages.Codes());
}

}  // namespace
}  // namespace zrrtest
