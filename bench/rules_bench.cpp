// Events per second through the rules engine over generated rule bases of 10 to 100,000 rules,
// beside a naive evaluator that checks every comparison of every rule.
//
// Two workloads over 20 fields (15 integers, 5 texts):
//   plain  each rule a conjunction of 1 to 5 comparisons (INT =, >, < and STRING =); a conjunction of
//          two or more is one boolean group whose threshold is its size;
//   mixed  conjunctions and disjunctions of 1 to 5 predicates: =, <>, <, >, closed ranges (INT>= and
//          INT<= in a group of their own) and IN-lists of 1 to 50 values (STRING IN-lists of 1 to 10),
//          each value one argument of the enclosing group;
//   constant the mixed conjunctions, each with one more comparison (a gate, INT< on a field the rule
//          does not use) that holds with probability 1,000/R above 1,000 rules, so that about as many
//          rules hit per event at every size.
// The default run covers 10 to 10,000 rules; "--big" adds 100,000. "--events N" runs every engine and
// naive case for exactly N events, so that two runs under callgrind give instructions per event.
// The rules are written through the rules tables into a SQLite file made for the run and loaded by
// the engine on the first evaluation of their pair. Rules and events come from a fixed seed, so every
// run sees the same work. The engine runs with the parse excluded (EvalFields over the event's values)
// and included (EvalMessage over the event written as the PIPE20 layout: 20 fields each ended by "|").
// Each engine case prints the heap allocations per event, "x_naive" (its time per event over the naive
// evaluator's on the same events) and, with threads, the private copies made. Before timing, each
// workload and size checks once that the engine (both entry points) and the naive evaluator hit the
// same rules for every event; a difference stops that case with an error. The load cases print
// "x_rows", the load's time over reading the same rule rows with one plain query per table. The copy
// case prints the heap a second thread's private copy of a loaded rule base takes ("copy_MB").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/alloccount.h"
#include "bench/benchdb.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrfieldvaluecontainer.h"
#include "ruleset.h"
#include "testing/parsedefs.h"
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
std::vector<int> g_sizes = {10, 100, 1000, 10000};
int64_t g_events = 0;  // fixed iterations of the engine and naive cases, or 0 for the library's choice
constexpr int kBigSize = 100000;
constexpr int kConstantHitsBase = 1000;  // the size up to which the constant workload has no gate
char kMessageType[] = "PIPE20";
constexpr int kFirstFieldId = 600;  // the layout's fields F600..F619

enum Op { INT_EQ, INT_GT, INT_LT, STR_EQ, INT_GE, INT_LE, INT_NE, kOps };
const int32_t kOperatorIds[kOps] = {2, 3, 4, 8, 5, 6, 7};  // INT=, INT>, INT<, STRING=, INT>=, INT<=, INT<>
enum Shape { PLAIN, MIXED, CONSTANT };
const char* const kShapeNames[] = {"plain", "mixed", "constant"};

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

// One predicate: a comparison, a closed range (two comparisons that must both hold) or an IN-list
// (comparisons of which one must hold).
enum Kind { SINGLE, RANGE, IN_LIST };
struct Predicate {
    Kind kind = SINGLE;
    std::vector<Comparison> comparisons;
};

struct GeneratedRule {
    bool any = false;  // a disjunction of its predicates, else a conjunction
    std::vector<Predicate> predicates;
    int Arguments() const {
        int n = 0;
        for (const Predicate& p : predicates) n += static_cast<int>(p.comparisons.size());
        return n;
    }
};

std::vector<int> DistinctFields(Random& random, int k) {
    std::vector<int> fields;
    while (static_cast<int>(fields.size()) < k) {
        int field = random.Below(kFields);
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    }
    return fields;
}

