// Reading a rule set through the rules store: one rule list of group "G" and message type "T", then
// the expression text of every rule into a cleared buffer, as the rules manager's listings and the
// rules export read it. Beside it, the floor: one query joining the rules with their text chunks on a
// statement object of the same session, each rule's chunks joined into a std::string. Rule sets of
// 1,000 and 10,000 rules, each text about 300 characters in three chunks, one of them with a quote.
// SQLite always, on a file of its own; PostgreSQL as well when QORV_TEST_PG names a server. Both
// report rules per second; nothing is asserted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "testing/dbfixture.h"
#include "testing/rulesfixtures.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmvdb.h"

namespace {

using qorv::testing::Backend;
using qorv::testing::guardedRecord;
using qorv::testing::TestDatabase;

void copyName(char* field, size_t size, const std::string& name) {
    std::snprintf(field, size, "%s", name.c_str());
}

// About 300 characters, cut into three chunks; the second holds the quoted name.
std::string expressionOf(int rule) {
    char head[160], tail[160];
    std::snprintf(head, sizeof head,
                  "AMOUNT INT> %d & CCY STRING= 'USD' & CTRY STRING<> 'XX' & QTY INT>= %d & PRICE FLOAT< %d.5 & ",
                  rule, rule % 97, rule % 1000);
    std::snprintf(tail, sizeof tail,
                  " & ACCOUNT STRING<> 'ACC%06d' & BRANCH INT= %d & DESK STRING= 'FX' & TRADER STRING<> 'T%d'", rule,
                  rule % 50, rule % 13);
    std::string text = head;
    text += "(NAME STRING= 'D''ARCY' | NAME STRING= 'OTHER')";
    text += tail;
    while (text.size() < 300) text += " & FLAG INT= 1";
    return text;
}

// One rule set written through the store inside one transaction, before any timing.
struct RuleSet {
    std::unique_ptr<TestDatabase> db;
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store;
    std::string failure;

    RuleSet(Backend backend, int rules) {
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
        int32_t appId = 0, msgId = 0;
        ok = ok && store->GetIds("G", &appId, "T", &msgId, nullptr, nullptr, nullptr, nullptr) == 1;
        for (int i = 1; ok && i <= rules; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "R%05d", i);
            copyName(key.ruleName, sizeof key.ruleName, name);
            int32_t ruleId = 0;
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
        std::unique_ptr<ZRSqlObj> check(session.createStatement());
        if (check->execute("SELECT COUNT(*) FROM ZRR_EXP") != 1 || check->column(0, 0).asInt() != 3 * rules)
            failure = "the texts were not stored in three chunks each";
    }
    ~RuleSet() {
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
    std::unique_ptr<RuleSet>& set = ruleSets()[{backend, rules}];
    if (set == nullptr) set = std::make_unique<RuleSet>(backend, rules);
    return *set;
}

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
            break;
        }
        for (int i = 0; i < list.Count(); ++i) {
            text[0] = '\0';
            set.store->ReadExpressionText(appId, msgId, list.Get(i)->ruleId, text.get());
            bytes += std::strlen(text.get());
        }
        benchmark::DoNotOptimize(bytes);
    }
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
        const int rows = statement->execute(
            "SELECT ZRR_RULE.RULE_ID, ZRR_RULE.RULE_NAME, ZRR_EXP.EXP_DATA FROM ZRR_RULE JOIN ZRR_EXP"
            " ON ZRR_EXP.APP_ID = ZRR_RULE.APP_ID AND ZRR_EXP.MSG_ID = ZRR_RULE.MSG_ID"
            " AND ZRR_EXP.RULE_ID = ZRR_RULE.RULE_ID WHERE ZRR_RULE.APP_ID = ? AND ZRR_RULE.MSG_ID = ?"
            " ORDER BY ZRR_RULE.RULE_ID, ZRR_EXP.SEQ_NUM",
            {1, 1});
        int32_t current = -1;
        for (int row = 0; row < rows; ++row) {
            const int32_t ruleId = statement->column(row, 0).asInt();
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<Backend, std::string>> backends = {{Backend::SQLite, "SQLite"}};
    if (!qorv::testing::testServerConninfo().empty()) backends.emplace_back(Backend::PostgreSQL, "PostgreSQL");
    for (const auto& [backend, name] : backends) {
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
    ruleSets().clear();
    return 0;
}
