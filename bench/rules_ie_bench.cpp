// The rules export of a generated rule base (bench/rulesgen.h, 1,000 and 10,000 rules made once through
// the rules manager), written by ZRRMIe::Export() into a string stream at width 80; beside it the
// baseline: one SELECT per table in the export's order (groups, message types with their links,
// subscriptions, actions and options, rules, text chunks, permission rows with their participants,
// links), writing the same records with ZREncodeQELF and ZRWriteQELF. Both outputs are compared once
// per run; when they differ the first differing line is printed and no ratio. Records per second for
// each, and the export's time over the baseline's at the end. SQLite always, PostgreSQL when
// QORV_TEST_PG names a server.
// The import of that file: ZRRMIe::Import() into a fresh database per iteration, with transaction
// interval 0 (one transaction) and 100; beside it the baseline: the rows the first import wrote, dumped
// once and inserted into a fresh database with bound INSERT statements in one transaction. The tables
// of the imported and the loaded database are compared once per run. Rules per second for each, and
// the import's time over the load's at the end. Nothing is asserted.
// Import_Replace: 20 rules of a message type another group also uses, imported over themselves with
// overwrite and remove-and-write in one transaction (Rulport -i -O -T 0), on each back end.
// Import_ReplaceHalfInvalid: the same file with every second rule invalid, at intervals 5 and 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rulesbase.h"
#include "bench/rulesgen.h"
#include "pvx26tools/zrqelf.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"

namespace {

using qorv::testing::Backend;
using qorv::testing::TestDatabase;

constexpr int kWidth = 80;

std::string label(Backend backend, int count) {
    return std::string(backend == Backend::SQLite ? "SQLite" : "PostgreSQL") + "/" + std::to_string(count);
}

// The rule base of a back end and size, made once for the run.
struct Base {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ZRRMgrSet> mgr;
    std::string exported;
    std::string baseline;
    bool compared = false;
    bool equal = false;
    // The rows the first import wrote: per table its INSERT and the rows' values; and their dump.
    std::vector<std::pair<std::string, std::vector<std::vector<ZRSqlParam>>>> rows;
    std::string importedTables;
    bool loadCompared = false;
    bool loadEqual = false;
};

std::map<std::string, Base>& bases() {
    static std::map<std::string, Base> all;
    return all;
}

Base* baseFor(benchmark::State& state, Backend backend, int count) {
    Base& base = bases()[label(backend, count)];
    if (base.db == nullptr) {
        std::string why;
        base.db = TestDatabase::create(backend, true, &why);
        if (base.db == nullptr) {
            state.SkipWithError(why.c_str());
            return nullptr;
        }
        base.mgr = std::make_unique<ZRRMgrSet>(&base.db->session());
        qorv::testing::Messages quiet;
        if (!rulesbase::make(*base.mgr, base.db->session(), count)) {
            state.SkipWithError("the rule base could not be made");
            base.db.reset();
            return nullptr;
        }
        base.mgr->ZRRMgrSetProperty("ExportLineWidth", kWidth);
    }
    return &base;
}

int countRecords(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

void Export_Engine(benchmark::State& state, Backend backend, int count) {
    Base* base = baseFor(state, backend, count);
    if (base == nullptr) return;
    uint64_t statements = 0;
    for (auto _ : state) {
        const uint64_t before = base->db->session().statementCount();
        std::stringstream file, errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*base->mgr), file, errors, log, nullptr, nullptr, 5.6f);
        if (ie.Export() != 1) {
            state.SkipWithError("the export failed");
            return;
        }
        state.PauseTiming();
        statements = base->db->session().statementCount() - before;
        base->exported = file.str();
        state.ResumeTiming();
    }
    // Statements one export ran, per rule: what the record writers ask of the database.
    state.counters["statements/rule"] = static_cast<double>(statements) / count;
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * countRecords(base->exported),
                                                     benchmark::Counter::kIsRate);
}

// ---- the baseline ----

struct Text {
    std::ostringstream record;
    std::string out;
    std::ostringstream file;