// Distinct values below `range`, `count` of them.
std::vector<int> DistinctValues(Random& random, int count, int range) {
    std::vector<int> values;
    while (static_cast<int>(values.size()) < count) {
        int v = random.Below(range);
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    return values;
}

// One predicate per chosen field.
void AddMixedPredicates(Random& random, GeneratedRule& rule, const std::vector<int>& chosen) {
    for (int field : chosen) {
        Predicate p;
        if (field >= kIntFields) {
            if (random.Below(2) == 0) {
                p.comparisons.push_back({field, STR_EQ, random.Below(kTextRange)});
            } else {
                p.kind = IN_LIST;
                for (int v : DistinctValues(random, 1 + random.Below(rule.any ? 3 : 10), kTextRange))
                    p.comparisons.push_back({field, STR_EQ, v});
            }
            rule.predicates.push_back(std::move(p));
            continue;
        }
        switch (random.Below(rule.any ? 5 : 6)) {
            case 0:
                p.comparisons.push_back({field, INT_EQ, random.Below(kIntRange)});
                break;
            case 1:
                p.comparisons.push_back({field, INT_GT, kIntRange - 1 - random.Below(kEdge)});
                break;
            case 2:
                p.comparisons.push_back({field, INT_LT, random.Below(kEdge)});
                break;
            case 3: {
                p.kind = RANGE;
                const int low = random.Below(kIntRange - kEdge);
                p.comparisons.push_back({field, INT_GE, low});
                p.comparisons.push_back({field, INT_LE, low + random.Below(kEdge)});
                break;
            }
            case 4:
                p.kind = IN_LIST;
                for (int v : DistinctValues(random, 1 + random.Below(rule.any ? 10 : 50), kIntRange))
                    p.comparisons.push_back({field, INT_EQ, v});
                break;
            default:
                p.comparisons.push_back({field, INT_NE, random.Below(kIntRange)});
                break;
        }
        rule.predicates.push_back(std::move(p));
    }
}

// Predicates chosen so that a few rules hit per event whatever the size: <> (nearly always true)
// only in conjunctions, bounds near the ends of the range, narrow ranges and short lists.
// gated: conjunctions only, each with the gate of the constant workload.
std::vector<GeneratedRule> GenerateMixedRules(int count, bool gated = false) {
    Random random(0x3a1ed000u + static_cast<uint64_t>(count));
    std::vector<GeneratedRule> rules(static_cast<size_t>(count));
    const int gate = gated && count > kConstantHitsBase
                         ? static_cast<int>(static_cast<int64_t>(kIntRange) * kConstantHitsBase / count)
                         : 0;
    for (GeneratedRule& rule : rules) {
        const int k = 1 + random.Below(5);
        rule.any = !gated && k >= 2 && random.Below(10) < 3;
        if (gate > 0) {
            // The gate's field is one the rule does not use: drawn after the others, from the rest.
            std::vector<int> fields = DistinctFields(random, k);
            int gateField = random.Below(kIntFields);
            while (std::find(fields.begin(), fields.end(), gateField) != fields.end())
                gateField = (gateField + 1) % kIntFields;
            rule.predicates.push_back({SINGLE, {{gateField, INT_LT, gate}}});
            AddMixedPredicates(random, rule, fields);
            continue;
        }
        AddMixedPredicates(random, rule, DistinctFields(random, k));
    }
    return rules;
}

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
        auto add = [&rule](Comparison c) { rule.predicates.push_back({SINGLE, {c}}); };
        for (int field : fields) {
            if (field < kIntFields) {
                Op op = static_cast<Op>(random.Below(3));
                // Bounds near the ends of the range for < and >, so that a few rules hit per event
                // and the work follows the hits rather than the size of the rule base.
                int value = op == INT_EQ   ? random.Below(kIntRange)
                            : op == INT_GT ? kIntRange - 1 - random.Below(kEdge)
                                           : random.Below(kEdge);
                add({field, op, value});
            } else {
                add({field, STR_EQ, random.Below(kTextRange)});
            }
        }
    }
    return rules;
}

struct Event {
    int ints[kFields];
    std::string texts[kFields];
    std::vector<ZRDOData> values;
    std::string message;  // the PIPE20 layout: every value ended by "|"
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
            event.message += (f < kIntFields ? std::to_string(event.ints[f]) : event.texts[f]) + "|";
        }
    }
    return events;
}

