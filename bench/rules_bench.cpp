// Events per second through the rules engine over generated rule bases of 10 to 100,000 rules,
// beside a naive evaluator that checks every comparison of every rule.
//
// Each rule is a conjunction of 1 to 5 comparisons over 20 fields (INT =, >, < and STRING =); a
// conjunction of two or more is one boolean group whose threshold is its size. The rules are written
// through the rules tables into a SQLite file made for the run and loaded by the engine on the first
// evaluation of their pair. Rules and events come from a fixed seed, so every run sees the same work.
// Each engine case prints the heap allocations per event and, with threads, the private copies made.
// Before timing, each size checks once that the engine and the naive evaluator hit the same rules for
// every event; a difference stops that case with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/alloccount.h"
#include "bench/benchdb.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrfieldvaluecontainer.h"
#include "ruleset.h"
#include "utik21/processinit.h"
#include "xdo16/zrdodata.h"

using QORV::XDO::ZRDOData;

namespace {

constexpr int kFields = 20;
constexpr int kIntFields = 15;  // F00..F14 hold integers, F15..F19 texts
constexpr int kIntRange = 1000;
constexpr int kTextRange = 100;
constexpr int kEdge = 30;
constexpr int kEvents = 1000;
const int kSizes[] = {10, 100, 1000, 10000, 100000};
char kMessageType[] = "E";

enum Op { INT_EQ, INT_GT, INT_LT, STR_EQ };
const int32_t kOperatorIds[] = {2, 3, 4, 8};  // INT=, INT>, INT<, STRING=

// A small generator of our own, so that every platform draws the same numbers.
class Random {
  public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state >> 11);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

  private:
    uint64_t m_state;
};

std::string Text(int n) {
    return "V" + std::to_string(n);
}

struct Comparison {
    int field;
    Op op;
    int value;  // the integer, or the number of the text
};

struct GeneratedRule {
    std::vector<Comparison> comparisons;
};

std::vector<GeneratedRule> GenerateRules(int count) {
    Random random(0x5eed0000u + static_cast<uint64_t>(count));
    std::vector<GeneratedRule> rules(static_cast<size_t>(count));
    for (GeneratedRule& rule : rules) {
        const int k = 1 + random.Below(5);
        std::vector<int> fields;
        while (static_cast<int>(fields.size()) < k) {
            int field = random.Below(kFields);
            if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
        }
        for (int field : fields) {
            if (field < kIntFields) {
                Op op = static_cast<Op>(random.Below(3));
                // Bounds near the ends of the range for < and >, so that a few rules hit per event
                // and the work follows the hits rather than the size of the rule base.
                int value = op == INT_EQ   ? random.Below(kIntRange)
                            : op == INT_GT ? kIntRange - 1 - random.Below(kEdge)
                                           : random.Below(kEdge);
                rule.comparisons.push_back({field, op, value});
            } else {
                rule.comparisons.push_back({field, STR_EQ, random.Below(kTextRange)});
            }
        }
    }
    return rules;
}

struct Event {
    int ints[kFields];
    std::string texts[kFields];
    std::vector<ZRDOData> values;
};

std::vector<Event> GenerateEvents() {
    Random random(0xe7e47u);
    std::vector<Event> events(kEvents);
    for (Event& event : events) {
        event.values.resize(kFields);
        for (int f = 0; f < kFields; ++f) {
            if (f < kIntFields) {
                event.ints[f] = random.Below(kIntRange);
                event.values[f].setValue(static_cast<int32_t>(event.ints[f]));
            } else {
                event.ints[f] = random.Below(kTextRange);
                event.texts[f] = Text(event.ints[f]);
                event.values[f].setValue(event.texts[f].c_str());
            }
        }
    }
    return events;
}

// The event as the engine's field source; field names are "F00" to "F19".
class EventSource : public ZRFieldValueContainer {
  public:
    void Set(const Event& event) { m_event = &event; }
    char* GetFieldAscii(char*, int) override { return nullptr; }
    const ZRDOData* GetField(char* name, int instance) override {
        if (instance > 0 || name == nullptr || name[0] != 'F') return nullptr;
        int f = (name[1] - '0') * 10 + (name[2] - '0');
        return f >= 0 && f < kFields ? &m_event->values[static_cast<size_t>(f)] : nullptr;
    }
    int GetFieldCount(char*) override { return 1; }
    int SetInputLocale(const char*) override { return 1; }
    int SetInputCodeSet(const char*) override { return 1; }
    const char* GetInputLocale() override { return "en_US"; }
    const char* GetInputCodeSet() override { return "ISO-8859-1"; }