    void start(int code) {
        record.str("");
        record << code << ',';
    }
    void text(const std::string& value, bool last = false) { ZREncodeQELF(record, value.c_str(), last ? "\n" : ","); }
    void number(int32_t value, bool last = false) { ZREncodeQELF(record, value, last ? "\n" : ","); }
    void date(bool last = false) {
        ZRDate zero{};
        ZREncodeQELF(record, zero, last ? "\n" : ",");
    }
    void write() { ZRWriteQELF(record, file, kWidth); }
};

struct Row {
    std::vector<std::string> columns;
    const std::string& operator[](size_t i) const { return columns[i]; }
    int32_t number(size_t i) const { return static_cast<int32_t>(std::strtol(columns[i].c_str(), nullptr, 10)); }
};

// Every column as text, trailing blanks cut as the store reads its names and texts (but for the
// chunks of an expression, which are joined as stored).
std::vector<Row> select(ZRSqlObj& st, const char* sql, bool trim = true) {
    std::vector<Row> rows;
    const int n = st.execute(sql);
    for (int r = 0; r < n; ++r) {
        Row row;
        for (int c = 0; c < st.colCount(); ++c) {
            std::string_view text = st.column(r, c).view();
            while (trim && !text.empty() && text.back() == ' ') text.remove_suffix(1);
            row.columns.emplace_back(text);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string key2(const std::string& a, const std::string& b) {
    return a + '\x01' + b;
}

// The same file, from one query per table.
std::string baselineExport(ZRSesDBBase& session, const char* version) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const auto apps = select(*st, "SELECT APP_ID, APP_NAME FROM ZRR_APP ORDER BY APP_ID");
    const auto msgs = select(*st,
                             "SELECT L.APP_ID, L.MSG_ID, M.MSG_NAME, M.EVAL_TYPE FROM ZRR_MSG L, ZRR_MSG_MSTR M"
                             " WHERE L.MSG_ID = M.MSG_ID ORDER BY L.APP_ID, L.MSG_ID");
    const auto subs = select(*st,
                             "SELECT APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_COMMENT, SUBN_ACTIVE FROM ZRR_SUBN_LIST"
                             " ORDER BY APP_ID, MSG_ID, SUBN_NAME");
    const auto actions = select(*st,
                                "SELECT APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME, OPT_VAL"
                                " FROM ZRR_SUBN_ACT ORDER BY APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, OPT_SEQ_NUM");
    const auto rules = select(*st,
                              "SELECT APP_ID, MSG_ID, RULE_ID, RULE_NAME, ARG_CNT, OR_CND, SUBR_ID, RULE_ACTIVE"
                              " FROM ZRR_RULE ORDER BY APP_ID, MSG_ID, RULE_ID");
    const auto chunks =
        select(*st, "SELECT APP_ID, MSG_ID, RULE_ID, EXP_DATA FROM ZRR_EXP ORDER BY APP_ID, MSG_ID, RULE_ID, SEQ_NUM",
               false);
    // Permission rows by the names of their component's levels, in participant order; no "Read" rows.
    const auto perms = select(*st,
                              "SELECT H.CMPNT_TYPE, C.CMPNT_KEY, B.CMPNT_KEY, A.CMPNT_KEY, P.PARTICIPANT_NAME,"
                              " L.ATTR_NAME, L.ATTR_VAL"
                              " FROM ZR_CMPNT_GRANT A, ZR_HIERARCHY H, ZR_CMPNT_GRANT B, ZR_HIERARCHY HB,"
                              " ZR_CMPNT_GRANT C, ZR_HIERARCHY HC, ZR_PERMISSION_LIST L, ZR_PARTICIPANT P"
                              " WHERE A.HIERARCHY_ID = H.HIERARCHY_ID AND H.CMPNT_TYPE IN ('Rule', 'Subscription')"
                              " AND B.GRANT_ID = A.GRANT_ID AND B.HIERARCHY_ID = HB.HIERARCHY_ID"
                              " AND HB.CMPNT_TYPE = 'MessageType'"
                              " AND C.GRANT_ID = A.GRANT_ID AND C.HIERARCHY_ID = HC.HIERARCHY_ID"
                              " AND HC.CMPNT_TYPE = 'ApplicationGroup'"
                              " AND L.GRANT_ID = A.GRANT_ID AND P.PARTICIPANT_ID = L.PARTICIPANT_ID"
                              " AND L.ATTR_NAME <> 'Read' ORDER BY A.GRANT_ID, L.PARTICIPANT_ID, L.SEQ_NUM");
    const auto links = select(*st,
                              "SELECT K.APP_ID, K.MSG_ID, K.RULE_ID, S.SUBN_NAME FROM ZRR_SUBN_MSTR K, ZRR_SUBN_LIST S"
                              " WHERE K.APP_ID = S.APP_ID AND K.MSG_ID = S.MSG_ID AND K.SUBN_ID = S.SUBN_ID"
                              " AND K.RULE_ID > 0 ORDER BY K.APP_ID, K.MSG_ID, K.RULE_ID, S.SUBN_NAME");

    // Grouped by their keys, in the order of the queries.
    std::map<std::string, std::vector<const Row*>> msgsOf, subsOf, actionsOf, rulesOf, permsOf, linksOf;
    std::map<std::string, std::string> textOf;
    for (const Row& r : msgs) msgsOf[r[0]].push_back(&r);
    for (const Row& r : subs) subsOf[key2(r[0], r[1])].push_back(&r);
    for (const Row& r : actions) actionsOf[key2(key2(r[0], r[1]), r[2])].push_back(&r);
    for (const Row& r : rules) rulesOf[key2(r[0], r[1])].push_back(&r);
    for (const Row& r : chunks) textOf[key2(key2(r[0], r[1]), r[2])] += r[3];
    for (const Row& r : perms) permsOf[r[0] + '\x02' + key2(key2(r[1], r[2]), r[3])].push_back(&r);
    for (const Row& r : links) linksOf[key2(key2(r[0], r[1]), r[2])].push_back(&r);
    static const std::vector<const Row*> kNone;
    auto of = [](const std::map<std::string, std::vector<const Row*>>& m, const std::string& k) -> const auto& {
        const auto found = m.find(k);
        return found == m.end() ? kNone : found->second;
    };

    Text t;
    t.record.str("");
    ZREncodeQELF(t.record, "R", "\n");
    t.write();
    t.start(10001), t.text(version, true), t.write();
    t.start(10000), t.text("ISO-8859-1", true), t.write();
    for (const Row& app : apps) {
        const std::string& a = app[1];
        t.start(10002), t.text(a, true), t.write();
        for (const Row* msg : of(msgsOf, app[0])) {
            const std::string& m = (*msg)[2];
            t.start(10003), t.text(a), t.text(m), t.text((*msg)[3], true), t.write();
            const std::string ids = key2(app[0], (*msg)[1]);
            for (const Row* sub : of(subsOf, ids)) {
                const std::string& s = (*sub)[3];
                t.start(10007), t.text(a), t.text(m), t.text(""), t.text(s), t.text((*sub)[4]), t.date(), t.date();
                t.number(sub->number(5), true), t.write();
                int lastAction = 0;
                for (const Row* act : of(actionsOf, key2(ids, (*sub)[2]))) {
                    const int32_t seq = act->number(3);
                    if (seq != lastAction) {
                        t.start(10008), t.text(a), t.text(m), t.text(""), t.text(s), t.text((*act)[4]);
                        t.number(seq, true), t.write();
                        lastAction = seq;
                    }
                    t.start(10009), t.text(a), t.text(m), t.text(""), t.text(s), t.text((*act)[4]), t.number(seq);
                    t.text((*act)[6]), t.number(act->number(5)), t.text((*act)[7], true), t.write();
                }
                for (const Row* p : of(permsOf, "Subscription\x02" + key2(key2(a, m), s))) {
                    t.start(10012), t.text(a), t.text(m), t.text(""), t.text(s), t.text((*p)[4]), t.text((*p)[5]);
                    t.text((*p)[6], true), t.write();
                }
            }
            for (const Row* rule : of(rulesOf, ids)) {
                const std::string& r = (*rule)[3];
                t.start(10004), t.text(a), t.text(m), t.text(r), t.number(rule->number(4)), t.number(rule->number(5));
                t.number(rule->number(6)), t.number(rule->number(7), true), t.write();
                for (const Row* p : of(permsOf, "Rule\x02" + key2(key2(a, m), r))) {
                    t.start(10010), t.text(a), t.text(m), t.text(r), t.text((*p)[4]), t.text((*p)[5]);
                    t.text((*p)[6], true), t.write();
                }
                const std::string ruleIds = key2(ids, (*rule)[2]);
                const auto text = textOf.find(ruleIds);
                if (text != textOf.end() && !text->second.empty()) {
                    std::string oneLine = text->second;
                    for (char& c : oneLine)
                        if (c == '\r' || c == '\n') c = ' ';
                    t.start(10011), t.text(a), t.text(m), t.text(r), t.text(oneLine), t.date(), t.date(true);
                    t.write();
                }
                for (const Row* link : of(linksOf, ruleIds)) {
                    t.start(10013), t.text(a), t.text(m), t.text(r), t.text((*link)[3], true), t.write();
                }
            }
        }
    }
    return t.file.str();
}

void Export_Baseline(benchmark::State& state, Backend backend, int count) {
    Base* base = baseFor(state, backend, count);
    if (base == nullptr) return;
    for (auto _ : state) {
        const std::string out = baselineExport(base->db->session(), "5.6");
        state.PauseTiming();
        base->baseline = out;
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * countRecords(base->baseline),
                                                     benchmark::Counter::kIsRate);
    if (!base->compared && !base->exported.empty()) {
        base->compared = true;
        base->equal = base->exported == base->baseline;
        if (!base->equal) {
            std::istringstream a(base->exported), b(base->baseline);
            std::string la, lb;
            for (int line = 1;; ++line) {
                const bool ga = static_cast<bool>(std::getline(a, la));
                const bool gb = static_cast<bool>(std::getline(b, lb));
                if (!ga && !gb) break;
                if (!ga || !gb || la != lb) {
                    std::printf("%s: first differing line %d\n  export:   %s\n  baseline: %s\n",
                                label(backend, count).c_str(), line, ga ? la.c_str() : "(end)",
                                gb ? lb.c_str() : "(end)");
                    break;
                }
            }
        }
    }
}

// ---- the import ----

// The tables an import writes, the counters among them.
std::vector<std::string> importTables() {
    std::vector<std::string> tables = qorv::testing::kRulesTables;
    tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
    return tables;
}

// The file the import reads: the export of the rule base, written once.
const std::string* exportedFile(benchmark::State& state, Base& base) {
    if (base.exported.empty()) {
        std::stringstream file, errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*base.mgr), file, errors, log, nullptr, nullptr, 5.6f);
        if (ie.Export() != 1) {
            state.SkipWithError("the export failed");
            return nullptr;
        }
        base.exported = file.str();
    }
    return &base.exported;
}