// The event as the engine's field source; field names are "F600" to "F619".
class EventSource : public ZRFieldValueContainer {
  public:
    void Set(const Event& event) { m_event = &event; }
    char* GetFieldAscii(char*, int) override { return nullptr; }
    const ZRDOData* GetField(char* name, int instance) override {
        if (instance > 0 || name == nullptr || name[0] != 'F') return nullptr;
        if (name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9')
            return nullptr;
        int f = (name[1] - '0') * 100 + (name[2] - '0') * 10 + (name[3] - '0') - kFirstFieldId;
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
        bool any;
        std::vector<Predicate> predicates;
    };
    std::vector<Rule> rules;
};

NaiveTable BuildNaive(const std::vector<GeneratedRule>& generated) {
    NaiveTable table;
    table.rules.reserve(generated.size());
    int id = 1;
    for (const GeneratedRule& rule : generated) table.rules.push_back({id++, rule.any, rule.predicates});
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
        case INT_GE:
            return v >= c.value;
        case INT_LE:
            return v <= c.value;
        case INT_NE:
            return v != c.value;
        case kOps:
            break;
    }
    return false;
}

bool Holds(const Predicate& p, const Event& e) {
    if (p.kind == RANGE) return Holds(p.comparisons[0], e) && Holds(p.comparisons[1], e);
    for (const Comparison& c : p.comparisons)
        if (Holds(c, e)) return true;
    return false;
}