  private:
    const Event* m_event = nullptr;
};

// ---- The naive evaluator: every rule, every comparison.

struct NaiveTable {
    struct Rule {
        int id;
        std::vector<Comparison> comparisons;
    };
    std::vector<Rule> rules;
};

NaiveTable BuildNaive(const std::vector<GeneratedRule>& generated) {
    NaiveTable table;
    table.rules.reserve(generated.size());
    int id = 1;
    for (const GeneratedRule& rule : generated) table.rules.push_back({id++, rule.comparisons});
    return table;
}

bool Holds(const Comparison& c, const Event& e) {
    const int v = e.ints[c.field];
    switch (c.op) {
        case INT_EQ:
            return v == c.value;
        case INT_GT:
            return v > c.value;
        case INT_LT:
            return v < c.value;
        case STR_EQ:
            return v == c.value;
    }
    return false;
}

// The ids of the hit rules, ascending, into `hits` (reused).
void NaiveEval(const NaiveTable& table, const Event& event, std::vector<int>& hits) {
    hits.clear();
    for (const NaiveTable::Rule& rule : table.rules) {
        bool all = true;
        for (const Comparison& c : rule.comparisons) {
            if (!Holds(c, event)) {
                all = false;
                break;
            }
        }
        if (all) hits.push_back(rule.id);
    }
}

// ---- The rules tables

class Inserter {
  public:
    Inserter(ZRSesDBBase& session, const char* head, int columns)
        : m_statement(session.createStatement()), m_head(head), m_columns(columns) {}
    ~Inserter() { Flush(); }
    void Add(std::initializer_list<ZRSqlParam> row) {
        m_params.insert(m_params.end(), row.begin(), row.end());
        if (++m_rows == 200) Flush();
    }
    void Flush() {
        if (m_rows == 0) return;
        std::string sql = m_head + " VALUES ";
        std::string one = "(";
        for (int c = 0; c < m_columns; ++c) one += c ? ",?" : "?";
        one += ")";
        for (int r = 0; r < m_rows; ++r) sql += (r ? "," : "") + one;
        if (m_statement->execute(sql.c_str(), m_params) < 0) failed = true;
        m_params.clear();
        m_rows = 0;
    }
    bool failed = false;

  private:
    std::unique_ptr<ZRSqlObj> m_statement;
    std::string m_head;
    int m_columns;
    int m_rows = 0;
    std::vector<ZRSqlParam> m_params;
};