// A fresh seeded database with its rules manager at the export's width.
struct Fresh {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ZRRMgrSet> mgr;

    bool make(benchmark::State& state, Backend backend) {
        mgr.reset();
        db.reset();
        std::string why;
        db = TestDatabase::create(backend, true, &why);
        if (db == nullptr) {
            state.SkipWithError(why.c_str());
            return false;
        }
        mgr = std::make_unique<ZRRMgrSet>(&db->session());
        mgr->ZRRMgrSetProperty("ExportLineWidth", kWidth);
        return true;
    }
};

// Every row of the import's tables, each with the INSERT that writes it again.
void dumpRows(ZRSesDBBase& session, Base& base) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    base.rows.clear();
    for (const std::string& table : importTables()) {
        const std::string select = "SELECT * FROM " + table;
        const int n = st->execute(select.c_str());
        if (n < 0) continue;
        std::string columns, marks;
        for (int c = 0; c < st->colCount(); ++c) {
            columns += (c ? ", " : "") + std::string(st->colName(c));
            marks += c ? ", ?" : "?";
        }
        std::vector<std::vector<ZRSqlParam>> rows;
        for (int r = 0; r < n; ++r) {
            std::vector<ZRSqlParam> values;
            for (int c = 0; c < st->colCount(); ++c) {
                const ZRSqlColumnData& value = st->column(r, c);
                if (value.isNull())
                    values.emplace_back(nullptr);
                else if (value.isIntegral())
                    values.emplace_back(value.asInt());
                else
                    values.emplace_back(value.view());
            }
            rows.push_back(std::move(values));
        }
        base.rows.emplace_back("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", std::move(rows));
    }
    base.importedTables = qorv::testing::dumpTables(session, importTables());
}