// The ids of the hit rules, ascending, into `hits` (reused).
void NaiveEval(const NaiveTable& table, const Event& event, std::vector<int>& hits) {
    hits.clear();
    for (const NaiveTable::Rule& rule : table.rules) {
        // A conjunction stops at its first false predicate, a disjunction at its first true one.
        bool hit = !rule.any;
        for (const Predicate& p : rule.predicates) {
            if (Holds(p, event) == rule.any) {
                hit = rule.any;
                break;
            }
        }
        if (hit) hits.push_back(rule.id);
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

std::string AppName(Shape shape, int size) {
    return std::string(kShapeNames[shape]) + std::to_string(size);
}

// Writes the rule base of application group `app` (its name the workload's and the size); false on
// failure. A rule of more than one argument has a top group (threshold: its predicate count, or 1 for
// a disjunction); a range in such a rule is a group of its own under it with threshold 2.
bool WriteRuleBase(ZRSesDBBase& session, int32_t app, Shape shape, const std::vector<GeneratedRule>& rules) {
    const int32_t msg = 1;
    const std::string name = AppName(shape, static_cast<int>(rules.size()));
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    bool ok = st->execute("INSERT INTO ZRR_APP (APP_ID, APP_NAME) VALUES (?, ?)", {app, name.c_str()}) == 1 &&
              st->execute("INSERT INTO ZRR_MSG (APP_ID, MSG_ID, CHG_ACT) VALUES (?, ?, 0)", {app, msg}) == 1;
    {
        Inserter ops(session,
                     "INSERT INTO ZRR_OPERATION (APP_ID, MSG_ID, OPERN_ID, FLD_INST_ID1, FLD_FUNC_ID1, "
                     "OPER_ID, FLD_INST_ID2, FLD_FUNC_ID2)",
                     8);
        for (int f = 0; f < kFields; ++f)
            for (int op = 0; op < kOps; ++op)
                if ((f < kIntFields) == (op != STR_EQ))
                    ops.Add({app, msg, f * kOps + op + 1, f + 1, 0, kOperatorIds[op], 0, 0});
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
            const GeneratedRule& rule = rules[i];
            const int32_t id = static_cast<int32_t>(i + 1);
            const auto arguments = static_cast<int32_t>(rule.Arguments());
            const auto k = static_cast<int32_t>(rule.predicates.size());
            const std::string ruleName = "R" + std::to_string(id);
            ruleRows.Add({app, msg, id, ruleName.c_str(), arguments, 1});
            const bool grouped = arguments >= 2;
            if (grouped) {
                // A lone range is the rule's top group itself.
                const int32_t threshold = rule.any ? 1 : k == 1 && rule.predicates[0].kind == RANGE ? 2 : k;
                groups.Add({app, msg, id, 1, rule.any ? "|" : "&", threshold, 0});
            }
            int32_t seq = 0;
            int32_t groupSeq = 1;
            for (const Predicate& p : rule.predicates) {
                int32_t group = grouped ? 1 : 0;
                if (p.kind == RANGE && k >= 2) {
                    group = ++groupSeq;
                    groups.Add({app, msg, id, group, "&", 2, 1});
                }
                for (const Comparison& c : p.comparisons) {
                    const std::string value = c.op == STR_EQ ? Text(c.value) : std::to_string(c.value);
                    args.Add({app, msg, id, ++seq, c.field * kOps + c.op + 1, value.c_str(),
                              c.op == STR_EQ ? 0 : c.value, " ", 1, group, static_cast<int32_t>(value.size())});
                }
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
    std::map<std::pair<int, int>, std::vector<GeneratedRule>> rules;  // by (shape, size)
    std::map<std::pair<int, int>, bool> checked;
    std::unique_ptr<VRule, void (*)(VRule*)> engine{nullptr, DeleteRuleEngine};

    World() {
        QORV::UTIK::g_enteredMain = true;
        events = GenerateEvents();
        ZRSesDBBase* s = db.session();
        if (s == nullptr) return;
        // The layout EvalMessage parses; its field names are the rules' field names.
        ok = parsedefs::Install(*s) && parsedefs::InstallLayouts(*s);
        std::unique_ptr<ZRSqlObj> st(s->createStatement());
        ok = ok && st->execute("INSERT INTO ZRR_MSG_MSTR (MSG_ID, MSG_NAME) VALUES (1, ?)", {kMessageType}) == 1;
        for (int f = 0; ok && f < kFields; ++f) {
            const std::string name = "F" + std::to_string(kFirstFieldId + f);
            ok = st->execute("INSERT INTO ZRR_FLD (FLD_ID, FLD_NAME) VALUES (?, ?)", {f + 1, name.c_str()}) == 1 &&
                 st->execute("INSERT INTO ZRR_FLD_INST (FLD_INST_ID, FLD_ID, INSTANCE) VALUES (?, ?, 0)",
                             {f + 1, f + 1}) == 1;
        }
        if (ok) engine.reset(CreateRulesEngine(s, 0, nullptr));
        ok = ok && engine != nullptr;
    }

    // The rule base of a workload and size, written on first use (so that a run of a few cases, under
    // a profiler for one, writes only theirs); false when it cannot be written.
    bool Ensure(Shape shape, int size) {
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        if (!ok) return false;
        const std::pair<int, int> key{shape, size};
        if (rules.count(key)) return written[key];
        auto& generated = rules[key];
        generated = shape == PLAIN ? GenerateRules(size) : GenerateMixedRules(size, shape == CONSTANT);
        ZRSesDBBase* s = db.session();
        const auto app = static_cast<int32_t>(rules.size());
        appIds[key] = app;
        bool done = s->beginTransaction() == 1;
        done = done && WriteRuleBase(*s, app, shape, generated);
        done = done ? s->commitTransaction() == 1 : (s->rollbackTransaction(), false);
        written[key] = done;
        return done;
    }
    std::map<std::pair<int, int>, bool> written;
    std::map<std::pair<int, int>, int32_t> appIds;
    int32_t AppId(Shape shape, int size) { return appIds[{shape, size}]; }

    RuleSet& Impl() { return static_cast<RuleSet&>(*engine); }
};

World& TheWorld() {
    static World world;
    return world;
}

enum Entry { FIELDS, MESSAGE };

// Evaluates one event on the engine and collects the hit rule ids (reused vector).
bool EngineEval(VRule& engine, Entry entry, char* app, EventSource& source, const Event& event,
                std::vector<int>& hits) {
    hits.clear();
    source.Set(event);
    const int result =
        entry == FIELDS
            ? engine.EvalFields(app, kMessageType, &source, 0)
            : engine.EvalMessage(app, kMessageType, const_cast<char*>(event.message.data()),
                                 static_cast<int>(event.message.size()), nullptr, nullptr);
    if (!result) return false;
    while (RULE* rule = engine.GetHitRule()) hits.push_back(rule->ruleId);
    return true;
}

// Once per workload and size: both entry points of the engine and the naive evaluator agree on
// every event.
bool CheckAgreement(benchmark::State& state, Shape shape, int size) {
    World& w = TheWorld();
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!w.Ensure(shape, size)) {
        state.SkipWithError("the rules database could not be made");
        return false;
    }
    const std::pair<int, int> key{shape, size};
    if (w.checked.count(key)) return w.checked[key];
    std::string app = AppName(shape, size);
    NaiveTable table = BuildNaive(w.rules[key]);
    EventSource source;
    std::vector<int> engineHits, naiveHits;
    bool same = true;
    for (Entry entry : {FIELDS, MESSAGE}) {
        for (const Event& event : w.events) {
            if (!EngineEval(*w.engine, entry, app.data(), source, event, engineHits)) {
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
    }
    w.engine->EndEvaluation();
    w.checked[key] = same;
    if (!same) state.SkipWithError("the engine and the naive evaluator hit different rules");
    return same;
}

// The calling thread's processor time in nanoseconds: the machine may be loaded, and the ratio
// compares two loops of the same thread.
double ThreadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Arguments: rule count, workload, entry point.
void BM_Engine(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    const auto entry = static_cast<Entry>(state.range(2));
    if (!CheckAgreement(state, shape, size)) return;
    World& w = TheWorld();
    std::string app = AppName(shape, size);
    EventSource source;
    std::vector<int> hits;
    hits.reserve(static_cast<size_t>(size));
    const size_t first = static_cast<size_t>(state.thread_index()) * 97;
    size_t i = first;
    // Each thread's first evaluation, before the clock starts: it takes the master when it is free,
    // else makes the thread's private copy, which serves every later evaluation.
    if (!EngineEval(*w.engine, entry, app.data(), source, w.events[i % kEvents], hits)) {
        state.SkipWithError("evaluation failed");
        return;
    }
    const IndexedEngine* own = w.Impl().ThreadEngine();
    const double copied = own != nullptr && own->useState == IndexedEngine::kPrivate ? 1 : 0;
    uint64_t hitCount = 0;
    const uint64_t allocationsBefore = t_allocations;
    const double engineStart = ThreadNanoseconds();
    for (auto _ : state) {
        if (!EngineEval(*w.engine, entry, app.data(), source, w.events[i++ % kEvents], hits)) {
            state.SkipWithError("evaluation failed");
            break;
        }
        hitCount += hits.size();
    }
    const double engineTime = ThreadNanoseconds() - engineStart;
    const uint64_t allocations = t_allocations - allocationsBefore;
    w.engine->EndEvaluation();
    // The naive evaluator over the same events, for the ratio.
    NaiveTable table = BuildNaive(w.rules[{shape, size}]);
    const auto naiveRuns = static_cast<size_t>(state.iterations());
    const double naiveStart = ThreadNanoseconds();
    for (size_t n = 0, j = first; n < naiveRuns; ++n) {
        NaiveEval(table, w.events[j++ % kEvents], hits);
        benchmark::DoNotOptimize(hits.data());
    }
    const double naiveTime = ThreadNanoseconds() - naiveStart;
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(size);
    // A thread's first evaluation makes its copy; after that an evaluation allocates nothing.
    state.counters["allocs/event"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["hits/event"] =
        benchmark::Counter(static_cast<double>(hitCount) / std::max<int64_t>(1, state.iterations()),
                           benchmark::Counter::kAvgThreads);
    state.counters["x_naive"] =
        benchmark::Counter(naiveTime > 0 ? engineTime / naiveTime : 0, benchmark::Counter::kAvgThreads);
    state.counters["copies"] = copied;  // summed over the threads
}

// The times a thread left the processor in its loop, per 1,000 events: by its own wish (waiting on a
// lock) or not (taken off by other work on the machine). Started at the loop's first iteration, after
// the threads' start barrier; the end barrier adds at most one wait per thread. The share of the
// time the threads ran is the CPU column over the time column and the thread count.
class ThreadUsage {
  public:
    void StartOnce() {
        if (m_started) return;
        m_started = true;
        getrusage(RUSAGE_THREAD, &m_usage);
    }
    void Stop(benchmark::State& state) {
        rusage now{};
        getrusage(RUSAGE_THREAD, &now);
        const auto perThousand = [&state](long count) {
            return benchmark::Counter(static_cast<double>(count) * 1000.0 /
                                          static_cast<double>(std::max<int64_t>(1, state.iterations())),
                                      benchmark::Counter::kAvgThreads);
        };
        state.counters["waits/kevent"] = perThousand(now.ru_nvcsw - m_usage.ru_nvcsw);
        state.counters["preempted/kevent"] = perThousand(now.ru_nivcsw - m_usage.ru_nivcsw);
    }

  private:
    bool m_started = false;
    rusage m_usage{};
};

// Threads evaluating on one engine, each on its own copy, in steady state: the copy is made and
// has seen every event once before the clock starts, and the loop does nothing but evaluate.
void BM_EngineThreads(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    const auto entry = static_cast<Entry>(state.range(2));
    if (!CheckAgreement(state, shape, size)) return;
    World& w = TheWorld();
    std::string app = AppName(shape, size);
    EventSource source;
    std::vector<int> hits;
    hits.reserve(static_cast<size_t>(size));
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    for (int n = 0; n < kEvents; ++n) {
        if (!EngineEval(*w.engine, entry, app.data(), source, w.events[i++ % kEvents], hits)) {
            state.SkipWithError("evaluation failed");
            return;
        }
    }
    const IndexedEngine* own = w.Impl().ThreadEngine();
    const double copied = own != nullptr && own->useState == IndexedEngine::kPrivate ? 1 : 0;
    const uint64_t allocationsBefore = t_allocations;
    ThreadUsage usage;
    for (auto _ : state) {
        usage.StartOnce();
        if (!EngineEval(*w.engine, entry, app.data(), source, w.events[i++ % kEvents], hits)) {
            state.SkipWithError("evaluation failed");
            break;
        }
    }
    usage.Stop(state);
    const uint64_t allocations = t_allocations - allocationsBefore;
    w.engine->EndEvaluation();
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/event"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["copies"] = copied;  // summed over the threads
}

// Arguments: rule count, workload.
void BM_Naive(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    if (!CheckAgreement(state, shape, size)) return;
    World& w = TheWorld();
    NaiveTable table = BuildNaive(w.rules[{shape, size}]);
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

// The naive evaluator on threads: what the machine lets threads without shared state reach.
void BM_NaiveThreads(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    if (!CheckAgreement(state, shape, size)) return;
    World& w = TheWorld();
    NaiveTable table = BuildNaive(w.rules[{shape, size}]);
    std::vector<int> hits;
    hits.reserve(static_cast<size_t>(size));
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    ThreadUsage usage;
    for (auto _ : state) {
        usage.StartOnce();
        NaiveEval(table, w.events[i++ % kEvents], hits);
        benchmark::DoNotOptimize(hits.data());
    }
    usage.Stop(state);
    state.SetItemsProcessed(state.iterations());
}

// The one-time load: a new engine's first evaluation of the pair reads the rule base.
void BM_EngineLoad(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    World& w = TheWorld();
    if (!w.Ensure(PLAIN, size)) {
        state.SkipWithError("the rules database could not be made");
        return;
    }
    std::string app = AppName(PLAIN, size);
    EventSource source;
    std::vector<int> hits;
    double loadTime = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<VRule, void (*)(VRule*)> engine(CreateRulesEngine(w.db.session(), 0, nullptr),
                                                        DeleteRuleEngine);
        if (!engine || !EngineEval(*engine, FIELDS, app.data(), source, w.events[0], hits)) {
            state.SkipWithError("load failed");
            break;
        }
        loadTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        engine->EndEvaluation();
    }
    // The same rows read with one plain query per table, every column of every row touched.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ZRSqlObj> st(w.db.session()->createStatement());
    int64_t cells = 0;
    for (const char* table : {"ZRR_RULE", "ZRR_OPERATION", "ZRR_BOOLEAN", "ZRR_ARG"}) {
        const std::string sql = std::string("SELECT * FROM ") + table + " WHERE APP_ID = ?";
        const int32_t appId = w.AppId(PLAIN, size);
        if (st->execute(sql.c_str(), {appId}) < 0) state.SkipWithError("the plain read failed");
        for (int r = 0; r < st->rowCount(); ++r)
            for (int c = 0; c < st->colCount(); ++c) cells += st->column(r, c).isNull() ? 0 : 1;
    }
    benchmark::DoNotOptimize(cells);
    const double readTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["rules"] = size;
    state.counters["rows_ms"] = readTime * 1e3;
    state.counters["x_rows"] = readTime > 0 ? loadTime / static_cast<double>(state.iterations()) / readTime : 0;
}

// The heap in use by the whole process (small blocks and mapped ones).
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The memory of one thread's private copy: while this thread holds the master of the pair, a second
// thread's first evaluation makes its copy (and the copy's first plan); the heap it added, measured
// with nothing else running, is "copy_MB". The master's own load is "master_MB".
void BM_EngineCopyMemory(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    World& w = TheWorld();
    if (!w.Ensure(PLAIN, size)) {
        state.SkipWithError("the rules database could not be made");
        return;
    }
    std::string app = AppName(PLAIN, size);
    double masterBytes = 0;
    double copyBytes = 0;
    for (auto _ : state) {
        // A fresh engine, so the master is loaded here and held by this thread.
        std::unique_ptr<VRule, void (*)(VRule*)> engine(CreateRulesEngine(w.db.session(), 0, nullptr),
                                                        DeleteRuleEngine);
        EventSource source;
        std::vector<int> hits;
        const size_t beforeMaster = HeapInUse();
        if (!engine || !EngineEval(*engine, FIELDS, app.data(), source, w.events[0], hits)) {
            state.SkipWithError("load failed");
            break;
        }
        masterBytes = static_cast<double>(HeapInUse() - beforeMaster);
        bool ok = false;
        bool copied = false;
        std::thread second([&] {
            EventSource own;
            std::vector<int> found;
            const size_t before = HeapInUse();
            ok = EngineEval(*engine, FIELDS, app.data(), own, w.events[1], found);
            copyBytes = static_cast<double>(HeapInUse() - before);
            const IndexedEngine* mine = static_cast<RuleSet&>(*engine).ThreadEngine();
            copied = mine != nullptr && mine->useState == IndexedEngine::kPrivate;
            engine->EndEvaluation();
        });
        second.join();
        if (!ok || !copied) {
            state.SkipWithError("the second thread made no copy");
            break;
        }
        engine->EndEvaluation();
    }
    state.counters["rules"] = size;
    state.counters["master_MB"] = masterBytes / 1e6;
    state.counters["copy_MB"] = copyBytes / 1e6;
}

void BM_NaiveBuild(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    World& w = TheWorld();
    if (!w.Ensure(PLAIN, size)) {
        state.SkipWithError("the rules database could not be made");
        return;
    }
    for (auto _ : state) {
        NaiveTable table = BuildNaive(w.rules[{PLAIN, size}]);
        benchmark::DoNotOptimize(table.rules.data());
    }
    state.counters["rules"] = size;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int size : g_sizes) b->Arg(size);
}

void EngineCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rules", "shape", "parse"});
    for (int shape : {PLAIN, MIXED, CONSTANT})
        for (int entry : {FIELDS, MESSAGE})
            for (int size : g_sizes) b->Args({size, shape, entry});
}

void NaiveCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rules", "shape"});
    for (int shape : {PLAIN, MIXED, CONSTANT})
        for (int size : g_sizes) b->Args({size, shape});
}

}  // namespace

int main(int argc, char** argv) {
    // "--big" adds the largest rule bases; the benchmark library sees the other arguments.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--big")
            g_sizes.push_back(kBigSize);
        else if (std::string(argv[i]) == "--events" && i + 1 < argc)
            g_events = std::max<int64_t>(1, std::atoll(argv[++i]));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::internal::Benchmark* engine = benchmark::RegisterBenchmark("BM_Engine", BM_Engine)->Apply(EngineCases);
    benchmark::internal::Benchmark* naive = benchmark::RegisterBenchmark("BM_Naive", BM_Naive)->Apply(NaiveCases);
    if (g_events > 0) {
        engine->Iterations(g_events);
        naive->Iterations(g_events);
    }
    benchmark::RegisterBenchmark("BM_EngineLoad", BM_EngineLoad)
        ->Apply(Sizes)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_EngineCopyMemory", BM_EngineCopyMemory)
        ->Arg(1000)
        ->Arg(10000)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NaiveBuild", BM_NaiveBuild)->Apply(Sizes)->Unit(benchmark::kMillisecond);
    // 1,000 rules as well: eight copies of them fit in the shared cache, eight of 10,000 do not; and
    // with the parse, through the engine's one Formatter.
    benchmark::RegisterBenchmark("BM_EngineThreads", BM_EngineThreads)
        ->Args({1000, PLAIN, FIELDS})
        ->Args({1000, PLAIN, MESSAGE})
        ->Args({10000, PLAIN, FIELDS})
        ->ThreadRange(1, 8)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_NaiveThreads", BM_NaiveThreads)
        ->Args({1000, PLAIN})
        ->Args({10000, PLAIN})
        ->ThreadRange(1, 8)
        ->UseRealTime();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
