// A file imported into a fresh PostgreSQL database and then imported again over itself, each time by
// the built program, as an operator loads the same definitions twice:
// - Rulport: `Rulport -i FILE -O -T 5`, 200 rules in ten message types that another group also holds
//   (so removing a type keeps its id, and the run's own transaction holds its rule-set counters);
// - Fmtport: `Fmtport -i FILE -4`, 10 flat input formats of 50 fields with their parse controls, a
//   delimiter literal and a permission record per component (bench/fmtportgen.h); the second import
//   finds every component and compares it.
// Each iteration times both imports on a fresh database; the case's time is the re-import's, and the
// re-import over the first import is printed at the end. Runs where QORV_TEST_PG names a server
// (scripts/pgtemp run); skipped otherwise. Nothing is asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/childrun.h"
#include "bench/fmtportgen.h"
#include "testing/dbfixture.h"
#include "testing/testenv.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qorv::testing::Backend;
using qorv::testing::TestDatabase;

constexpr int kTypes = 10;
constexpr int kRulesPerType = 20;
constexpr int kFormats = 10;
constexpr int kFields = 50;

// Seconds of the first imports and of the re-imports, per program.
std::map<std::string, std::pair<double, double>> g_seconds;

// Runs the program in `dir` with its output dropped; its exit status, -1 when it did not exit.
int run(const char* program, const std::vector<std::string>& args, const fs::path& dir) {
    return childrun::run(program, args, dir.c_str()).status;
}

std::string rulesHead(const std::string& group) {
    return "R\n10001,5.6\n10000,ISO-8859-1\n10002," + group + "\n";
}

// Group H holds the ten message types first (other.exp); the file is group G's rules in them.
void writeRulesFiles(const fs::path& dir) {
    std::ofstream other(dir / "other.exp", std::ios::binary | std::ios::trunc);
    other << rulesHead("H");
    for (int t = 0; t < kTypes; ++t) other << "10003,H,T" << t << ",VELDRA_FORMATTER\n";
    std::ofstream file(dir / "rules.exp", std::ios::binary | std::ios::trunc);
    file << rulesHead("G");
    for (int t = 0; t < kTypes; ++t) {
        const std::string type = "G,T" + std::to_string(t);
        file << "10003," << type << ",VELDRA_FORMATTER\n"
             << "10007," << type << ",,S,,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
             << "10008," << type << ",,S,ROUTE,1\n"
             << "10009," << type << ",,S,ROUTE,1,QUEUE,1,Q" << t << "\n";
        for (int r = 0; r < kRulesPerType; ++r) {
            const std::string key = type + ",R" + std::to_string(r);
            file << "10004," << key << ",1,0,0,1\n"
                 << "10011," << key << ",AMOUNT INT> " << r << ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
            if (r % 4 == 0) file << "10013," << key << ",S\n";
        }
    }
}

// One iteration's fresh database, and a directory of its own holding a sessions.conf that names it.
struct Workspace {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<qorv::testing::TempDir> dir;
    std::string user;  // the server's user, whom the permission records name

    bool make(benchmark::State& state) {
        db.reset();
        std::string why;
        db = TestDatabase::create(Backend::PostgreSQL, true, &why);
        if (db == nullptr) {
            state.SkipWithError(why.c_str());
            return false;
        }
        user = db->session().getUserName();
        db->closeSession();
        dir = std::make_unique<qorv::testing::TempDir>();
        const std::string conf =
            dir->write("sessions.conf", "[default]\ndriver = postgresql\nconninfo = " + db->location() + "\n");
        setenv("QORV_SESSION_CONFIG", conf.c_str(), 1);
        setenv("QORV_LOG_DIR", dir->path().c_str(), 1);
        return true;
    }
};

// Runs the import twice in every iteration, on a database `prepare` readied; the iteration's time is
// the second run's.
template <class Prepare>
void Reimport(benchmark::State& state, const std::string& name, const char* program,
              const std::vector<std::string>& args, Prepare prepare) {
    Workspace ws;
    double first = 0, again = 0;
    for (auto _ : state) {
        if (!ws.make(state) || !prepare(ws)) return;
        double seconds[2] = {0, 0};
        for (double& s : seconds) {
            const auto start = Clock::now();
            const int status = run(program, args, ws.dir->path());
            s = std::chrono::duration<double>(Clock::now() - start).count();
            if (status != 0) {
                state.SkipWithError((name + " exited with " + std::to_string(status)).c_str());
                return;
            }
        }
        first += seconds[0];
        again += seconds[1];
        state.SetIterationTime(seconds[1]);
    }
    state.counters["first_s"] = first / static_cast<double>(state.iterations());
    state.counters["again/first"] = first > 0 ? again / first : 0;
    g_seconds[name] = {first, again};
}

void Rulport(benchmark::State& state) {
    Reimport(state, "Rulport", RULPORT_PATH, {"-i", "rules.exp", "-O", "-T", "5"}, [&](Workspace& ws) {
        writeRulesFiles(ws.dir->path());
        if (run(RULPORT_PATH, {"-i", "other.exp", "-o"}, ws.dir->path()) == 0) return true;
        state.SkipWithError("the other group's message types could not be imported");
        return false;
    });
}

void Fmtport(benchmark::State& state) {
    Reimport(state, "Fmtport", FMTPORT_PATH, {"-i", "formats.exp", "-4"}, [](Workspace& ws) {
        fmtportgen::generate(ws.dir->path() / "formats.exp", kFormats, kFields, ws.user);
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("QORV_ROOT", QORV_SOURCE_ROOT, 0);
    const std::string rules = std::to_string(kTypes * kRulesPerType);
    const std::string formats = std::to_string(kFormats) + "x" + std::to_string(kFields);
    for (const auto& [name, function] : {std::pair{"Reimport/Rulport/PostgreSQL/" + rules, &Rulport},
                                         std::pair{"Reimport/Fmtport/PostgreSQL/" + formats, &Fmtport}})
        benchmark::RegisterBenchmark(name.c_str(), function)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nRe-import over the first import of the same file (PostgreSQL):\n");
    for (const auto& [name, s] : g_seconds) {
        if (s.first > 0)
            std::printf("%-8s %6.2f  (first %.2f s, again %.2f s)\n", name.c_str(), s.second / s.first, s.first,
                        s.second);
    }
    return 0;
}