void Import_Engine(benchmark::State& state, Backend backend, int count, int interval) {
    Base* base = baseFor(state, backend, count);
    if (base == nullptr) return;
    const std::string* text = exportedFile(state, *base);
    if (text == nullptr) return;
    Fresh fresh;
    std::ostringstream console;
    uint64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!fresh.make(state, backend)) return;
        std::stringstream file(*text), errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*fresh.mgr), file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetTransactionInterval(interval);
        ZRRMSetConsole(nullptr, &console);
        qorv::testing::Messages quiet;
        const uint64_t before = fresh.db->session().statementCount();
        state.ResumeTiming();
        const long result = ie.Import();
        state.PauseTiming();
        statements = fresh.db->session().statementCount() - before;
        ZRRMSetConsole(nullptr, nullptr);
        console.str("");
        if (result != 1) {
            state.SkipWithError(("the import failed: " + errors.str().substr(0, 200)).c_str());
            return;
        }
        if (base->rows.empty()) dumpRows(fresh.db->session(), *base);
        state.ResumeTiming();
    }
    // Statements one import ran, per rule; the load runs one per row.
    state.counters["statements/rule"] = static_cast<double>(statements) / count;
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

void Import_Load(benchmark::State& state, Backend backend, int count) {
    Base* base = baseFor(state, backend, count);
    if (base == nullptr) return;
    if (base->rows.empty()) {
        state.SkipWithError("no import ran before the load: run the Import_Engine case of this size first");
        return;
    }
    Fresh fresh;
    size_t rowCount = 0;
    for (const auto& table : base->rows) rowCount += table.second.size();
    for (auto _ : state) {
        state.PauseTiming();
        if (!fresh.make(state, backend)) return;
        ZRSesDBBase& session = fresh.db->session();
        std::unique_ptr<ZRSqlObj> st(session.createStatement());
        // The seed's own rows of these tables give way to the imported ones.
        for (const std::string& table : importTables()) st->execute(("DELETE FROM " + table).c_str());
        state.ResumeTiming();
        bool ok = session.beginTransaction() == 1;
        for (const auto& [insert, rows] : base->rows)
            for (const auto& values : rows) ok = ok && st->execute(insert.c_str(), values) == 1;
        ok = ok && session.commitTransaction() == 1;
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("the plain load failed");
            return;
        }
        if (!base->loadCompared) {
            base->loadCompared = true;
            base->loadEqual = qorv::testing::dumpTables(session, importTables()) == base->importedTables;
            if (!base->loadEqual)
                std::printf("%s: the loaded tables differ from the imported ones\n", label(backend, count).c_str());
        }
        state.ResumeTiming();
    }
    state.counters["statements/rule"] = static_cast<double>(rowCount) / count;
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// ---- a rule set replaced in one transaction ----

