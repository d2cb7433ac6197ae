// The operation container: the master array, the argument rows and the per-locale arrays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rulestestsupport.h"
#include "utik21/i18n.h"
#include "xrengine/rules_opcontainer.h"

using namespace rulestest;

namespace {

// Each test loads an OperationContainer the way the rules loader does: operations go into a master
// array by id and argument rows into a cache under their operation's id. Only a request for a
// locale joins the two, building a separate operation array whose arguments point at the rules of
// the rule array passed in. That array is kept for the next request for the same locale, and clear
// drops the master operations, the rows and the locale arrays together. The code set has to be set
// before a locale is requested, which the Container fixture does. The last tests follow a copied
// container, which shares rows and built values with its origin but has its own operations.
int AddOperation(OperationContainer& container, int id, const char* field, int operatorId) {
    std::string name = field;
    // The container takes the name as a writable char pointer and an operation trims it in place,
    // so a local string is passed instead of the literal.
    return container.AddOperationToCache(id, name.data(), operatorId, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                                         -1, 0, nullptr, 0, nullptr, nullptr);
}

struct Container {
    Container() {
        // Must run before any locale request: without a code set GetOperationArrayForLocale
        // returns null, as FailuresKeepNothing shows.
        container.SetMetaDataEncoding(*QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1"));
        AddRules(rules, {1, 2});
    }
    OperationContainer container;
    RuleArray rules{1, true};
};

TEST(OperationContainerMaster, SizingAndStoringById) {
    OperationContainer container;
    // The return value tells growth from no change: 2 when the array was enlarged, 1 when it
    // already had room. The capacity lands two above the size asked for, so 2 gives 4 and, further
    // down, id 7 gives 9.
    EXPECT_EQ(container.SetOperationArraySize(2), 2);
    EXPECT_EQ(container.GetMasterArray().Capacity(), 4);
    EXPECT_EQ(container.SetOperationArraySize(3), 1);
    ASSERT_EQ(AddOperation(container, 3, "A", 8), 1);
    // Id 3 is the last slot of a capacity of 4 (slots 0 to 3), so storing it does not grow the
    // array; id 7 does.
    EXPECT_EQ(container.GetMasterArray().Capacity(), 4);
    ASSERT_EQ(AddOperation(container, 7, "B", 8), 1);
    EXPECT_EQ(container.GetMasterArray().Capacity(), 9);
    EXPECT_STREQ(container.GetMasterArray().At(3)->GetFieldName(), "A");
    EXPECT_STREQ(container.GetMasterArray().At(7)->GetFieldName(), "B");

    // A second operation at an id replaces the first.
    ASSERT_EQ(AddOperation(container, 3, "C", 8), 1);
    EXPECT_STREQ(container.GetMasterArray().At(3)->GetFieldName(), "C");
    // Three adds succeeded but only slots 3 and 7 are filled, so the count follows occupied slots
    // and not calls.
    EXPECT_EQ(container.GetMasterArray().Count(), 2);

    CodeCapture capture;
    EXPECT_EQ(container.SetOperationArraySize(-1), 0);
    EXPECT_TRUE(capture.Has(-2023));
    // An oversized request is refused like a negative one, with 0; only the negative size has its
    // code checked here.
    EXPECT_EQ(container.SetOperationArraySize(1 << 30), 0);
}

TEST(OperationContainerMaster, OperationsThatCannotBeBuiltOrStoredAreRefused) {
    struct Case {
        const char* name;
        int id;
        int operatorId;
        const char* field;
        // 0 means that no particular code is checked for the row; the refusal itself is still
        // checked.
        int code;
    } cases[] = {
        {"operator_outside_the_table", 1, 200, "A", -2057},
        {"blank_field", 1, 8, "   ", -2062},
        {"negative_id", -1, 8, "A", -2057},
        {"id_beyond_the_array", 1 << 24, 8, "A", 0},
    };
    for (const Case& c : cases) {
        // A new container for each case, so the count of 0 belongs to that case alone.
        OperationContainer container;
        CodeCapture capture;
        EXPECT_EQ(AddOperation(container, c.id, c.field, c.operatorId), 0) << c.name;
        EXPECT_EQ(container.GetMasterArray().Count(), 0) << c.name;
        if (c.code) {
            EXPECT_TRUE(capture.Has(c.code)) << c.name;
        }
    }
}

TEST(OperationContainerArguments, RowsAreCachedInArrivalOrderPerOperation) {
    Container c;
    c.container.SetOperationArraySize(3);
    char value[] = "ABC";
    char empty[] = "";
    char decimal[] = "25";
    // The arguments are rule id, operation id, text, whole part, decimal part and sequence. The
    // cache key is the second one, the operation id.
    EXPECT_EQ(c.container.AddArgDataContainerToCache(2, 3, value, 7, empty, 1), 1);
    EXPECT_EQ(c.container.AddArgDataContainerToCache(1, 3, nullptr, -4, decimal, 0), 1);
    EXPECT_EQ(c.container.AddArgDataContainerToCache(1, 1, value, 0, nullptr, 0), 1);
    const auto& cache = c.container.GetArgumentCache();
    ASSERT_EQ(cache.size(), 3u);
    // Rule 2 with sequence 1 arrived before rule 1 with sequence 0 and must still come first, so
    // neither rule id nor sequence sorts the rows of one operation.
    auto [first, last] = cache.equal_range(3);
    ASSERT_EQ(std::distance(first, last), 2);
    const ArgDataContainer& a = *first->second;
    EXPECT_STREQ(a.value, "ABC");
    EXPECT_EQ(a.valueLength, 3);
    // An empty decimal text is stored as null with length 0, so readers of a row have to expect a
    // null pointer here.
    EXPECT_EQ(a.decimalPart, nullptr);
    EXPECT_EQ(a.decimalPartLength, 0);
    EXPECT_EQ(a.wholePart, 7);
    EXPECT_EQ(a.ruleId, 2);
    EXPECT_EQ(a.sequence, 1);
    const ArgDataContainer& b = *std::next(first)->second;
    EXPECT_EQ(b.value, nullptr);
    EXPECT_STREQ(b.decimalPart, "25");
    EXPECT_EQ(b.wholePart, -4);

    CodeCapture capture;
    // Read from the container because the capacity is larger than the size of 3 asked for; a row
    // for an id just above 3 could still be accepted.
    const int capacity = c.container.GetMasterArray().Capacity();
    EXPECT_EQ(c.container.AddArgDataContainerToCache(1, capacity + 1, value, 0, nullptr, 0), 0);
    EXPECT_EQ(c.container.AddArgDataContainerToCache(1, -1, value, 0, nullptr, 0), 0);
    EXPECT_TRUE(capture.Has(-2027));
    // cache is a reference to the live container, so this sees that neither refused row was added.
    EXPECT_EQ(cache.size(), 3u);
}

TEST(OperationContainerLocales, ArraysAreBuiltPerLocaleOnceAndWithoutUnusedOperations) {
    Container c;
    ASSERT_EQ(AddOperation(c.container, 1, "AMOUNT", 3), 1);
    ASSERT_EQ(AddOperation(c.container, 2, "CCY", 8), 1);
    char hundred[] = "100";
    char blank[] = " ";
    ASSERT_EQ(c.container.AddArgDataContainerToCache(1, 1, hundred, 100, blank, 0), 1);

    OperationArray* english = c.container.GetOperationArrayForLocale("en_US", c.rules, 0);
    ASSERT_NE(english, nullptr);
    // Operation 2 has no argument row: left out of the locale array, kept in the master.
    EXPECT_EQ(english->Count(), 1);
    ASSERT_NE(english->At(1), nullptr);
    EXPECT_EQ(english->At(2), nullptr);
    // The locale array holds its own operation objects. Arguments are added to those, which is why
    // the master's operation still has none below.
    EXPECT_NE(english->At(1), c.container.GetMasterArray().At(1));
    EXPECT_EQ(english->At(1)->GetArgumentCount(), 1);
    EXPECT_EQ(c.container.GetMasterArray().Count(), 2);
    EXPECT_EQ(c.container.GetMasterArray().At(1)->GetArgumentCount(), 0);

    OperationArray* french = c.container.GetOperationArrayForLocale("fr_FR", c.rules, 0);
    ASSERT_NE(french, nullptr);
    EXPECT_NE(french, english);
    // A repeated request returns the same pointer, even after another locale was built in between,
    // and adds no entry to the map.
    EXPECT_EQ(c.container.GetOperationArrayForLocale("en_US", c.rules, 0), english);
    EXPECT_EQ(c.container.GetLocaleArrays().size(), 2u);

    // The array evaluates: AMOUNT 150 scores rule 1.
    FakeFieldSource source;
    source.Add("AMOUNT", 150);
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    CScoreBoard board;
    // Operator 3 is INT>, so 150 > 100 holds and the one argument scores its rule. The 1 returned
    // means that the evaluation succeeded, not that something hit.
    ASSERT_EQ(english->At(1)->eval(board, fields, 1), 1);
    EXPECT_EQ(HitRuleIds(board), std::vector<int>{1});

    // After clear the next request builds from the new master.
    c.container.clear();
    EXPECT_TRUE(c.container.GetLocaleArrays().empty());
    EXPECT_TRUE(c.container.GetArgumentCache().empty());
    EXPECT_EQ(c.container.GetMasterArray().Count(), 0);
    ASSERT_EQ(AddOperation(c.container, 2, "CCY", 8), 1);
    char usd[] = "USD";
    ASSERT_EQ(c.container.AddArgDataContainerToCache(2, 2, usd, 0, blank, 0), 1);
    OperationArray* rebuilt = c.container.GetOperationArrayForLocale("en_US", c.rules, 0);
    ASSERT_NE(rebuilt, nullptr);
    // Operation 1 was in the en_US array before clear; its absence shows that the array was built
    // anew and not taken from the earlier request.
    EXPECT_EQ(rebuilt->At(1), nullptr);
    ASSERT_NE(rebuilt->At(2), nullptr);
}

TEST(OperationContainerLocales, FailuresKeepNothing) {
    {
        OperationContainer bare;  // no code set
        RuleArray rules(1, true);
        ASSERT_EQ(AddOperation(bare, 1, "A", 8), 1);
        CodeCapture capture;
        EXPECT_EQ(bare.GetOperationArrayForLocale("en_US", rules, 0), nullptr);
        EXPECT_TRUE(capture.Has(-2067));
        // A failed build leaves no entry behind, so a later request for the locale does not find a
        // half-built array.
        EXPECT_TRUE(bare.GetLocaleArrays().empty());
    }
    {
        Container c;
        ASSERT_EQ(AddOperation(c.container, 1, "A", 8), 1);
        CodeCapture capture;
        EXPECT_EQ(c.container.GetOperationArrayForLocale("xx_QQ", c.rules, 0), nullptr);
        EXPECT_EQ(c.container.GetOperationArrayForLocale("", c.rules, 0), nullptr);
        // One capture spans both refused requests, so this holds as soon as either of them reports
        // the code.
        EXPECT_TRUE(capture.Has(-2066));
        EXPECT_TRUE(c.container.GetLocaleArrays().empty());
    }
    {
        // A date argument that is no date is refused by its operation; the whole array goes.
        Container c;
        // Operation 1 and its row are valid, so the null result below can only come from operation
        // 2.
        ASSERT_EQ(AddOperation(c.container, 1, "A", 8), 1);
        ASSERT_EQ(AddOperation(c.container, 2, "D", 68), 1);
        char text[] = "abc";
        char notADate[] = "not a date";
        ASSERT_EQ(c.container.AddArgDataContainerToCache(1, 1, text, 0, nullptr, 0), 1);
        // The row is accepted although its text is no date: the cache stores text as it comes, and
        // it is read as a date only when a locale array is built.
        ASSERT_EQ(c.container.AddArgDataContainerToCache(1, 2, notADate, 0, nullptr, 0), 1);
        CodeCapture capture;
        EXPECT_EQ(c.container.GetOperationArrayForLocale("en_US", c.rules, 0), nullptr);
        EXPECT_TRUE(capture.Has(-2033));
        EXPECT_TRUE(c.container.GetLocaleArrays().empty());
    }
}

TEST(OperationContainerCopy, ACopyHasItsOwnOperationsAndLocaleArraysAndSharesTheRows) {
    Container c;
    ASSERT_EQ(AddOperation(c.container, 1, "AMOUNT", 3), 1);
    char hundred[] = "100";
    ASSERT_EQ(c.container.AddArgDataContainerToCache(1, 1, hundred, 100, nullptr, 0), 1);
    ASSERT_NE(c.container.GetOperationArrayForLocale("en_US", c.rules, 0), nullptr);

    OperationContainer copy(c.container);
    // Locale arrays are not copied, since their arguments point at the rules of the original's
    // rule array. The copy builds its own on request.
    EXPECT_TRUE(copy.GetLocaleArrays().empty());
    EXPECT_EQ(copy.GetCodeSet(), c.container.GetCodeSet());
    EXPECT_NE(copy.GetMasterArray().At(1), c.container.GetMasterArray().At(1));
    ASSERT_EQ(copy.GetArgumentCache().size(), 1u);
    // Both caches lead to the same row object, so a row must not be changed once it is cached.
    EXPECT_EQ(copy.GetArgumentCache().begin()->second, c.container.GetArgumentCache().begin()->second);
    // The rows outlive the original's, and its next load does not reach the copy.
    c.container.clear();
    EXPECT_TRUE(c.container.GetArgumentCache().empty());
    ASSERT_EQ(AddOperation(c.container, 1, "AMOUNT", 3), 1);
    char other[] = "7";
    // The original now holds a row for rule 2 with text 7, while the copy must go on seeing the
    // row for rule 1 with text 100.
    ASSERT_EQ(c.container.AddArgDataContainerToCache(2, 1, other, 7, nullptr, 0), 1);
    ASSERT_EQ(copy.GetArgumentCache().size(), 1u);
    EXPECT_STREQ(copy.GetArgumentCache().begin()->second->value, "100");

    RuleArray copiedRules(1, true);
    AddRules(copiedRules, {1, 2});
    OperationArray* own = copy.GetOperationArrayForLocale("en_US", copiedRules, 0);
    ASSERT_NE(own, nullptr);
    // Its arguments score the copy's rules.
    const Argument* argument = own->At(1)->GetArgumentList().At(0);
    ASSERT_EQ(argument->GetRuleCount(), 1);
    // A row carries only a rule id. The pointer is looked up in the rule array given with the
    // request, so it must be the copy's rule 1.
    EXPECT_EQ(argument->GetRule(0), copiedRules.At(1));
}

}  // namespace

namespace {

// Returns one inner list per argument, in the list's sorted order, so merged rows show as {{1, 2}}
// and separate ones as {{2}, {1}}. The slot must hold an operation, because At gives null for an
// empty one.
std::vector<std::vector<int>> RuleIdsByArgument(const OperationArray& array, int slot) {
    std::vector<std::vector<int>> ids;
    const ArgumentList& list = array.At(slot)->GetArgumentList();
    for (int i = 0; i < list.Count(); ++i) {
        ids.emplace_back();
        for (int r = 0; r < list.At(i)->GetRuleCount(); ++r) ids.back().push_back(list.At(i)->GetRule(r)->getRuleId());
    }
    return ids;
}

// Copies take the values a locale's arguments were built with from whichever container built that
// locale first, each locale its own, and keep them when that container is gone.
TEST(OperationContainerCopy, EachLocaleOfACopyReadsTheValuesBuiltForThatLocale) {
    // Held by pointer so that the test can destroy the master and the copy at chosen moments.
    auto master = std::make_unique<Container>();
    ASSERT_EQ(AddOperation(master->container, 1, "NAME", 8), 1);  // STRING=, case folded by the locale
    char upper[] = "I";
    char lower[] = "i";
    ASSERT_EQ(master->container.AddArgDataContainerToCache(1, 1, upper, 0, nullptr, 0), 1);
    ASSERT_EQ(master->container.AddArgDataContainerToCache(2, 1, lower, 0, nullptr, 0), 1);
    OperationArray* masterUs = master->container.GetOperationArrayForLocale("en_US", master->rules, 0);
    ASSERT_NE(masterUs, nullptr);
    // Folded alike in en_US, apart in tr_TR (dotless and dotted i).
    ASSERT_EQ(RuleIdsByArgument(*masterUs, 1), (std::vector<std::vector<int>>{{1, 2}}));

    auto copy = std::make_unique<OperationContainer>(master->container);
    RuleArray copiedRules(1, true);
    AddRules(copiedRules, {1, 2});
    // tr_TR first in the copy: the master takes it from the copy.
    OperationArray* copyTr = copy->GetOperationArrayForLocale("tr_TR", copiedRules, 0);
    OperationArray* copyUs = copy->GetOperationArrayForLocale("en_US", copiedRules, 0);
    ASSERT_NE(copyTr, nullptr);
    ASSERT_NE(copyUs, nullptr);
    // The master has not built tr_TR yet, so this request takes over the values that the copy has
    // just built.
    OperationArray* masterTr = master->container.GetOperationArrayForLocale("tr_TR", master->rules, 0);
    ASSERT_NE(masterTr, nullptr);

    const std::vector<std::vector<int>> apart{{2}, {1}};  // "i" before "I"
    EXPECT_EQ(RuleIdsByArgument(*copyUs, 1), (std::vector<std::vector<int>>{{1, 2}}));
    EXPECT_EQ(RuleIdsByArgument(*copyTr, 1), apart);
    EXPECT_EQ(RuleIdsByArgument(*masterTr, 1), apart);
    struct Case {
        const char* locale;
        OperationArray* mine;
        OperationArray* masters;
    };
    for (const Case& c : {Case{"en_US", copyUs, masterUs}, Case{"tr_TR", copyTr, masterTr}}) {
        const ArgumentList& own = c.mine->At(1)->GetArgumentList();
        ASSERT_EQ(own.Count(), c.masters->At(1)->GetArgumentList().Count()) << c.locale;
        for (int i = 0; i < own.Count(); ++i) {
            const Argument* argument = own.At(i);
            // The pointers are compared, not the texts: the arguments are separate objects but
            // refer to one shared value.
            EXPECT_EQ(own.At(i)->GetValue(), c.masters->At(1)->GetArgumentList().At(i)->GetValue()) << c.locale;
            EXPECT_EQ(own.At(i)->GetValue()->getLocale(), QORV::UTIK::I18NLocale::GetContext(c.locale)) << c.locale;
            // The copy's own rules, the master's its own.
            EXPECT_EQ(argument->GetRule(0), copiedRules.At(argument->GetRule(0)->getRuleId())) << c.locale;
            EXPECT_NE(argument->GetRule(0), c.masters->At(1)->GetArgumentList().At(i)->GetRule(0)) << c.locale;
        }
    }

    // The values outlive the container that built them.
    copy.reset();
    // This value was built by the copy that has just been destroyed, so the read is valid only if
    // the master shares its ownership.
    EXPECT_EQ(masterTr->At(1)->GetArgumentList().At(1)->GetValue()->getLocale(),
              QORV::UTIK::I18NLocale::GetContext("tr_TR"));
    master.reset();
}

}  // namespace