// Writes the rule base of application group `app` (its name "G<size>"); false on failure.
bool WriteRuleBase(ZRSesDBBase& session, int32_t app, const std::vector<GeneratedRule>& rules) {
    const int32_t msg = 1;
    const std::string name = "G" + std::to_string(rules.size());
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    bool ok = st->execute("INSERT INTO ZRR_APP (APP_ID, APP_NAME) VALUES (?, ?)", {app, name.c_str()}) == 1 &&
              st->execute("INSERT INTO ZRR_MSG (APP_ID, MSG_ID, CHG_ACT) VALUES (?, ?, 0)", {app, msg}) == 1;
    {
        Inserter ops(session,
                     "INSERT INTO ZRR_OPERATION (APP_ID, MSG_ID, OPERN_ID, FLD_INST_ID1, FLD_FUNC_ID1, "
                     "OPER_ID, FLD_INST_ID2, FLD_FUNC_ID2)",
                     8);
        for (int f = 0; f < kFields; ++f)
            for (int op = 0; op < 4; ++op)
                if ((f < kIntFields) == (op != STR_EQ))
                    ops.Add({app, msg, f * 4 + op + 1, f + 1, 0, kOperatorIds[op], 0, 0});
        Inserter ruleRows(
            session, "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, RULE_NAME, ARG_CNT, RULE_ACTIVE)", 6);
        Inserter groups(session,
                        "INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, "
                        "ARG_CNT, PARNT_SEQ_NUM)",
                        7);
        Inserter args(session,
                      "INSERT INTO ZRR_ARG (APP_ID, MSG_ID, RULE_ID, SEQ_NUM, OPERN_ID, ARG_VAL, "
                      "WHOLE_NUM_PART, DECIMAL_PART, ARG_ACTIVE, BOOLEAN_SEQ_NUM, ARG_VAL_LEN)",
                      11);
        for (size_t i = 0; i < rules.size(); ++i) {
            const int32_t id = static_cast<int32_t>(i + 1);
            const auto k = static_cast<int32_t>(rules[i].comparisons.size());
            const std::string ruleName = "R" + std::to_string(id);
            ruleRows.Add({app, msg, id, ruleName.c_str(), k, 1});
            if (k >= 2) groups.Add({app, msg, id, 1, "&", k, 0});
            int32_t seq = 0;
            for (const Comparison& c : rules[i].comparisons) {
                const std::string value = c.op == STR_EQ ? Text(c.value) : std::to_string(c.value);
                args.Add({app, msg, id, ++seq, c.field * 4 + c.op + 1, value.c_str(),
                          c.op == STR_EQ ? 0 : c.value, " ", 1, k >= 2 ? 1 : 0,
                          static_cast<int32_t>(value.size())});
            }
        }
        ops.Flush();
        ruleRows.Flush();
        groups.Flush();
        args.Flush();
        ok = ok && !ops.failed && !ruleRows.failed && !groups.failed && !args.failed;
    }
    ok = ok &&
         st->execute(
             "INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_ACTIVE) VALUES (?, ?, 1, "
             "'S', 1)",
             {app, msg}) == 1 &&
         st->execute("INSERT INTO ZRR_SUBN_MSTR (APP_ID, MSG_ID, RULE_ID, SUBN_ID) VALUES (?, ?, 1, 1)",
                     {app, msg}) == 1 &&
         st->execute(
             "INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, "
             "OPT_NAME, "
             "OPT_VAL) VALUES (?, ?, 1, 1, 'ROUTE', 1, 'Q', 'X')",
             {app, msg}) == 1;
    return ok;
}

// ---- The run's database, engine and events, made once

struct World {
    benchdb::TempDefinitions db{"rules_bench"};
    bool ok = false;
    std::vector<Event> events;
    std::map<int, std::vector<GeneratedRule>> rules;
    std::map<int, bool> checked;
    std::unique_ptr<VRule, void (*)(VRule*)> engine{nullptr, DeleteRuleEngine};

    World() {
        QORV::UTIK::g_enteredMain = true;
        events = GenerateEvents();
        ZRSesDBBase* s = db.session();
        if (s == nullptr) return;
        std::unique_ptr<ZRSqlObj> st(s->createStatement());
        ok = st->execute("INSERT INTO ZRR_MSG_MSTR (MSG_ID, MSG_NAME) VALUES (1, 'E')") == 1;
        for (int f = 0; ok && f < kFields; ++f) {
            char name[8];
            std::snprintf(name, sizeof name, "F%02d", f);
            ok = st->execute("INSERT INTO ZRR_FLD (FLD_ID, FLD_NAME) VALUES (?, ?)", {f + 1, name}) == 1 &&
                 st->execute("INSERT INTO ZRR_FLD_INST (FLD_INST_ID, FLD_ID, INSTANCE) VALUES (?, ?, 0)",
                             {f + 1, f + 1}) == 1;
        }
        ok = ok && s->beginTransaction() == 1;
        int32_t app = 0;
        for (int size : kSizes) {
            rules[size] = GenerateRules(size);
            ok = ok && WriteRuleBase(*s, ++app, rules[size]);
        }
        ok = ok && s->commitTransaction() == 1;
        if (ok) engine.reset(CreateRulesEngine(s, 0, nullptr));
        ok = ok && engine != nullptr;
    }

    RuleSet& Impl() { return static_cast<RuleSet&>(*engine); }
};

World& TheWorld() {
    static World world;
    return world;
}

std::string AppName(int size) {
    return "G" + std::to_string(size);
}

// Evaluates one event on the engine and collects the hit rule ids (reused vector).
bool EngineEval(VRule& engine, char* app, EventSource& source, std::vector<int>& hits) {
    hits.clear();
    if (!engine.EvalFields(app, kMessageType, &source, 0)) return false;
    while (RULE* rule = engine.GetHitRule()) hits.push_back(rule->ruleId);
    return true;
}

