// Fmtport's import and export of a generated file of flat input formats (100 and 1,000 formats of 50
// fields each, 50 parse controls shared by position, one delimiter literal, a permission record for
// every component), run as the built program on SQLite files in a temporary directory, beside two
// floors in the same run: a plain SQL copy of the rows the import wrote (one SELECT per table, then
// INSERTs into a fresh seeded database in one transaction) and the same SELECTs written to a file as
// export records. The ratios are printed at the end; nothing is asserted.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"
#include "bench/childrun.h"
#include "bench/fmtportgen.h"
#include "pvx26tools/zrqelf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times a child program's imports and exports against in-process floors, all sharing the paths and
// record counts in g_ws. setUp must run first: it makes the seeded database, the session file and
// the generated inputs. The one-transaction Import then leaves a finished database that Export,
// Copy and WriteRows read, so it has to run before them at each size. Cases that complete store
// seconds per iteration in g_seconds through finish, and main divides those figures once the
// benchmarks are done.
constexpr int kFields = 50;
constexpr int kWidth = 80;
const char* const kUser = "bench_user";

// The tables an import of the generated file writes.
const char* const kImportTables[] = {"ZRF_FLD",           "ZRF_LITRL",      "ZRF_INPUT_CNTL",
                                     "ZRF_FMT",           "ZRF_FLAT_FMT",   "ZRF_INPUT_FMT_FLD",
                                     "ZR_CMPNT",          "ZR_PARTICIPANT", "ZR_CMPNT_GRANT",
                                     "ZR_PERMISSION_LIST"};

// Paths are absolute, since the child runs in work while the databases and inputs lie one level up
// in dir. The maps are keyed by format count, 100 or 1000, and setUp fills them before any case
// reads them.
struct Workspace {
    fs::path dir;
    fs::path work;
    fs::path seeded;
    std::map<int, fs::path> files;    // formats -> export file
    std::map<int, int> records;       // formats -> logical records in it
    // setUp stores just the path; the file appears when the one-transaction Import of that size
    // finishes.
    std::map<int, fs::path> imported;  // formats -> a database the import made
};

Workspace g_ws;
// Seconds per iteration of each case, for the ratios.
std::map<std::string, double> g_seconds;

// Deletes the SQLite file with its -wal and -shm companions, because a leftover log beside a
// replaced database could be taken for the new one's. The error_code overload keeps a missing file
// from throwing.
void removeDatabase(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, ec);
}

