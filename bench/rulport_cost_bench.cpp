// What a rules import and export cost the database, by the built Rulport as an operator runs it: a
// generated rule base of 1,500 rules (bench/rulesgen.h, stored through the rules manager and written
// to a file by `Rulport -e`) imported into a fresh database (`Rulport -i FILE -o`) and exported again
// (`Rulport -e`). On PostgreSQL every statement the server logs for the run's database is counted
// (scripts/pgtemp's server logs the lines; the database is set to log_statement = 'all'), and the
// statements per rule are printed. Runs where QORV_TEST_PG names a server (scripts/pgtemp run); the
// PostgreSQL cases skip, saying so, otherwise. SQLite cases give the times alone.
// With QORV_BENCH_BASELINE naming another build tree (one whose bin/ holds Rulport, an older commit's
// say), every iteration runs that build's Rulport too, on a database of its own, the two in turn (the
// first of them alternating), so both meet the same load; the time of this build over the baseline's
// and both builds' statements per rule are printed at the end. Nothing is asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/childrun.h"
#include "bench/rulesbase.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/serverlog.h"
#include "testing/testenv.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qorv::testing::Backend;
using qorv::testing::TestDatabase;

constexpr int kRules = 1500;

// The two builds: this one's Rulport, and the baseline's when one is given.
struct Build {
    std::string name;
    std::string rulport;
};

std::vector<Build> builds() {
    std::vector<Build> all{{"this build", RULPORT_PATH}};
    const char* baseline = std::getenv("QORV_BENCH_BASELINE");
    if (baseline != nullptr && *baseline != '\0') {
        const fs::path program = fs::path(baseline) / "bin" / "Rulport";
        if (fs::exists(program))
            all.push_back({"baseline", program.string()});
        else
            std::fprintf(stderr, "QORV_BENCH_BASELINE: %s does not exist\n", program.c_str());
    }
    return all;
}