// Group G's message type M holds the 20 rules of the file and is also group H's, as the file was
// exported from; the import removes G/M and writes it again (overwrite, remove-and-write), all in one
// transaction. Removing a message type another group keeps steps its counter rows inside that
// transaction, which every later id draw of the import then meets.
constexpr int kReplacedRules = 20;

bool makeShared(ZRRMgrSet& mgr, ZRSesDBBase& session) {
    if (session.beginTransaction() != 1) return false;
    bool ok = true;
    for (const char* app : {"G", "H"}) {
        const ZRRApp key = qorv::testing::appKey(app);
        const ZRRAppData data = qorv::testing::appData();
        const ZRRMsg msg = qorv::testing::msgKey(app, "M");
        const ZRRMsgData msgData = qorv::testing::msgData();
        ok = ok && mgr.ZRRMgrAddApp(&key, &data) == 1 && mgr.ZRRMgrAddMsg(&msg, &msgData) == 1;
    }
    ok = ok && qorv::testing::makeSubscription(mgr, "G", "M", "S", {{"PUT", {{"QUEUE", "Q"}}}}) == 1;
    const auto rules = rulesgen::Generator().Make(kReplacedRules);
    for (size_t i = 0; ok && i < rules.size(); ++i) {
        std::vector<std::string> links;
        if (i % 4 == 0) links.push_back("S");
        ok = qorv::testing::makeRule(mgr, "G", "M", "R" + std::to_string(i), rules[i].text, links) == 1;
    }
    if (!ok) {
        session.rollbackTransaction();
        return false;
    }
    return session.commitTransaction() == 1;
}