// Once per size: the engine and the naive evaluator agree on every event.
bool CheckAgreement(benchmark::State& state, int size) {
    World& w = TheWorld();
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!w.ok) {
        state.SkipWithError("the rules database could not be made");
        return false;
    }
    if (w.checked.count(size)) return w.checked[size];
    std::string app = AppName(size);
    NaiveTable table = BuildNaive(w.rules[size]);
    EventSource source;
    std::vector<int> engineHits, naiveHits;
    bool same = true;
    for (const Event& event : w.events) {
        source.Set(event);
        if (!EngineEval(*w.engine, app.data(), source, engineHits)) {
            same = false;
            break;
        }
        std::sort(engineHits.begin(), engineHits.end());
        NaiveEval(table, event, naiveHits);
        if (engineHits != naiveHits) {
            same = false;
            break;
        }
    }
    w.engine->EndEvaluation();
    w.checked[size] = same;
    if (!same) state.SkipWithError("the engine and the naive evaluator hit different rules");
    return same;
}

void BM_Engine(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    if (!CheckAgreement(state, size)) return;
    World& w = TheWorld();
    std::string app = AppName(size);
    EventSource source;
    std::vector<int> hits;
    hits.reserve(static_cast<size_t>(size));
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    // Each thread's first evaluation, before the clock starts: it takes the master when it is free,
    // else makes the thread's private copy, which serves every later evaluation.
    source.Set(w.events[i % kEvents]);
    if (!EngineEval(*w.engine, app.data(), source, hits)) {
        state.SkipWithError("evaluation failed");
        return;
    }
    const IndexedEngine* own = w.Impl().ThreadEngine();
    const double copied = own != nullptr && own->useState == IndexedEngine::kPrivate ? 1 : 0;
    uint64_t hitCount = 0;
    const uint64_t allocationsBefore = t_allocations;
    for (auto _ : state) {
        source.Set(w.events[i++ % kEvents]);
        if (!EngineEval(*w.engine, app.data(), source, hits)) {
            state.SkipWithError("evaluation failed");
            break;
        }
        hitCount += hits.size();
    }
    const uint64_t allocations = t_allocations - allocationsBefore;
    w.engine->EndEvaluation();
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(size);
    // A thread's first evaluation makes its copy; after that an evaluation allocates nothing.
    state.counters["allocs/event"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["hits/event"] =
        benchmark::Counter(static_cast<double>(hitCount) / std::max<int64_t>(1, state.iterations()),
                           benchmark::Counter::kAvgThreads);
    state.counters["copies"] = copied;  // summed over the threads
}

void BM_Naive(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    if (!CheckAgreement(state, size)) return;
    World& w = TheWorld();
    NaiveTable table = BuildNaive(w.rules[size]);
    std::vector<int> hits;
    hits.reserve(static_cast<size_t>(size));
    size_t i = state.thread_index() * 97;
    uint64_t hitCount = 0;
    for (auto _ : state) {
        NaiveEval(table, w.events[i++ % kEvents], hits);
        hitCount += hits.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(size);
    state.counters["hits/event"] =
        benchmark::Counter(static_cast<double>(hitCount) / std::max<int64_t>(1, state.iterations()),
                           benchmark::Counter::kAvgThreads);
}

// The one-time load: a new engine's first evaluation of the pair reads the rule base.
void BM_EngineLoad(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the rules database could not be made");
        return;
    }
    std::string app = AppName(size);
    EventSource source;
    source.Set(w.events[0]);
    std::vector<int> hits;
    for (auto _ : state) {
        std::unique_ptr<VRule, void (*)(VRule*)> engine(CreateRulesEngine(w.db.session(), 0, nullptr),
                                                        DeleteRuleEngine);
        if (!engine || !EngineEval(*engine, app.data(), source, hits)) {
            state.SkipWithError("load failed");
            break;
        }
        engine->EndEvaluation();
    }
    state.counters["rules"] = size;
}

void BM_NaiveBuild(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    World& w = TheWorld();
    for (auto _ : state) {
        NaiveTable table = BuildNaive(w.rules[size]);
        benchmark::DoNotOptimize(table.rules.data());
    }
    state.counters["rules"] = size;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes) b->Arg(size);
}

}  // namespace

BENCHMARK(BM_Engine)->Apply(Sizes)->Complexity();
BENCHMARK(BM_Naive)->Apply(Sizes)->Complexity();
BENCHMARK(BM_EngineLoad)->Apply(Sizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveBuild)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->Name("BM_EngineThreads")->Arg(10000)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Naive)->Name("BM_NaiveThreads")->Arg(10000)->ThreadRange(1, 8)->UseRealTime();

BENCHMARK_MAIN();