const char* backendLabel(Backend backend) {
    return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// A database of its own with a directory whose sessions.conf names it; on PostgreSQL the server logs
// its every statement, and `log` counts them.
struct Workspace {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<qorv::testing::TempDir> dir;
    std::unique_ptr<qorv::testing::ServerLog> log;
    std::string why;

    bool make(Backend backend) {
        db = TestDatabase::create(backend, true, &why);
        if (db == nullptr) return false;
        dir = std::make_unique<qorv::testing::TempDir>();
        if (backend == Backend::PostgreSQL) {
            const std::string sql = "ALTER DATABASE " + db->name() + " SET log_statement = 'all'";
            if (qorv::testing::exec(db->session(), sql.c_str()) < 0) {
                why = "the database's statements cannot be logged";
                return false;
            }
            log = qorv::testing::ServerLog::from(db->session(), &why);
            if (log == nullptr) return false;
            db->closeSession();
            dir->write("sessions.conf", "[default]\ndriver = postgresql\nconninfo = " + db->location() + "\n");
        } else {
            db->closeSession();
            dir->write("sessions.conf", "[default]\ndriver = sqlite\ndatabase = " + db->location() + "\n");
        }
        return true;
    }
    uint64_t statements() const { return log != nullptr ? log->statements() : 0; }
};

// One run of a program in the workspace: its seconds and the statements the server logged for it.
struct Run {
    int status = -1;
    double seconds = 0;
    uint64_t statements = 0;
};

Run run(const std::string& program, const std::vector<std::string>& args, const Workspace& ws) {
    setenv("QORV_SESSION_CONFIG", ws.dir->file("sessions.conf").c_str(), 1);
    setenv("QORV_LOG_DIR", ws.dir->path().c_str(), 1);
    const uint64_t before = ws.statements();
    const auto start = Clock::now();
    Run r;
    r.status = childrun::run(program.c_str(), args, ws.dir->path().c_str()).status;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.statements = ws.statements() - before;
    return r;
}

// The file of the generated rules for a back end, written once by this build's Rulport from a
// database the rules manager filled.
const std::string* rulesFile(Backend backend, std::string* why) {
    static std::map<Backend, std::pair<std::unique_ptr<qorv::testing::TempDir>, std::string>> files;
    auto& [dir, path] = files[backend];
    if (!path.empty()) return &path;
    std::unique_ptr<TestDatabase> db = TestDatabase::create(backend, true, why);
    if (db == nullptr) return nullptr;
    {
        ZRRMgrSet mgr(&db->session());
        qorv::testing::Messages quiet;
        if (!rulesbase::make(mgr, db->session(), kRules)) {
            *why = "the rule base could not be made";
            return nullptr;
        }
    }
    Workspace ws;
    ws.db = std::move(db);
    ws.dir = std::make_unique<qorv::testing::TempDir>();
    ws.db->closeSession();
    const std::string conf = backend == Backend::PostgreSQL
                                 ? "[default]\ndriver = postgresql\nconninfo = " + ws.db->location() + "\n"
                                 : "[default]\ndriver = sqlite\ndatabase = " + ws.db->location() + "\n";
    ws.dir->write("sessions.conf", conf);
    const Run exported = run(RULPORT_PATH, {"-e", "rules.exp"}, ws);
    if (exported.status != 0) {
        *why = "the rule base could not be exported (Rulport exited with " + std::to_string(exported.status) + ")";
        return nullptr;
    }
    dir = std::make_unique<qorv::testing::TempDir>();
    path = dir->file("rules.exp");
    fs::copy_file(ws.dir->file("rules.exp"), path);
    return &path;
}

// Per case and build: runs, seconds and statements added up.
struct Totals {
    int runs = 0;
    double seconds = 0;
    uint64_t statements = 0;
};
std::map<std::string, std::vector<Totals>> g_totals;

void report(benchmark::State& state, const std::string& name, const std::vector<Totals>& totals,
            Backend backend) {
    const Totals& own = totals[0];
    if (own.runs == 0) return;
    if (backend == Backend::PostgreSQL)
        state.counters["stmts/rule"] = static_cast<double>(own.statements) / own.runs / kRules;
    if (totals.size() > 1 && totals[1].runs > 0 && totals[1].seconds > 0) {
        state.counters["x_baseline"] = (own.seconds / own.runs) / (totals[1].seconds / totals[1].runs);
        if (backend == Backend::PostgreSQL)
            state.counters["baseline_stmts/rule"] = static_cast<double>(totals[1].statements) / totals[1].runs / kRules;
    }
    g_totals[name] = totals;
}

// Each iteration runs `once` for every build, the first of them alternating so both meet the same
// load; the iteration's time is this build's. A run that fails skips the benchmark.
template <class Once>
void inTurn(benchmark::State& state, Backend backend, const char* what, Once once) {
    const std::vector<Build> all = builds();
    std::vector<Totals> totals(all.size());
    int iteration = 0;
    for (auto _ : state) {
        double own = 0;
        for (size_t k = 0; k < all.size(); ++k) {
            const size_t b = (k + static_cast<size_t>(iteration)) % all.size();
            std::string why;
            const Run r = once(all[b], b, &why);
            if (!why.empty()) {
                state.SkipWithError(why.c_str());
                return;
            }
            if (r.status != 0) {
                state.SkipWithError((all[b].name + ": the " + what + " exited with " + std::to_string(r.status)).c_str());
                return;
            }
            ++totals[b].runs;
            totals[b].seconds += r.seconds;
            totals[b].statements += r.statements;
            if (b == 0) own = r.seconds;
        }
        state.SetIterationTime(own);
        ++iteration;
    }
    report(state, std::string(what) + ", " + backendLabel(backend), totals, backend);
}

// Each iteration imports the file into a fresh database once per build.
void Import(benchmark::State& state, Backend backend) {
    std::string why;
    const std::string* file = rulesFile(backend, &why);
    if (file == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    inTurn(state, backend, "import", [&](const Build& build, size_t, std::string* failed) {
        Workspace ws;
        if (!ws.make(backend)) {
            *failed = ws.why;
            return Run{};
        }
        return run(build.rulport, {"-i", *file, "-o"}, ws);
    });
}

// The file imported once by this build; each iteration exports it once per build.
void Export(benchmark::State& state, Backend backend) {
    std::string why;
    const std::string* file = rulesFile(backend, &why);
    if (file == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    Workspace ws;
    if (!ws.make(backend)) {
        state.SkipWithError(ws.why.c_str());
        return;
    }
    if (run(RULPORT_PATH, {"-i", *file, "-o"}, ws).status != 0) {
        state.SkipWithError("the rules could not be imported");
        return;
    }
    inTurn(state, backend, "export", [&](const Build& build, size_t b, std::string*) {
        const std::string out = "export" + std::to_string(b) + ".exp";
        const Run r = run(build.rulport, {"-e", out}, ws);
        std::error_code ec;
        fs::remove(ws.dir->file(out), ec);
        return r;
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("QORV_ROOT", QORV_SOURCE_ROOT, 0);
    const std::string rules = std::to_string(kRules);
    for (Backend backend : {Backend::PostgreSQL, Backend::SQLite}) {
        const std::string suffix = std::string("/") + backendLabel(backend) + "/" + rules;
        benchmark::RegisterBenchmark(("RulportCost/Import" + suffix).c_str(), Import, backend)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("RulportCost/Export" + suffix).c_str(), Export, backend)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_totals.empty()) return 0;
    const bool withBaseline = builds().size() > 1;
    std::printf("\n%d rules, mean of the runs%s:\n", kRules,
                withBaseline ? ", the two builds in turn" : " (no baseline: set QORV_BENCH_BASELINE to a build tree)");
    for (const auto& [name, totals] : g_totals) {
        const auto line = [&](const char* who, const Totals& t) {
            if (t.runs == 0) return;
            std::printf("  %-20s %-10s %8.0f ms", name.c_str(), who, 1000 * t.seconds / t.runs);
            if (t.statements > 0)
                std::printf("  %8.1f statements per rule (%llu per run)", static_cast<double>(t.statements) / t.runs / kRules,
                            static_cast<unsigned long long>(t.statements / static_cast<uint64_t>(t.runs)));
            std::printf("\n");
        };
        line("this build", totals[0]);
        if (totals.size() > 1) {
            line("baseline", totals[1]);
            if (totals[0].runs > 0 && totals[1].runs > 0 && totals[1].seconds > 0)
                std::printf("  %-20s time of this build over the baseline's: %.2f\n", name.c_str(),
                            (totals[0].seconds / totals[0].runs) / (totals[1].seconds / totals[1].runs));
        }
    }
    return 0;
}
