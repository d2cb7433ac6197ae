#pragma once
// Arguments of rule "R" of group "G" and message type "T": record builders, the rows that the
// argument reads start from, and the tables an argument write may touch.
#include <string>
#include <vector>

#include "rulesstoretest.h"

namespace zrrtest {

// Operator ids used by the checks.
inline constexpr int32_t kIntEq = 2, kIntGt = 3, kIntLt = 4, kStringEq = 8, kF2FIntEq = 18, kF2FIntGt = 19,
                         kFloatEq = 34, kCSStringTrimEq = 118;

inline ZRRArg argKey(const std::string& rule = "R") {
    ZRRArg key = guarded<ZRRArg>();
    std::strncpy(key.appName, "G", sizeof key.appName - 1);
    std::strncpy(key.msgName, "T", sizeof key.msgName - 1);
    std::strncpy(key.ruleName, rule.c_str(), sizeof key.ruleName - 1);
    return key;
}

template <class Record>
Record argRecord(const std::string& field1, int32_t operId, const std::string& field2, const std::string& value,
                 int32_t active = 1) {
    Record record = guarded<Record>();
    std::strncpy(record.fieldName1, field1.c_str(), sizeof record.fieldName1 - 1);
    record.operId = operId;
    record.operType = -99;
    std::strncpy(record.fieldName2, field2.c_str(), sizeof record.fieldName2 - 1);
    std::strncpy(record.compareValue, value.c_str(), sizeof record.compareValue - 1);
    record.argActive = active;
    return record;
}

inline ZRRArgData argData(const std::string& field1, int32_t operId, const std::string& field2,
                          const std::string& value, int32_t active = 1) {
    return argRecord<ZRRArgData>(field1, operId, field2, value, active);
}

inline ZRRArgUpdate argUpdate(const std::string& field1, int32_t operId, const std::string& field2,
                              const std::string& value, int32_t active = 1) {
    return argRecord<ZRRArgUpdate>(field1, operId, field2, value, active);
}

// The tables a refused argument write must leave as they were.
inline const std::vector<std::string> kArgumentTables = {"ZRR_ARG",      "ZRR_BOOLEAN",  "ZRR_OPERATION",
                                                         "ZRR_FLD",      "ZRR_FLD_INST", "ZRR_FLD_FUNC",
                                                         "ZRR_RULE",     "ZRR_RULESET_CNTR"};

class RulesArgsTest : public RulesStoreTest {
  protected:
    // GT with rule "R" (1, 1, 1) made through the store.
    void SetUp() override {
        RulesStoreTest::SetUp();
        if (IsSkipped()) return;
        buildGT();
        ASSERT_EQ(1, addRule("R"));
    }

    int16_t addRule(const std::string& name) {
        ZRRRule key = ruleKey("G", "T", name);
        ZRRRuleData data = ruleData();
        return store().AddRule(&key, &data);
    }
    int16_t add(const std::string& field1, int32_t operId, const std::string& field2, const std::string& value,
                const std::string& rule = "R") {
        ZRRArg key = argKey(rule);
        ZRRArgData data = argData(field1, operId, field2, value);
        return store().AddArgument(&key, &data);
    }
    std::string snapshot() { return qorv::testing::dumpTables(session(), kArgumentTables); }

    // Fields Amount (1) and Item (2), their instances and field functions, and eleven arguments of R
    // over them, each with its own operation "INT> 10".
    void buildArgs() {
        using namespace qorv::testing;
        ZRSesDBBase& s = session();
        ASSERT_EQ(1, insertRulesField(s, 1, "Amount"));
        ASSERT_EQ(1, insertRulesField(s, 2, "Item"));
        const int32_t instances[][3] = {{1, 1, 3}, {2, 1, -2}, {3, 1, -1}, {4, 1, 2}, {5, 2, -2}, {6, 1, -3}};
        for (const auto& [id, field, instance] : instances) ASSERT_EQ(1, insertRulesFieldInstance(s, id, field, instance));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 1, 0, 10, 2));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 2, kStringEq, 26, 5, "abc"));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 3, kIntGt, 26, 5, "5"));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 4, 0, 10, 5));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 5, 0, 25, 3, " ", "1,3  "));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 6, 0, 19, 5));
        ASSERT_LE(0, exec("UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = 0 WHERE COMPARE_VAL = ' ' AND FLD_FUNC_ID > 0"));
        const int32_t operands[][2] = {{1, 0}, {2, 0}, {2, 1}, {3, 2}, {3, 3}, {3, 4},
                                       {3, 5}, {4, 5}, {2, 5}, {3, 6}, {6, 0}};
        int32_t k = 0;
        for (const auto& [instance, function] : operands) addBuiltArgument(++k, instance, function);
    }
    // Argument k of R over operation k: operand 1 as given, "INT>", the value 10.
    void addBuiltArgument(int32_t k, int32_t fldInstId, int32_t fldFuncId) {
        using namespace qorv::testing;
        ASSERT_EQ(1, insertRulesOperation(session(), 1, 1, k, kIntGt, fldInstId));
        ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = ? WHERE OPERN_ID = ?", {fldFuncId, k}));
        ASSERT_EQ(1, insertRulesArg(session(), 1, 1, 1, k, k));
        ASSERT_EQ(1, exec("UPDATE ZRR_ARG SET WHOLE_NUM_PART = 10 WHERE SEQ_NUM = ?", {k}));
    }
};

}  // namespace zrrtest
