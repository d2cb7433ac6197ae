// Storing and loading a rule base through the rules manager's facade, beside plain SQL doing the same
// work. Save: the rules of the generated base (bench/rulesgen.h) made with ZRRMgrAddRule,
// ZRRMgrAddExpression and ZRRMgrAddSubscription (the links) inside one transaction of the caller, and
// the 1,000 once more with no transaction open (one per call). Save baseline: the rows the first save
// left, read once, written into a fresh database with bound INSERTs in one transaction; both
// databases are compared once (dumpTables), so both did the same work. Load: every rule of every
// message type walked through the facade (rules, text, arguments); its baseline one SELECT per table
// copying the same fields. Parse only: the parser's checks over the same texts, writing nothing, to
// show their share of the save. SQLite always, PostgreSQL when QORV_TEST_PG names a server. Rules per
// second are printed, and the ratios at the end; nothing is asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/rulesgen.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/rulesfixtures.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"

namespace {

using qorv::testing::Backend;
using qorv::testing::guardedRecord;
using qorv::testing::TestDatabase;

// N is deduced from the array, so a plain pointer does not compile here. Text longer than N - 1
// characters is cut silently, and the field is always terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Makes the base of a given size on first use and keeps it, so the saves and Parse_Only work on
// the same texts. An empty vector marks a size not made yet. References handed out stay valid when
// another size is added, since std::map does not move its elements.
const std::vector<rulesgen::Rule>& generated(int count) {
    static std::map<int, std::vector<rulesgen::Rule>> bases;
    auto& rules = bases[count];
    if (rules.empty()) rules = rulesgen::Generator().Make(count);
    return rules;
}

// The groups and message types, made through the store (their facade methods are not the subject).
bool makeRuleSets(ZRRMVDb& store) {
    // Groups go in before the message types, because each type's record names the group it belongs
    // to. The first add that does not return 1 ends the whole setup.
    for (int g = 0; g < rulesgen::kGroups; ++g) {
        ZRRApp app = guardedRecord<ZRRApp>();
        put(app.appName, rulesgen::groupName(g));
        ZRRAppData data = guardedRecord<ZRRAppData>();
        if (store.AddApp(&app, &data) != 1) return false;
    }
    for (int t = 0; t < rulesgen::kMessageTypes; ++t) {
        ZRRMsg msg = guardedRecord<ZRRMsg>();
        put(msg.appName, rulesgen::groupOfType(t));
        put(msg.msgName, rulesgen::messageTypeName(t));
        ZRRMsgData data = guardedRecord<ZRRMsgData>();
        if (store.AddMsg(&msg, &data) != 1) return false;
    }
    return true;
}

// Every rule through the facade; the subscription of a message type with its two actions comes with
// its first link.
bool saveThroughFacade(ZRRMgrSet& mgr, ZRRMVDb& store, const std::vector<rulesgen::Rule>& rules) {
    auto text = std::make_unique<ZRRExpData>();
    // One flag per message type, set once its two actions are stored.
    std::vector<bool> hasActions(rulesgen::kMessageTypes, false);
    for (size_t i = 0; i < rules.size(); ++i) {
        const rulesgen::Rule& rule = rules[i];
        ZRRRule key = guardedRecord<ZRRRule>();
        put(key.appName, rule.app), put(key.msgName, rule.msg), put(key.ruleName, rule.name);
        ZRRRuleData data = guardedRecord<ZRRRuleData>();
        data.ruleActive = 1;
        if (mgr.ZRRMgrAddRule(&key, &data) != 1) return false;
        ZRRExp exp = guardedRecord<ZRRExp>();
        // Copies the rule's key over the front of the expression's key in one go. This relies on
        // ZRRExp starting with the same fields in the same layout as ZRRRule and being at least as
        // large.
        std::memcpy(static_cast<void*>(&exp), &key, sizeof key);
        // The buffer is shared by all rules. Without the clearing, the tail of a longer earlier
        // text would remain behind the terminator of a shorter one.
        std::memset(static_cast<void*>(text.get()), 0, sizeof *text);
        put(text->expText, rule.text);
        if (mgr.ZRRMgrAddExpression(&exp, text.get()) != 1) return false;
        // An unlinked rule ends here, with its rule and expression stored but no subscription or
        // actions.
        if (!rule.linked) continue;
        // Takes the type from the rule's position, so it has to agree with the type whose name the
        // generator put in rule.msg. Reordering or filtering the rules before this call would pair
        // subscriptions with the wrong type.
        const int type = static_cast<int>(i % rulesgen::kMessageTypes);
        ZRRSubs subs = guardedRecord<ZRRSubs>();
        put(subs.appName, rule.app), put(subs.msgName, rule.msg), put(subs.ruleName, rule.name);
        put(subs.subsName, rulesgen::subscriptionName(type));
        ZRRSubsData subsData = guardedRecord<ZRRSubsData>();
        subsData.subsActive = 1;
        if (mgr.ZRRMgrAddSubscription(&subs, &subsData) != 1) return false;
        // The flag is tested on each pass but set only after the loop, so the first link of a type
        // runs both a = 0 and a = 1, and later links of that type run neither.
        for (int a = 0; !hasActions[static_cast<size_t>(type)] && a < 2; ++a) {
            ZRRAction action = guardedRecord<ZRRAction>();
            put(action.appName, rule.app), put(action.msgName, rule.msg);
            put(action.subsName, rulesgen::subscriptionName(type));
            put(action.actName, rulesgen::actionName(a)), put(action.optName, "default");
            ZRRActionData actionData = guardedRecord<ZRRActionData>();
            put(actionData.optVal, "default");
            int32_t seq = 0;
            // The actions go straight to the store, not through the facade, yet they fall inside
            // the measured time and the caller's transaction.
            if (store.AddAction(&action, &actionData, &seq) != 1) return false;
        }
        hasActions[static_cast<size_t>(type)] = true;
    }
    return true;
}

// The rules tables followed by the permission tables. Reading, rewriting and comparing all follow
// this one list, so a table added to either source list is covered by all three.
std::vector<std::string> copiedTables() {
    std::vector<std::string> tables = qorv::testing::kRulesTables;
    tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
    return tables;
}

// The rows of every table a save writes, read once.
struct Rows {
    // The insert text names its columns and has one mark for each; every entry of rows holds one
    // row's values in that same column order.
    std::string table;
    std::string insert;
    std::vector<std::vector<ZRSqlParam>> rows;
};

// Builds the INSERT texts from the column names each SELECT reports, so no column list has to be
// kept here. A table with columns A and B gives "INSERT INTO T (A, B) VALUES (?, ?)".
std::vector<Rows> readRows(ZRSesDBBase& session) {
    std::vector<Rows> all;
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    for (const std::string& table : copiedTables()) {
        const int n = st->execute(("SELECT * FROM " + table).c_str());
        // A table whose SELECT fails is left out of the result, so writeRows neither empties nor
        // fills it.
        if (n < 0) continue;
        Rows rows{table, "INSERT INTO " + table + " (", {}};
        std::string marks;
        for (int c = 0; c < st->colCount(); ++c) {
            rows.insert += std::string(c > 0 ? ", " : "") + st->colName(c);
            marks += c > 0 ? ", ?" : "?";
        }
        rows.insert += ") VALUES (" + marks + ")";
        for (int r = 0; r < n; ++r) {
            std::vector<ZRSqlParam> row;
            for (int c = 0; c < st->colCount(); ++c) {
                const ZRSqlColumnData& column = st->column(r, c);
                // Null is tested first so that it is bound as a null and not as 0 or an empty
                // text. Integers keep their type; whatever remains is bound as text.
                if (column.isNull())
                    row.emplace_back(nullptr);
                else if (column.isIntegral())
                    row.emplace_back(column.asInt());
                else
                    row.emplace_back(std::string(column.view()));
            }
            rows.rows.push_back(std::move(row));
        }
        all.push_back(std::move(rows));
    }
    return all;
}

// The same rows written with bound INSERTs into a fresh database, in one transaction (its seed rows
// of these tables replaced).
bool writeRows(ZRSesDBBase& session, const std::vector<Rows>& all) {
    if (session.beginTransaction() != 1) return false;
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    bool ok = true;
    for (const Rows& rows : all) {
        // Once ok is false, the short circuit keeps further statements from running. Deleting from
        // an empty table is fine, hence >= 0, while an INSERT has to report exactly one row.
        ok = ok && st->execute(("DELETE FROM " + rows.table).c_str()) >= 0;
        for (const auto& row : rows.rows) ok = ok && st->execute(rows.insert.c_str(), row) == 1;
    }
    // One failed statement undoes the deletes and inserts of every table, so the database is not
    // left with half a copy.
    if (!ok) {
        session.rollbackTransaction();
        return false;
    }
    return session.commitTransaction() == 1;
}

// Times per iteration of one back end and size, in the unit the cases are registered with
// (milliseconds). Zero means the case did not run or failed, and Finalize then prints no ratio
// that needs it.
struct Figures {
    double facadeSave = 0, baselineSave = 0, facadeLoad = 0, baselineLoad = 0, parseOnly = 0;
};
std::map<std::string, Figures>& figures() {
    static std::map<std::string, Figures> all;
    return all;
}
// Key into saved(), for example "SQLite/1000". The save and the cases that reuse its database must
// build it the same way.
std::string label(Backend backend, int count) {
    return std::string(backend == Backend::SQLite ? "SQLite" : "PostgreSQL") + "/" + std::to_string(count);
}

// The database of the last facade save of each back end and size, kept for the baseline and the loads.
std::map<std::string, std::unique_ptr<TestDatabase>>& saved() {
    static std::map<std::string, std::unique_ptr<TestDatabase>> databases;
    return databases;
}

// Only the facade calls, with the begin and commit where the caller holds the transaction, are
// timed. Creating the database, making groups and message types, and tearing everything down
// happen with the clock paused.
void Save_ThroughFacade(benchmark::State& state, Backend backend, int count, bool callersTransaction) {
    const auto& rules = generated(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::string why;
        // A null result, with the reason in why, skips the case instead of ending the run.
        auto db = TestDatabase::create(backend, true, &why);
        if (db == nullptr) {
            state.SkipWithError(why.c_str());
            return;
        }
        bool ok = true;
        {
            // The manager and the store work on the session of db, so this inner scope destroys
            // them before the database is moved away or dropped below.
            ZRRMgrSet mgr(&db->session());
            ZRRProperties props{};
            std::unique_ptr<ZRRMVDb> store(CreateDB(&db->session(), &props));
            ok = makeRuleSets(*store);
            state.ResumeTiming();
            if (callersTransaction) ok = ok && db->session().beginTransaction() == 1;
            {
                // The links of existing subscriptions leave their -2662 posted; kept off the log.
                qorv::testing::Messages quiet;
                ok = ok && saveThroughFacade(mgr, *store, rules);
            }
            // The commit belongs to the measured time, as it does in writeRows, so both sides pay
            // for making the rows durable.
            if (callersTransaction) ok = ok && db->session().commitTransaction() == 1;
            state.PauseTiming();
        }
        if (!ok) {
            state.SkipWithError("saving through the facade failed");
            return;
        }
        // Only the save in one transaction is kept for the later cases; the variant without one
        // would otherwise replace the database stored under the same label. After the move db is
        // null and the reset below does nothing; in the other case the reset drops the database
        // while the clock is paused.
        if (callersTransaction) saved()[label(backend, count)] = std::move(db);
        db.reset();
        // The library stops the timer itself when the loop ends and expects it to be running, so
        // each pass has to leave it resumed.
        state.ResumeTiming();
    }
    // Rules handled over all iterations, divided by the measured time: one iteration of 1,000
    // rules taking 0.5 s shows as 2,000 rules/s.
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// Needs the facade save of the same back end and size to have run earlier in this process. If a
// filter left it out or it failed, there is nothing to copy and the case is skipped.
void Save_Baseline(benchmark::State& state, Backend backend, int count) {
    auto found = saved().find(label(backend, count));
    if (found == saved().end()) {
        state.SkipWithError("no facade save to copy");
        return;
    }
    // Read before the loop, so fetching the rows does not count towards the plain SQL's time.
    const std::vector<Rows> rows = readRows(found->second->session());
    bool compared = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::string why;
        auto db = TestDatabase::create(backend, true, &why);
        if (db == nullptr) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.ResumeTiming();
        const bool ok = writeRows(db->session(), rows);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("the plain copy failed");
            return;
        }
        // The comparison runs after the first copy only and with the clock paused. A difference
        // fails the case, so no ratio is printed against a baseline that did other work.
        if (!compared) {
            compared = true;
            if (qorv::testing::dumpTables(db->session(), copiedTables()) !=
                qorv::testing::dumpTables(found->second->session(), copiedTables())) {
                state.SkipWithError("the plain copy holds other rows than the facade's save");
                return;
            }
        }
        db.reset();
        state.ResumeTiming();
    }
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// Walks the kept database read-only, so it can repeat as often as the library asks. The byte total
// has no meaning of its own; it makes the code touch every text it reads.
void Load_ThroughFacade(benchmark::State& state, Backend backend, int count) {
    auto found = saved().find(label(backend, count));
    if (found == saved().end()) {
        state.SkipWithError("no saved rule base");
        return;
    }
    ZRRMgrSet mgr(&found->second->session());
    auto text = std::make_unique<ZRRExpData>();
    size_t bytes = 0;
    int rulesRead = 0;
    // The end of each walk is posted; kept off the log.
    qorv::testing::Messages quiet;
    for (auto _ : state) {
        // Reset on each pass, so after the loop it holds the count of the last walk alone and can
        // be compared with count.
        rulesRead = 0;
        // Drops what the previous pass posted, so captured messages do not pile up over the
        // iterations.
        quiet.Clear();
        for (int t = 0; t < rulesgen::kMessageTypes; ++t) {
            ZRRRule key = guardedRecord<ZRRRule>();
            put(key.appName, rulesgen::groupOfType(t)), put(key.msgName, rulesgen::messageTypeName(t));
            ZRRRuleReadData rule = guardedRecord<ZRRRuleReadData>();
            // Any result other than 1 ends the walk, an error as well as the end of the rules; the
            // count check after the loop tells the two apart. The expression and argument calls in
            // the body use the same manager, so they must not disturb its position among the
            // rules.
            for (long more = mgr.ZRRMgrGetFirstRule(&key, &rule); more == 1; more = mgr.ZRRMgrGetNextRule(&rule)) {
                ++rulesRead;
                ZRRExp exp = guardedRecord<ZRRExp>();
                put(exp.appName, key.appName), put(exp.msgName, key.msgName), put(exp.ruleName, rule.ruleName);
                // The result of the read is not tested. Emptying the buffer first means a read
                // that fills in nothing adds no bytes, instead of counting the previous rule's
                // text again.
                text->expText[0] = '\0';
                mgr.ZRRMgrReadExpression(&exp, text.get());
                bytes += std::strlen(text->expText);
                ZRRArg arg = guardedRecord<ZRRArg>();
                // Same front-of-record copy as in the save: ZRRArg has to begin with the layout of
                // ZRRExp.
                std::memcpy(static_cast<void*>(&arg), &exp, sizeof exp);
                ZRRArgData data = guardedRecord<ZRRArgData>();
                for (long next = mgr.ZRRMgrGetFirstArgument(&arg, &data); next == 1;
                     next = mgr.ZRRMgrGetNextArgument(&data))
                    bytes += std::strlen(data.fieldName1) + std::strlen(data.compareValue);
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    if (rulesRead != count) state.SkipWithError("the walk did not read every rule");
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

void Load_Baseline(benchmark::State& state, Backend backend, int count) {
    auto found = saved().find(label(backend, count));
    if (found == saved().end()) {
        state.SkipWithError("no saved rule base");
        return;
    }
    // Whole tables, with no joins or conditions: the least SQL that fetches these fields. The rows
    // are not put together into rules, which is work the facade does on top.
    static const char* const kQueries[] = {
        "SELECT APP_ID, MSG_ID, RULE_ID, RULE_NAME, ARG_CNT, RULE_ACTIVE FROM ZRR_RULE",
        "SELECT APP_ID, MSG_ID, RULE_ID, SEQ_NUM, EXP_DATA FROM ZRR_EXP",
        "SELECT APP_ID, MSG_ID, RULE_ID, SEQ_NUM, OPERN_ID, ARG_VAL, WHOLE_NUM_PART, DECIMAL_PART FROM ZRR_ARG",
        "SELECT APP_ID, MSG_ID, OPERN_ID, FLD_INST_ID1, FLD_FUNC_ID1, OPER_ID, FLD_INST_ID2, FLD_FUNC_ID2"
        " FROM ZRR_OPERATION",
        "SELECT FLD_INST_ID, FLD_ID, INSTANCE FROM ZRR_FLD_INST",
        "SELECT FLD_ID, FLD_NAME FROM ZRR_FLD",
        "SELECT FLD_FUNC_ID, OPER_ID, FUNC_ID, COMPARE_VAL, FLD_INST_ID, FUNC_PARAMS FROM ZRR_FLD_FUNC",
    };
    std::unique_ptr<ZRSqlObj> st(found->second->session().createStatement());
    std::vector<std::string> copies;
    size_t bytes = 0;
    for (auto _ : state) {
        for (const char* sql : kQueries) {
            const int rows = st->execute(sql);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < st->colCount(); ++c) {
                    // Each value is copied into a string of its own, because the facade also hands
                    // its caller copies in records and the comparison should include that cost.
                    copies.emplace_back(st->column(r, c).view());
                    bytes += copies.back().size();
                }
            // Empties the list after each table but keeps its capacity, so later passes do not pay
            // for growing the vector again.
            copies.clear();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// Uses the database left by the facade save, so the parser's checks run against a store that
// already holds this rule base.
void Parse_Only(benchmark::State& state, Backend backend, int count) {
    auto found = saved().find(label(backend, count));
    if (found == saved().end()) {
        state.SkipWithError("no saved rule base");
        return;
    }
    const auto& rules = generated(count);
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store(CreateDB(&found->second->session(), &props));
    for (auto _ : state) {
        for (const rulesgen::Rule& rule : rules) {
            // A new parser for each rule, so its construction is part of the measured time.
            ZRRMRuleParser parser(1, 1, 1, store.get(), QORV::UTIK::I18NEncoding());
            if (parser.Check(rule.text.c_str()) != 1) {
                state.SkipWithError("a generated text does not check");
                return;
            }
        }
    }
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// The order of registration matters: cases run in that order by default, and each facade save
// leaves the database that the four cases after it look up. Cases that build a database per pass
// are held to one iteration, while the loads and the parsing let the library choose.
void registerAll() {
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        const std::string b = backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
        for (int count : {1000, 10000}) {
            const std::string n = std::to_string(count);
            // ReportRuns takes these names apart, so the form kind/back end/size has to stay in
            // step with it.
            benchmark::RegisterBenchmark(("Save_ThroughFacade/" + b + "/" + n).c_str(), Save_ThroughFacade, backend,
                                         count, true)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Save_Baseline/" + b + "/" + n).c_str(), Save_Baseline, backend, count)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Load_ThroughFacade/" + b + "/" + n).c_str(), Load_ThroughFacade, backend,
                                         count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Load_Baseline/" + b + "/" + n).c_str(), Load_Baseline, backend, count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Parse_Only/" + b + "/" + n).c_str(), Parse_Only, backend, count)
                ->Unit(benchmark::kMillisecond);
        }
        // Registered under a kind of its own, so its time does not overwrite the figure of the
        // save inside one transaction.
        benchmark::RegisterBenchmark(("Save_ThroughFacade_NoTransaction/" + b + "/1000").c_str(),
                                     Save_ThroughFacade, backend, 1000, false)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

// Prints each case's rules per second and, per back end and size, the facade's time over the plain
// SQL's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A skipped or failed case leaves its figure at zero.
            if (run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            const std::string kind = name.substr(0, slash);
            // "Save_Baseline/SQLite/1000/iterations:1" gives the kind "Save_Baseline" and the key
            // "SQLite/1000". Names without the iterations part are kept whole, as find then
            // returns npos, so saves and loads of one size share a key.
            std::string key = name.substr(slash + 1);
            key = key.substr(0, key.find("/iterations:"));
            // Time per iteration in the case's own unit, which is milliseconds here despite the
            // variable's name. The unit cancels out in the ratios as long as all cases use the
            // same one.
            const double seconds = run.GetAdjustedRealTime();
            Figures& f = figures()[key];
            if (kind == "Save_ThroughFacade") f.facadeSave = seconds;
            if (kind == "Save_Baseline") f.baselineSave = seconds;
            if (kind == "Load_ThroughFacade") f.facadeLoad = seconds;
            if (kind == "Load_Baseline") f.baselineLoad = seconds;
            if (kind == "Parse_Only") f.parseOnly = seconds;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [key, f] : figures()) {
            // Both times must be present, which also rules out a division by zero when a filter
            // ran only one of the pair. A facade time of 300 against 100 for plain SQL prints
            // 3.0x.
            if (f.baselineSave > 0 && f.facadeSave > 0)
                std::printf("%-20s save through the facade / plain SQL: %.1fx\n", key.c_str(),
                            f.facadeSave / f.baselineSave);
            if (f.baselineLoad > 0 && f.facadeLoad > 0)
                std::printf("%-20s load through the facade / plain SQL: %.1fx\n", key.c_str(),
                            f.facadeLoad / f.baselineLoad);
            // A share, not a factor: 50 for parsing against 400 for the save prints 12.5%.
            if (f.parseOnly > 0 && f.facadeSave > 0)
                std::printf("%-20s parse only / save through the facade: %.1f%%\n", key.c_str(),
                            100.0 * f.parseOnly / f.facadeSave);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of the arguments, so filters are in force before anything
    // runs.
    benchmark::Initialize(&argc, argv);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Drops the kept databases while main is still running, instead of leaving them to the
    // destruction of static objects at exit.
    saved().clear();
    benchmark::Shutdown();
    return 0;
}
