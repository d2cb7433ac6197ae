// The one operator and function table: the seed's operator catalogue and the engine's own tables
// say the same for every id.
#include <memory>
#include <string>

#include "rulestables.h"
#include "testing/dbfixture.h"
#include "zrcommon/zrrulesops.h"

namespace {

// Checks, for each operator id from 0 up to kOperatorCount, that the ZRR_OPERATOR rows of the test
// database, the zrrules functions and the engine's own tables agree. The first test runs against a
// database on each configured backend; the second needs none and compares the engine's operator
// and function entries with zrrules. A new operator therefore has to be entered in all three
// places under the same id.
class OperatorTable : public qorv::testing::DbTest {};
QORV_DB_TEST_BACKENDS(OperatorTable);

TEST_P(OperatorTable, EqualsTheSeedsCatalogue) {
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    // Asserted, because the loop below reads one row for each id and would run past a shorter
    // result.
    ASSERT_EQ(zrrules::kOperatorCount,
              st->execute("SELECT OPER_ID, OPER_SYMBOL, OPER_TYPE, SUPPORTED FROM ZRR_OPERATOR ORDER BY OPER_ID"));
    int supported = 0;
    for (int32_t id = 0; id < zrrules::kOperatorCount; ++id) {
        SCOPED_TRACE(id);
        ASSERT_EQ(id, st->column(id, 0).asInt());
        // Trailing blanks are cut so that a padded column value still equals the keyword.
        std::string symbol(st->column(id, 1).view());
        while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
        EXPECT_EQ(symbol, zrrules::OperatorKeyword(id));
        EXPECT_EQ(st->column(id, 2).asInt(), zrrules::OperatorTypeGroup(id));
        EXPECT_EQ(st->column(id, 3).asInt() != 0, zrrules::IsOperatorSupported(id));
        supported += zrrules::IsOperatorSupported(id) ? 1 : 0;
    }
    EXPECT_EQ(112, supported);
}

TEST(OperatorTableOfTheEngine, GivesTheSameTypesAndClasses) {
    for (int32_t id = 0; id < zrrules::kOperatorCount; ++id) {
        SCOPED_TRACE(id);
        const RulesOperatorEntry* entry = RulesOperatorAt(id);
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(zrrules::OperatorKeyword(id), entry->name);
        EXPECT_EQ(zrrules::OperatorDataType(id), entry->dataType);
        EXPECT_EQ(zrrules::OperatorComparison(id), entry->kind);
    }
    for (int32_t id = 0; id < zrrules::kFunctionCount; ++id) {
        SCOPED_TRACE(id);
        const RulesFunctionEntry* entry = RulesFunctionAt(id);
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(zrrules::FunctionName(id), entry->name);
        EXPECT_EQ(zrrules::FunctionClass(id), entry->kind);
        EXPECT_EQ(zrrules::FunctionDataType(id), entry->dataType);
    }
    // An id one past the end gives null, 0 and -1, not a neighbour's entry.
    EXPECT_EQ(nullptr, RulesOperatorAt(zrrules::kOperatorCount));
    EXPECT_EQ(0, zrrules::OperatorValueType(zrrules::kOperatorCount));
    EXPECT_EQ(-1, zrrules::FunctionClass(zrrules::kFunctionCount));
}

}  // namespace
