// Reading a rule set through the rules store: one rule list of group "G" and message type "T", then
// the expression text of every rule into a cleared buffer, as the rules manager's listings and the
// rules export read it. Beside it, the floor: one query joining the rules with their text chunks on a
// statement object of the same session, each rule's chunks joined into a std::string. Rule sets of
// 1,000 and 10,000 rules, each text about 300 characters in three chunks, one of them with a quote.
// Also the arguments of 1,000 rules, four each, read rule by rule as the argument listing reads them,
// beside the argument join run once for the whole rule set. SQLite always, on a file of its own;
// PostgreSQL as well when QORV_TEST_PG names a server. All report rules per second; nothing is
// asserted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/dbfixture.h"
#include "testing/rulesfixtures.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmvdb.h"

namespace {

using qorv::testing::Backend;
using qorv::testing::guardedRecord;
using qorv::testing::TestDatabase;

// Fills a fixed-size character field: snprintf writes at most size bytes including the terminator,
// so a longer name is cut, never overrun. The "%s" format keeps a percent sign inside a name from
// being read as a conversion.
void copyName(char* field, size_t size, const std::string& name) {
    std::snprintf(field, size, "%s", name.c_str());
}

// About 300 characters, cut into three chunks; the second holds the quoted name.
std::string expressionOf(int rule) {
    // The fixed parts of head and tail come to 87 and 88 characters. The numbers add at most ten
    // to head and four to tail for rules up to 10,000, so 160 bytes hold either with its
    // terminator.
    char head[160], tail[160];
    std::snprintf(head, sizeof head,
                  "AMOUNT INT> %d & CCY STRING= 'USD' & CTRY STRING<> 'XX' & QTY INT>= %d & PRICE FLOAT< %d.5 & ",
                  rule, rule % 97, rule % 1000);
    std::snprintf(tail, sizeof tail,
                  " & ACCOUNT STRING<> 'ACC%06d' & BRANCH INT= %d & DESK STRING= 'FX' & TRADER STRING<> 'T%d'", rule,
                  rule % 50, rule % 13);
    std::string text = head;
    // The doubled quote is part of the stored text, so writing and reading must carry quote
    // characters through unchanged.
    text += "(NAME STRING= 'D''ARCY' | NAME STRING= 'OTHER')";
    text += tail;
    while (text.size() < 300) text += " & FLAG INT= 1";
    return text;
}

// One rule set written through the store inside one transaction, before any timing.
struct RuleSet {
    std::unique_ptr<TestDatabase> db;
    // A member, so that the address handed to CreateDB stays valid for as long as the store
    // exists.
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store;
    // Empty means the set is usable. The constructor reports through this text instead of
    // throwing, and a failed create leaves db and store null, so a benchmark must look here before
    // touching either.
    std::string failure;

    RuleSet(Backend backend, int rules) {
        db = TestDatabase::create(backend, true, &failure);
        if (db == nullptr) return;
        store.reset(CreateDB(&db->session(), &props));
        ZRSesDBBase& session = db->session();
        // All the inserts share one commit, and a failure part way through leaves no half-written
        // rule set behind.
        session.beginTransaction();
        ZRRApp app = guardedRecord<ZRRApp>();
        copyName(app.appName, sizeof app.appName, "G");
        ZRRAppData appData = guardedRecord<ZRRAppData>();
        ZRRMsg msg = guardedRecord<ZRRMsg>();
        copyName(msg.appName, sizeof msg.appName, "G");
        copyName(msg.msgName, sizeof msg.msgName, "T");
        ZRRMsgData msgData = guardedRecord<ZRRMsgData>();
        bool ok = store->AddApp(&app, &appData) == 1 && store->AddMsg(&msg, &msgData) == 1;
        ZRRRule key = guardedRecord<ZRRRule>();
        copyName(key.appName, sizeof key.appName, "G");
        copyName(key.msgName, sizeof key.msgName, "T");
        ZRRRuleData data = guardedRecord<ZRRRuleData>();
        data.ruleActive = 1;
        int32_t appId = 0, msgId = 0;
        // AddExpressionText takes numeric ids whereas AddApp, AddMsg and AddRule take names, so
        // the ids are looked up here. The null pointers stand for the rule and the last pair,
        // which are not wanted yet.
        ok = ok && store->GetIds("G", &appId, "T", &msgId, nullptr, nullptr, nullptr, nullptr) == 1;
        for (int i = 1; ok && i <= rules; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "R%05d", i);
            copyName(key.ruleName, sizeof key.ruleName, name);
            int32_t ruleId = 0;
            // The order matters: the rule must exist before GetIds can find its id, and the text
            // is filed under that id. The first step that does not return 1 short-circuits the
            // rest and ends the loop.
            ok = store->AddRule(&key, &data) == 1 &&
                 store->GetIds("G", &appId, "T", &msgId, name, &ruleId, nullptr, nullptr) == 1 &&
                 store->AddExpressionText(appId, msgId, ruleId, expressionOf(i).c_str()) == 1;
        }
        if (!ok) {
            session.rollbackTransaction();
            failure = "writing the rule set through the store failed";
            return;
        }
        session.commitTransaction();
        // Counts the stored chunks after the commit: 1,000 rules must give 3,000 rows. If the text
        // length or the chunk size changes, this check turns the set into a failed one rather than
        // letting it be timed with a different shape.
        std::unique_ptr<ZRSqlObj> check(session.createStatement());
        if (check->execute("SELECT COUNT(*) FROM ZRR_EXP") != 1 || check->column(0, 0).asInt() != 3 * rules)
            failure = "the texts were not stored in three chunks each";
    }
    ~RuleSet() {
        // The store was created on the session of db, so it has to go first.
        store.reset();
        db.reset();
    }
};

