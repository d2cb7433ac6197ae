// The permission questions the format export asks of every component it writes, through the
// permission C functions, beside a plain select of the rows each answer rests on, on the same
// session: the component's row by name and its grant's rights with their participants' names.
// 1,000 fields, each with a grant for the session user (owner and update) and for "PUBLIC" (update);
// every case walks the fields in turn. Each case prints "x_select", its processor time per call over
// the plain select's, and the statements one call runs (counted on the session). Questions 0 to 6:
// owner defined, update defined, owner associated, update associated, participant info of kinds 1,
// 2 and 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "permcapi/permcapi.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"

namespace {

constexpr int kFields = 1000;
constexpr int32_t kFieldHierarchy = 20;

std::string FieldName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "FIELD%06d", n);
    return name;
}

ZRMgrComponent Component(const std::string& name) {
    ZRMgrComponent c;
    c.hasComponent = 1;
    std::memcpy(c.component.name, name.data(), std::min(name.size(), sizeof c.component.name - 1));
    c.component.type = kFieldHierarchy;
    return c;
}

struct World {
    benchdb::TempDefinitions db{"perm_bench"};
    std::vector<ZRMgrComponent> components;
    bool ok = false;

    World() {
        ZRSesDBBase* s = db.session();
        if (s == nullptr) return;
        std::unique_ptr<ZRSqlObj> st(s->createStatement());
        ok = s->beginTransaction() == 1;
        for (int n = 1; ok && n <= kFields; ++n) {
            const std::string name = FieldName(n);
            ok = st->execute("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ' ')",
                             {static_cast<int32_t>(n), name.c_str()}) == 1;
            components.push_back(Component(name));
            ok = ok && ZRMgrSetNewObjectPermissions(s, &components.back()) == 1 &&
                 ZRMgrSetUpdatePermission(s, &components.back(), "PUBLIC", 1) == 1;
        }
        ok = ok && s->commitTransaction() == 1;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// The rows behind one answer, in one statement: the field by name, its grant, the rights and the
// names of their participants.
const char* const kPlainSelect =
    "SELECT f.FLD_ID, p.PARTICIPANT_NAME, l.ATTR_NAME, l.ATTR_VAL FROM ZRF_FLD f "
    "JOIN ZR_CMPNT_GRANT g ON g.HIERARCHY_ID = ? AND g.CMPNT_KEY = CAST(f.FLD_ID AS VARCHAR(120)) "
    "JOIN ZR_PERMISSION_LIST l ON l.GRANT_ID = g.GRANT_ID "
    "JOIN ZR_PARTICIPANT p ON p.PARTICIPANT_ID = l.PARTICIPANT_ID WHERE f.FLD_NAME = ?";

// The calling thread's processor time: the machine may be loaded, and SQLite works on the caller's
// thread, so both sides are measured alike.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The plain select over the same components, as many times; its time per call.
double PlainSelectSeconds(World& w, int64_t calls, int64_t& rows) {
    std::unique_ptr<ZRSqlObj> st(w.db.session()->createStatement());
    const double start = ThreadSeconds();
    for (int64_t i = 0; i < calls; ++i) {
        const ZRMgrComponent& c = w.components[static_cast<size_t>(i % kFields)];
        rows += st->execute(kPlainSelect, {kFieldHierarchy, c.component.name});
    }
    return (ThreadSeconds() - start) / static_cast<double>(calls);
}

enum Question { OWNER_DEFINED, UPDATE_DEFINED, OWNER_ASSOCIATED, UPDATE_ASSOCIATED, INFO_1, INFO_2, INFO_3 };

int32_t Ask(Question q, ZRSesDBBase* s, const ZRMgrComponent& c, char* buffer, int32_t size) {
    switch (q) {
        case OWNER_DEFINED:
            return ZRMgrHasOwnerPermDefined(s, &c);
        case UPDATE_DEFINED:
            return ZRMgrHasUpdatePermDefined(s, &c);
        case OWNER_ASSOCIATED:
            return ZRMgrHasOwnerPermAssociated(s, &c);
        case UPDATE_ASSOCIATED:
            return ZRMgrHasUpdatePermAssociated(s, &c);
        case INFO_1:
            return ZRMgrGetParticipantInfo(s, &c, buffer, size, 1);
        case INFO_2:
            return ZRMgrGetParticipantInfo(s, &c, buffer, size, 2);
        case INFO_3:
            return ZRMgrGetParticipantInfo(s, &c, buffer, size, 3);
    }
    return -3;
}

void BM_Question(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the definitions could not be made");
        return;
    }
    const auto question = static_cast<Question>(state.range(0));
    ZRSesDBBase* s = w.db.session();
    char buffer[4096];
    // Every answer must be a yes (or a list) before timing: a refusal would time the wrong road.
    if (Ask(question, s, w.components[0], buffer, sizeof buffer) != 1) {
        state.SkipWithError("the question did not answer 1");
        return;
    }
    const uint64_t statementsBefore = s->statementCount();
    int64_t i = 0;
    const double start = ThreadSeconds();
    for (auto _ : state) {
        if (Ask(question, s, w.components[static_cast<size_t>(i++ % kFields)], buffer, sizeof buffer) != 1) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    const double perCall = (ThreadSeconds() - start) / static_cast<double>(std::max<int64_t>(1, i));
    const uint64_t statements = s->statementCount() - statementsBefore;
    int64_t rows = 0;
    const double perSelect = PlainSelectSeconds(w, std::max<int64_t>(i, 100), rows);
    state.counters["statements/call"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
    state.counters["select_us"] = perSelect * 1e6;
    state.counters["x_select"] = perSelect > 0 ? perCall / perSelect : 0;
}

void BM_PlainSelect(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the definitions could not be made");
        return;
    }
    std::unique_ptr<ZRSqlObj> st(w.db.session()->createStatement());
    int64_t i = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        const ZRMgrComponent& c = w.components[static_cast<size_t>(i++ % kFields)];
        rows += st->execute(kPlainSelect, {kFieldHierarchy, c.component.name});
    }
    state.counters["rows/select"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_PlainSelect);
BENCHMARK(BM_Question)->ArgName("question")->DenseRange(OWNER_DEFINED, INFO_3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