// Copies the main file alone, so the source must be closed with nothing pending in its -wal; those
// pages would not come along.
void copyDatabase(const fs::path& from, const fs::path& to) {
    removeDatabase(to);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

using childrun::ChildResult;

// Runs the built program in the work directory, its output dropped; its exit status and peak resident
// memory.
ChildResult runFmtport(const std::vector<std::string>& args) {
    return childrun::run(FMTPORT_PATH, args, g_ws.work.c_str());
}

// Clears the log, error and export files of the previous run, so each iteration starts from the
// same empty state. The names are relative to work, where the child writes out.exp.
void leaveNothing() {
    std::error_code ec;
    for (const char* name : {"Fmtport.err", "Fmtport.log", "out.exp"}) fs::remove(g_ws.work / name, ec);
}

// Called after the timing loop and skipped when a case fails, which leaves no g_seconds entry and
// so no ratio for it. Floors pass 0 for peakKiB and show no memory counter.
void finish(benchmark::State& state, const std::string& name, double seconds, long peakKiB, int formats) {
    g_seconds[name] = seconds / static_cast<double>(state.iterations());
    // kIsRate divides by the total time, so the count must cover all iterations: 10,303 records
    // over 5 iterations gives 51,515. Floors use the generated file's record count too, not the
    // number of rows they move.
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(g_ws.records[formats]) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    if (peakKiB > 0) state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

void Import(benchmark::State& state, int formats, bool oneTransaction, const std::string& name) {
    const fs::path target = g_ws.dir / "target.sqlite";
    double seconds = 0;
    long peak = 0;
    for (auto _ : state) {
        // Restores the seeded state before the clock starts, so each import meets the same
        // database and the copying is not measured.
        copyDatabase(g_ws.seeded, target);
        leaveNothing();
        // "target" is the section of sessions.conf that names target.sqlite, the file just copied.
        std::vector<std::string> args{"-i", g_ws.files[formats].string(), "-4", "-s", "target"};
        if (oneTransaction) args.push_back("-T");
        const auto start = Clock::now();
        const ChildResult run = runFmtport(args);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (run.status != 0) {
            state.SkipWithError(("the import exited with " + std::to_string(run.status)).c_str());
            return;
        }
        // The cases are registered with UseManualTime, so this value is the time reported; setup
        // and cleanup in the loop stay out of it.
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        peak = std::max(peak, run.peakKiB);
    }
    // Keeps the database of the last iteration for the later cases. The child has exited by now,
    // and the per-item variant leaves this file alone.
    if (oneTransaction) copyDatabase(target, g_ws.imported[formats]);
    finish(state, name, seconds, peak, formats);
}

void Export(benchmark::State& state, int formats, const std::string& name) {
    // One copy serves all iterations, under the file name that the "source" section of
    // sessions.conf gives.
    copyDatabase(g_ws.imported[formats], g_ws.dir / "source.sqlite");
    double seconds = 0;
    long peak = 0;
    for (auto _ : state) {
        leaveNothing();
        const auto start = Clock::now();
        const ChildResult run = runFmtport({"-e", "out.exp", "-s", "source"});
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (run.status != 0) {
            state.SkipWithError(("the export exited with " + std::to_string(run.status)).c_str());
            return;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        peak = std::max(peak, run.peakKiB);
    }
    finish(state, name, seconds, peak, formats);
}

// Opens an existing database as the benchmark user; callers test the result for null.
std::unique_ptr<ZRSesDBBase> open(const fs::path& file) {
    zr::db::SQLiteOptions options;
    options.user = kUser;
    return zr::db::openSQLite(file.string(), options);
}

// The import's floor: every row of the tables the import wrote, selected from the imported database
// and inserted into a fresh seeded one in one transaction (rows the seed holds already are skipped by
// their keys).
void Copy(benchmark::State& state, int formats, const std::string& name) {
    const fs::path target = g_ws.dir / "copy.sqlite";
    double seconds = 0;
    for (auto _ : state) {
        copyDatabase(g_ws.seeded, target);
        // Opened before the clock, so connecting is not timed. Both sessions close at the end of
        // the iteration, before the next copyDatabase replaces the target.
        std::unique_ptr<ZRSesDBBase> from = open(g_ws.imported[formats]);
        std::unique_ptr<ZRSesDBBase> to = open(target);
        if (!from || !to) {
            state.SkipWithError("cannot open the databases");
            return;
        }
        const auto start = Clock::now();
        // Two statement objects on two sessions: the INSERTs run while the selected rows are still
        // being read.
        ZRSqlObj select(from.get());
        ZRSqlObj insert(to.get());
        to->beginTransaction();
        std::vector<ZRSqlParam> params;
        for (const char* table : kImportTables) {
            const int rows = select.execute((std::string("SELECT * FROM ") + table).c_str());
            if (rows <= 0) continue;
            // Builds the statement once per table from the result's own column names. For columns
            // A and B of table T it reads INSERT INTO T (A, B) VALUES (?, ?) ON CONFLICT DO
            // NOTHING.
            std::string sql = std::string("INSERT INTO ") + table + " (";
            std::string marks;
            for (int c = 0; c < select.colCount(); ++c) {
                sql += std::string(c == 0 ? "" : ", ") + select.colName(c);
                marks += c == 0 ? "?" : ", ?";
            }
            sql += ") VALUES (" + marks + ") ON CONFLICT DO NOTHING";
            for (int r = 0; r < rows; ++r) {
                params.clear();
                for (int c = 0; c < select.colCount(); ++c) {
                    const ZRSqlColumnData& value = select.column(r, c);
                    // NULL is tested first so that it is bound as null and not as a number or
                    // text.
                    if (value.isNull())
                        params.emplace_back(nullptr);
                    else if (value.isIntegral())
                        params.emplace_back(static_cast<int64_t>(value.asInt()));
                    else
                        params.emplace_back(value.view());
                }
                // Only a negative result counts as failure; a row skipped by ON CONFLICT must not
                // end the copy.
                if (insert.execute(sql.c_str(), params) < 0) {
                    state.SkipWithError(("the copy of " + std::string(table) + " failed").c_str());
                    return;
                }
            }
        }
        // The commit belongs to the timed work, as it does in the import this is compared with.
        to->commitTransaction();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, name, seconds, 0, formats);
}

// The export's floor: the same SELECTs, each row written as one export record.
void WriteRows(benchmark::State& state, int formats, const std::string& name) {
    const fs::path file = g_ws.dir / "floor.exp";
    // Opened once for all iterations, since this case only reads the database.
    std::unique_ptr<ZRSesDBBase> from = open(g_ws.imported[formats]);
    if (!from) {
        state.SkipWithError("cannot open the database");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        ZRSqlObj select(from.get());
        std::ostringstream record;
        for (const char* table : kImportTables) {
            const int rows = select.execute((std::string("SELECT * FROM ") + table).c_str());
            for (int r = 0; r < rows; ++r) {
                // Empties the reused stream; otherwise each record would also carry the rows
                // before it.
                record.str("");
                // Rows of every table get this same head, so the output has the shape and encoding
                // cost of export records without being a real export.
                record << "F!4.0!5!";
                // Commas separate the columns and "!" ends the record: values a, b, c become
                // F!4.0!5!a,b,c!.
                for (int c = 0; c < select.colCount(); ++c)
                    ZREncodeQELF(record, select.column(r, c).data(), c + 1 < select.colCount() ? "," : "!");
                ZRWriteQELF(record, out, kWidth);
            }
        }
        // Closing inside the timed span makes the flush of buffered output count.
        out.close();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, name, seconds, 0, formats);
}

// Prepares all that the cases share; on false, main stops before any case is registered.
bool setUp() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/fmtport_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    g_ws.dir = pattern;
    g_ws.work = g_ws.dir / "work";
    fs::create_directories(g_ws.work);
    g_ws.seeded = g_ws.dir / "seeded.sqlite";
    {
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        options.user = kUser;
        // The returned session is a temporary that ends with this condition, so the seeded
        // database is closed before any case copies it.
        if (!zr::db::openSQLite(g_ws.seeded.string(), options)) return false;
    }
    const fs::path conf = g_ws.dir / "sessions.conf";
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // child reads it. The database names must match those Import and Export prepare.
    std::ofstream(conf) << "[target]\ndriver = sqlite\ndatabase = target.sqlite\nuser = " << kUser
                        << "\n\n[source]\ndriver = sqlite\ndatabase = source.sqlite\nuser = " << kUser << "\n";
    // The child inherits these variables. The first two replace existing values, while the 0 for
    // QORV_ROOT lets a value set by the caller win.
    setenv("QORV_SESSION_CONFIG", conf.c_str(), 1);
    setenv("QORV_LOG_DIR", g_ws.work.c_str(), 1);
    setenv("QORV_ROOT", QORV_SOURCE_ROOT, 0);
    for (int formats : {100, 1000}) {
        g_ws.files[formats] = g_ws.dir / ("formats" + std::to_string(formats) + ".exp");
        // For 100 formats this is 1 header + 10,000 for fields + 2 for the delimiter + 100 for
        // parse controls + 200 for formats = 10,303 records; for 1,000 it is 102,103.
        g_ws.records[formats] = fmtportgen::generate(g_ws.files[formats], formats, kFields, kUser);
        g_ws.imported[formats] = g_ws.dir / ("imported" + std::to_string(formats) + ".sqlite");
    }
    return true;
}

void printRatio(const char* label, const std::string& a, const std::string& b) {
    // Cases that were filtered out or failed have no entry, and their ratio is left out. The count
    // tests come first because operator[] would insert a zero entry.
    if (g_seconds.count(a) == 0 || g_seconds.count(b) == 0 || g_seconds[b] <= 0) return;
    std::printf("%-44s %8.2f\n", label, g_seconds[a] / g_seconds[b]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "fmtport_bench: cannot prepare the temporary directory\n");
        return 1;
    }
    for (int formats : {100, 1000}) {
        const std::string size = std::to_string(formats) + "x" + std::to_string(kFields);
        // A commit per item costs a sync each: the 1,000-format per-item case runs once.
        const int iterations = formats == 100 ? 5 : 2;
        // The lambdas capture by value because they run from RunSpecifiedBenchmarks, after this
        // loop's variables are gone. Keep the plain import first: registration order is run order,
        // and the cases after it need its database.
        for (const auto& [name, run] : std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>>{
                 {"Import/" + size, [=](benchmark::State& s) { Import(s, formats, true, "Import/" + size); }},
                 {"Import/" + size + "/per-item",
                  [=](benchmark::State& s) { Import(s, formats, false, "Import/" + size + "/per-item"); }},
                 {"Export/" + size, [=](benchmark::State& s) { Export(s, formats, "Export/" + size); }},
                 {"Floor/Copy/" + size, [=](benchmark::State& s) { Copy(s, formats, "Floor/Copy/" + size); }},
                 {"Floor/Write/" + size, [=](benchmark::State& s) { WriteRows(s, formats, "Floor/Write/" + size); }},
             }) {
            const bool perItem = name.find("per-item") != std::string::npos;
            benchmark::RegisterBenchmark(name.c_str(), run)
                ->UseManualTime()
                ->Iterations(perItem && formats == 1000 ? 1 : iterations)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nRatios (goals at 1,000 formats: import/copy and export/floor within 10, 1000/100 at most 12):\n");
    // These sizes are written out and must equal the names built above from the format count and
    // kFields. With another kFields the lookups would find nothing and no ratio would print.
    for (const char* size : {"100x50", "1000x50"}) {
        const std::string s = size;
        printRatio(("Import/" + s + " / Floor/Copy/" + s).c_str(), "Import/" + s, "Floor/Copy/" + s);
        printRatio(("Import/" + s + "/per-item / Floor/Copy/" + s).c_str(), "Import/" + s + "/per-item",
                   "Floor/Copy/" + s);
        printRatio(("Export/" + s + " / Floor/Write/" + s).c_str(), "Export/" + s, "Floor/Write/" + s);
    }
    // Growth with size: the larger file holds about 9.9 times the records, so a ratio near 10
    // means linear cost.
    printRatio("Import/1000x50 / Import/100x50", "Import/1000x50", "Import/100x50");
    printRatio("Import/1000x50/per-item / Import/100x50/per-item", "Import/1000x50/per-item",
               "Import/100x50/per-item");
    printRatio("Export/1000x50 / Export/100x50", "Export/1000x50", "Export/100x50");

    std::error_code ec;
    fs::remove_all(g_ws.dir, ec);
    return 0;
}