// Prepared once per back end and size; freed before the program ends.
std::map<std::pair<Backend, int>, std::unique_ptr<RuleSet>>& ruleSets() {
    static std::map<std::pair<Backend, int>, std::unique_ptr<RuleSet>> sets;
    return sets;
}

RuleSet& prepared(Backend backend, int rules) {
    // Indexing inserts a null entry on first use, which the next line fills. The library may call
    // a benchmark function several times while it settles the iteration count, and both rule set
    // benchmarks ask for the same key, so the costly writing happens once. A failed set is kept
    // too and is not tried again.
    std::unique_ptr<RuleSet>& set = ruleSets()[{backend, rules}];
    if (set == nullptr) set = std::make_unique<RuleSet>(backend, rules);
    return *set;
}

// Times one GetRuleList plus one ReadExpressionText per rule in each iteration, so a set of 1,000
// rules costs 1,001 store calls. Building the set and looking up the ids stay outside the timed
// loop.
void ThroughStore(benchmark::State& state, Backend backend, int rules) {
    RuleSet& set = prepared(backend, rules);
    if (!set.failure.empty()) {
        state.SkipWithError(set.failure.c_str());
        return;
    }
    ZRRRule key = guardedRecord<ZRRRule>();
    copyName(key.appName, sizeof key.appName, "G");
    copyName(key.msgName, sizeof key.msgName, "T");
    ZRctypArray<ZRRRuleReadData> list;
    std::unique_ptr<char[]> text(new char[ZRR_EXP_TEXT_SIZE]);
    int32_t appId = 0, msgId = 0;
    set.store->GetIds("G", &appId, "T", &msgId, nullptr, nullptr, nullptr, nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        if (set.store->GetRuleList(&key, &list) != 1) {
            state.SkipWithError("GetRuleList failed");
            // After SkipWithError the loop must be left explicitly; the library does not end it by
            // itself.
            break;
        }
        for (int i = 0; i < list.Count(); ++i) {
            // With the buffer emptied, a read that writes nothing counts as zero characters
            // instead of repeating the length of the preceding text.
            text[0] = '\0';
            set.store->ReadExpressionText(appId, msgId, list.Get(i)->ruleId, text.get());
            bytes += std::strlen(text.get());
        }
        benchmark::DoNotOptimize(bytes);
    }
    // kIsRate divides the value by the measured time: 10 iterations over 1,000 rules in 2 seconds
    // show as 5,000 rules/s.
    state.counters["rules/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * rules,
                                                   benchmark::Counter::kIsRate);
}

void JoinedQuery(benchmark::State& state, Backend backend, int rules) {
    RuleSet& set = prepared(backend, rules);
    if (!set.failure.empty()) {
        state.SkipWithError(set.failure.c_str());
        return;
    }
    std::unique_ptr<ZRSqlObj> statement(set.db->session().createStatement());
    std::string text;
    size_t bytes = 0;
    for (auto _ : state) {
        // The literals bound here are APP_ID and MSG_ID. The query thus relies on the only group
        // and message type of this database having received id 1, while ThroughStore asks GetIds
        // for them.
        const int rows = statement->execute(
            "SELECT ZRR_RULE.RULE_ID, ZRR_RULE.RULE_NAME, ZRR_EXP.EXP_DATA FROM ZRR_RULE JOIN ZRR_EXP"
            " ON ZRR_EXP.APP_ID = ZRR_RULE.APP_ID AND ZRR_EXP.MSG_ID = ZRR_RULE.MSG_ID"
            " AND ZRR_EXP.RULE_ID = ZRR_RULE.RULE_ID WHERE ZRR_RULE.APP_ID = ? AND ZRR_RULE.MSG_ID = ?"
            " ORDER BY ZRR_RULE.RULE_ID, ZRR_EXP.SEQ_NUM",
            {1, 1});
        int32_t current = -1;
        for (int row = 0; row < rows; ++row) {
            const int32_t ruleId = statement->column(row, 0).asInt();
            // The ORDER BY puts the chunks of one rule next to each other in SEQ_NUM order, so a
            // change of id is enough to tell where the next text starts, and plain appending
            // rebuilds each text.
            if (ruleId != current) {
                bytes += text.size();
                text.clear();
                current = ruleId;
            }
            text += statement->column(row, 2).view();
        }
        bytes += text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rules/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * rules,
                                                   benchmark::Counter::kIsRate);
}