std::string halfInvalid(const std::string& exported);

// A fresh database with the shared message type and, the first time, G's export (through `shape`) in
// `text`; false with the benchmark's error set.
template <class Shape>
bool freshWithExport(benchmark::State& state, Backend backend, Fresh& fresh, std::string& text, Shape shape) {
    if (!fresh.make(state, backend)) return false;
    if (!makeShared(*fresh.mgr, fresh.db->session())) {
        state.SkipWithError("the shared message type could not be made");
        return false;
    }
    if (text.empty()) {
        std::stringstream file, errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*fresh.mgr), file, errors, log, nullptr, nullptr, 5.6f);
        const ZRRApp g = qorv::testing::appKey("G");
        if (ie.Export(&g) != 1) {
            state.SkipWithError("the export failed");
            return false;
        }
        text = shape(file.str());
    }
    return true;
}

void Import_Replace(benchmark::State& state, Backend backend) {
    Fresh fresh;
    std::string text;
    std::ostringstream console;
    uint64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qorv::testing::Messages quiet;
        if (!freshWithExport(state, backend, fresh, text, [](std::string exported) { return exported; })) return;
        std::stringstream file(text), errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*fresh.mgr), file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetOverwrite(1);
        ie.SetRemoveWrite(1);
        ie.SetTransactionInterval(0);
        ZRRMSetConsole(nullptr, &console);
        const uint64_t before = fresh.db->session().statementCount();
        state.ResumeTiming();
        const long result = ie.Import();
        state.PauseTiming();
        statements = fresh.db->session().statementCount() - before;
        ZRRMSetConsole(nullptr, nullptr);
        console.str("");
        if (result != 1) {
            state.SkipWithError(("the import failed: " + errors.str().substr(0, 200)).c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.counters["statements/rule"] = static_cast<double>(statements) / kReplacedRules;
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kReplacedRules, benchmark::Counter::kIsRate);
}

// The export of G with every second rule's expression cut to "F INT> ", which its item refuses: the
// import's failed items roll back to their savepoints between the valid ones.
std::string halfInvalid(const std::string& exported) {
    std::string joined;
    for (size_t i = 0; i < exported.size(); ++i) {
        if (exported[i] == '\\' && i + 1 < exported.size() && exported[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += exported[i];
    }
    std::istringstream in(joined);
    std::string line, text;
    while (std::getline(in, line)) {
        for (int i = 1; i < kReplacedRules; i += 2) {
            const std::string head = "10011,G,M,R" + std::to_string(i) + ",";
            if (line.rfind(head, 0) == 0) line = head + "F INT> ,00-00-00 00:00:00.000,00-00-00 00:00:00.000";
        }
        text += line + "\n";
    }
    return text;
}

// Import_Replace's file with every second rule invalid, at transaction interval 5 or 1: a failed item
// must not bring back the wait for the counter rows the import's transaction holds.
void Import_ReplaceHalfInvalid(benchmark::State& state, Backend backend, int interval) {
    Fresh fresh;
    std::string text;
    std::ostringstream console;
    for (auto _ : state) {
        state.PauseTiming();
        qorv::testing::Messages quiet;
        if (!freshWithExport(state, backend, fresh, text, halfInvalid)) return;
        std::stringstream file(text), errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(*fresh.mgr), file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetOverwrite(1);
        ie.SetRemoveWrite(1);
        ie.SetTransactionInterval(interval);
        ZRRMSetConsole(nullptr, &console);
        // The failed items' reports are not the figures.
        std::streambuf* const errorStream = std::cerr.rdbuf(console.rdbuf());
        state.ResumeTiming();
        ie.Import();
        state.PauseTiming();
        std::cerr.rdbuf(errorStream);
        ZRRMSetConsole(nullptr, nullptr);
        console.str("");
        state.ResumeTiming();
    }
    state.counters["rules/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kReplacedRules, benchmark::Counter::kIsRate);
}

struct Figures {
    double engine = 0, baseline = 0;
    double import0 = 0, import100 = 0, load = 0;
};
std::map<std::string, Figures>& figures() {
    static std::map<std::string, Figures> all;
    return all;
}

// Prints each case and, per back end and size, the export's time over the baseline's when both wrote
// the same bytes.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            std::string key = name.substr(slash + 1);
            key = key.substr(0, key.find("/iterations:"));
            key = key.substr(0, key.find("/min_time:"));
            if (name.rfind("Export_Engine", 0) == 0) figures()[key].engine = run.GetAdjustedRealTime();
            if (name.rfind("Export_Baseline", 0) == 0) figures()[key].baseline = run.GetAdjustedRealTime();
            if (name.rfind("Import_Engine", 0) == 0) {
                const size_t interval = key.find("/interval:");
                const bool whole = key.substr(interval) == "/interval:0";
                (whole ? figures()[key.substr(0, interval)].import0 : figures()[key.substr(0, interval)].import100) =
                    run.GetAdjustedRealTime();
            }
            if (name.rfind("Import_Load", 0) == 0) figures()[key].load = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [key, f] : figures()) {
            const auto base = bases().find(key);
            if (f.load > 0 && base != bases().end()) {
                if (!base->second.loadEqual) {
                    std::printf("%-20s the loaded tables differ: no import ratio\n", key.c_str());
                } else {
                    if (f.import100 > 0)
                        std::printf("%-20s import (interval 100) / plain load: %.1fx\n", key.c_str(),
                                    f.import100 / f.load);
                    if (f.import0 > 0)
                        std::printf("%-20s import (interval 0) / plain load: %.1fx\n", key.c_str(), f.import0 / f.load);
                }
            }
            if (f.engine <= 0 || f.baseline <= 0) continue;
            if (base == bases().end() || !base->second.equal) {
                std::printf("%-20s the outputs differ: no ratio\n", key.c_str());
                continue;
            }
            std::printf("%-20s export / plain SQL: %.1fx\n", key.c_str(), f.engine / f.baseline);
        }
    }
};

void registerAll() {
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        const std::string b = backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
        benchmark::RegisterBenchmark(("Import_Replace/" + b + "/" + std::to_string(kReplacedRules)).c_str(),
                                     Import_Replace, backend)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        for (int interval : {5, 1})
            benchmark::RegisterBenchmark(("Import_ReplaceHalfInvalid/" + b + "/" + std::to_string(kReplacedRules) +
                                          "/interval:" + std::to_string(interval))
                                             .c_str(),
                                         Import_ReplaceHalfInvalid, backend, interval)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        for (int count : {1000, 10000}) {
            const std::string n = std::to_string(count);
            benchmark::RegisterBenchmark(("Export_Engine/" + b + "/" + n).c_str(), Export_Engine, backend, count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Export_Baseline/" + b + "/" + n).c_str(), Export_Baseline, backend, count)
                ->Unit(benchmark::kMillisecond);
            // Each iteration makes a database: a few runs of the whole import are enough.
            const int runs = count > 1000 ? 1 : 3;
            for (int interval : {0, 100})
                benchmark::RegisterBenchmark(("Import_Engine/" + b + "/" + n + "/interval:" + std::to_string(interval)).c_str(),
                                             Import_Engine, backend, count, interval)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(runs);
            benchmark::RegisterBenchmark(("Import_Load/" + b + "/" + n).c_str(), Import_Load, backend, count)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(runs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bases().clear();
    benchmark::Shutdown();
    return 0;
}