// 1,000 rules of group "G" and message type "T", four arguments each, added through AddArgument in
// one transaction before any timing.
struct ArgumentSet {
    static constexpr int kRules = 1000;
    static constexpr int kArguments = 4;
    std::unique_ptr<TestDatabase> db;
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store;
    std::string failure;

    explicit ArgumentSet(Backend backend) {
        db = TestDatabase::create(backend, true, &failure);
        if (db == nullptr) return;
        store.reset(CreateDB(&db->session(), &props));
        ZRSesDBBase& session = db->session();
        session.beginTransaction();
        ZRRApp app = guardedRecord<ZRRApp>();
        copyName(app.appName, sizeof app.appName, "G");
        ZRRAppData appData = guardedRecord<ZRRAppData>();
        ZRRMsg msg = guardedRecord<ZRRMsg>();
        copyName(msg.appName, sizeof msg.appName, "G");
        copyName(msg.msgName, sizeof msg.msgName, "T");
        ZRRMsgData msgData = guardedRecord<ZRRMsgData>();
        bool ok = store->AddApp(&app, &appData) == 1 && store->AddMsg(&msg, &msgData) == 1;
        ZRRRule key = guardedRecord<ZRRRule>();
        copyName(key.appName, sizeof key.appName, "G");
        copyName(key.msgName, sizeof key.msgName, "T");
        ZRRRuleData data = guardedRecord<ZRRRuleData>();
        data.ruleActive = 1;
        for (int i = 1; ok && i <= kRules; ++i) {
            copyName(key.ruleName, sizeof key.ruleName, ruleName(i));
            ok = store->AddRule(&key, &data) == 1;
            ZRRArg argKey = guardedRecord<ZRRArg>();
            // Copies the group, message type and rule names in one go. This holds only while
            // ZRRArg begins with the same layout as ZRRRule; the cast to void* tells the compiler
            // that the bytewise copy is intended.
            std::memcpy(static_cast<void*>(&argKey), &key, sizeof key);
            const struct {
                const char* field;
                int32_t operId;
                std::string value;
            } arguments[kArguments] = {{"AMOUNT", 3, std::to_string(i)},
                                       {"CCY", 8, "USD"},
                                       {"CTRY", 13, "XX"},
                                       {"QTY", 5, std::to_string(i % 97)}};
            for (const auto& argument : arguments) {
                ZRRArgData arg = guardedRecord<ZRRArgData>();
                copyName(arg.fieldName1, sizeof arg.fieldName1, argument.field);
                arg.operId = argument.operId;
                copyName(arg.compareValue, sizeof arg.compareValue, argument.value);
                arg.argActive = 1;
                // Testing ok first means that nothing more is written once AddRule or an earlier
                // argument has failed, though the inner loop still runs to its end.
                ok = ok && store->AddArgument(&argKey, &arg) == 1;
            }
        }
        if (!ok) {
            session.rollbackTransaction();
            failure = "writing the arguments through the store failed";
            return;
        }
        session.commitTransaction();
        std::unique_ptr<ZRSqlObj> check(session.createStatement());
        // 1,000 rules with four arguments each must give 4,000 rows.
        if (check->execute("SELECT COUNT(*) FROM ZRR_ARG") != 1 || check->column(0, 0).asInt() != kRules * kArguments)
            failure = "the arguments were not all stored";
    }
    // Shared by the constructor and ArgumentsThroughStore, so the names looked up match those
    // written: 7 gives "R00007".
    static std::string ruleName(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%05d", i);
        return name;
    }
};

std::map<Backend, std::unique_ptr<ArgumentSet>>& argumentSets() {
    static std::map<Backend, std::unique_ptr<ArgumentSet>> sets;
    return sets;
}

ArgumentSet& preparedArguments(Backend backend) {
    std::unique_ptr<ArgumentSet>& set = argumentSets()[backend];
    if (set == nullptr) set = std::make_unique<ArgumentSet>(backend);
    return *set;
}

// Makes one GetArgumentList call per rule, 1,000 in each iteration, reusing one key and one list.
void ArgumentsThroughStore(benchmark::State& state, Backend backend) {
    ArgumentSet& set = preparedArguments(backend);
    if (!set.failure.empty()) {
        state.SkipWithError(set.failure.c_str());
        return;
    }
    ZRRArg key = guardedRecord<ZRRArg>();
    copyName(key.appName, sizeof key.appName, "G");
    copyName(key.msgName, sizeof key.msgName, "T");
    std::vector<std::string> names;
    // The names are formatted ahead of the loop so that only copying them into the key is timed.
    for (int i = 1; i <= ArgumentSet::kRules; ++i) names.push_back(ArgumentSet::ruleName(i));
    ZRctypArray<ZRRArgData> list;
    size_t arguments = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            copyName(key.ruleName, sizeof key.ruleName, name);
            if (set.store->GetArgumentList(&key, &list) != 1) {
                state.SkipWithError("GetArgumentList failed");
                return;
            }
            arguments += static_cast<size_t>(list.Count());
        }
        benchmark::DoNotOptimize(arguments);
    }
    state.counters["rules/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * ArgumentSet::kRules,
                                                   benchmark::Counter::kIsRate);
}

// The floor: the argument join once for the whole rule set, its rows copied.
void ArgumentsJoinedQuery(benchmark::State& state, Backend backend) {
    ArgumentSet& set = preparedArguments(backend);
    if (!set.failure.empty()) {
        state.SkipWithError(set.failure.c_str());
        return;
    }
    // Filled by position: the six integers, then the four strings, must stay in the order of the
    // SELECT columns.
    struct Row {
        int32_t ruleId, seqNum, operId, operType, whole, length;
        std::string field1, field2, value, decimal;
    };
    std::unique_ptr<ZRSqlObj> statement(set.db->session().createStatement());
    std::vector<Row> rows;
    for (auto _ : state) {
        // Fields are joined twice because an operation refers to two field instances. These are
        // inner joins, so an argument yields a row only when both references are matched.
        const int n = statement->execute(
            "SELECT ARG.RULE_ID, ARG.SEQ_NUM, OPN.OPER_ID, OPR.OPER_TYPE, ARG.WHOLE_NUM_PART, ARG.ARG_VAL_LEN,"
            " FLD1.FLD_NAME, FLD2.FLD_NAME, ARG.ARG_VAL, ARG.DECIMAL_PART FROM ZRR_ARG ARG, ZRR_OPERATION OPN,"
            " ZRR_FLD_INST FI1, ZRR_FLD_INST FI2, ZRR_FLD FLD1, ZRR_FLD FLD2, ZRR_OPERATOR OPR"
            " WHERE ARG.APP_ID = ? AND OPN.APP_ID = ? AND ARG.MSG_ID = ? AND OPN.MSG_ID = ?"
            " AND FLD1.FLD_ID = FI1.FLD_ID AND FLD2.FLD_ID = FI2.FLD_ID AND OPN.FLD_INST_ID1 = FI1.FLD_INST_ID"
            " AND OPN.FLD_INST_ID2 = FI2.FLD_INST_ID AND ARG.OPERN_ID = OPN.OPERN_ID AND OPN.OPER_ID = OPR.OPER_ID"
            " ORDER BY ARG.RULE_ID, ARG.SEQ_NUM",
            {1, 1, 1, 1});
        // Clearing keeps the vector's capacity, so later iterations need not grow it again.
        rows.clear();
        for (int i = 0; i < n; ++i) {
            const auto col = [&](int c) { return statement->column(i, c).asInt(); };
            const auto text = [&](int c) { return std::string(statement->column(i, c).view()); };
            rows.push_back({col(0), col(1), col(2), col(3), col(4), col(5), text(6), text(7), text(8), text(9)});
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rules/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * ArgumentSet::kRules,
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<Backend, std::string>> backends = {{Backend::SQLite, "SQLite"}};
    if (!qorv::testing::testServerConninfo().empty()) backends.emplace_back(Backend::PostgreSQL, "PostgreSQL");
    for (const auto& [backend, name] : backends) {
        // Registering only records the function and its arguments. A data set is written when a
        // benchmark using it first runs, so one filtered out on the command line costs no
        // preparation.
        benchmark::RegisterBenchmark(("Arguments_ThroughStore/" + name + "/1000").c_str(), ArgumentsThroughStore,
                                     backend)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Arguments_JoinedQuery/" + name + "/1000").c_str(), ArgumentsJoinedQuery,
                                     backend)
            ->Unit(benchmark::kMillisecond);
        for (const int rules : {1000, 10000}) {
            const std::string suffix = "/" + name + "/" + std::to_string(rules);
            benchmark::RegisterBenchmark(("RuleSet_ThroughStore" + suffix).c_str(), ThroughStore, backend, rules)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("RuleSet_JoinedQuery" + suffix).c_str(), JoinedQuery, backend, rules)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the stores and databases while main is still running, rather than leaving them to
    // the destruction of static objects at exit.
    ruleSets().clear();
    argumentSets().clear();
    return 0;
}
