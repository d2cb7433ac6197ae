// Whole-message parsing through a Formatter, with definitions in a SQLite file the benchmark makes:
// (a) 200 bytes in 12 fixed-length fields, (b) 1,000 bytes in 50 fixed, delimited and tagged
// fields, (c) a compound message whose item repeats 100 times. Each runs beside a hand-written
// baseline that cuts the same fields out of the same bytes with memchr/memcpy (the floor), and (b)
// also runs from 1, 2, 4 and 8 threads sharing one Formatter. Caches are warm before timing. A last
// pair counts a repeating field of 10 to 10,000 instances beside a hand-written count.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchdb.h"
#include "parsedefs.h"
#include "pvx26base/zrdbopen.h"
#include "xrengine/formatter.h"

namespace {

std::string FixedMessage() {
    std::string m;
    for (int i = 0; i < 200; ++i) m += static_cast<char>('A' + i % 26);
    return m;
}

std::string MixedMessage() {
    std::string m;
    for (int i = 0; i < 50; ++i) {
        if (i % 3 == 0)
            m += std::string(20, 'f');
        else if (i % 3 == 1)
            m += std::string(18, 'd') + ",";
        else
            m += "T:" + std::string(18, 't');
    }
    return m;
}

std::string RepeatedMessage(int items = 100) {
    std::string m = "HDR!";
    for (int i = 0; i < items; ++i) m += "abc12345,";
    return m;
}

// One database and one Formatter for the whole run.
struct Engine {
    benchdb::TempDefinitions definitions{"parse_bench"};
    std::unique_ptr<Formatter> formatter;
    std::string fixed = FixedMessage(), mixed = MixedMessage(), repeated = RepeatedMessage();

    Engine() {
        ZRSesDBBase* session = definitions.session();
        if (session == nullptr || !parsedefs::Install(*session)) return;
        formatter = std::make_unique<Formatter>(session);
    }
    ~Engine() {
        formatter.reset();
        definitions.close();
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

bool ParseOnce(Formatter& f, const char* format, const std::string& data) {
    f.AddInputMessage(const_cast<char*>(format), const_cast<char*>(data.data()),
                      static_cast<int>(data.size()), 0);
    return f.Parse() != 0;
}

void RunParse(benchmark::State& state, const char* format, const std::string& data) {
    Engine& e = TheEngine();
    if (!e.formatter) {
        state.SkipWithError("no definitions database");
        return;
    }
    if (!ParseOnce(*e.formatter, format, data)) {  // warms the caches on this thread
        state.SkipWithError(e.formatter->GetErrorMessage());
        return;
    }
    for (auto _ : state) {
        bool ok = ParseOnce(*e.formatter, format, data);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_ParseFixed12(benchmark::State& state) {
    RunParse(state, "FIX12", TheEngine().fixed);
}
void BM_ParseMixed50(benchmark::State& state) {
    RunParse(state, "MIX50", TheEngine().mixed);
}
void BM_ParseRepeat100(benchmark::State& state) {
    RunParse(state, "REP100", TheEngine().repeated);
}

// Baselines: the same cuts into a field table, by hand.
struct Cut {
    char data[32];
    size_t length;
};

void BM_BaselineFixed12(benchmark::State& state) {
    const std::string& m = TheEngine().fixed;
    Cut cuts[12];
    for (auto _ : state) {
        const char* p = m.data();
        for (int i = 0; i < 12; ++i) {
            size_t n = i < 11 ? 17 : 13;
            memcpy(cuts[i].data, p, n);
            cuts[i].length = n;
            p += n;
        }
        benchmark::DoNotOptimize(cuts);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

void BM_BaselineMixed50(benchmark::State& state) {
    const std::string& m = TheEngine().mixed;
    Cut cuts[50];
    for (auto _ : state) {
        const char* p = m.data();
        const char* end = p + m.size();
        for (int i = 0; i < 50; ++i) {
            size_t n = 0;
            if (i % 3 == 0) {
                n = 20;
            } else if (i % 3 == 1) {
                const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
                n = comma ? static_cast<size_t>(comma - p) : static_cast<size_t>(end - p);
            } else {
                p += 2;  // the tag
                n = 18;
            }
            memcpy(cuts[i].data, p, n);
            cuts[i].length = n;
            p += n + (i % 3 == 1 ? 1 : 0);
        }
        benchmark::DoNotOptimize(cuts);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

void BM_BaselineRepeat100(benchmark::State& state) {
    const std::string& m = TheEngine().repeated;
    static Cut cuts[1 + 2 * 100];
    for (auto _ : state) {
        const char* p = m.data();
        const char* end = p + m.size();
        memcpy(cuts[0].data, p, 4);
        cuts[0].length = 4;
        p += 4;
        int k = 1;
        while (p < end) {
            memcpy(cuts[k].data, p, 3);
            cuts[k++].length = 3;
            p += 3;
            const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
            size_t n = comma ? static_cast<size_t>(comma - p) : static_cast<size_t>(end - p);
            memcpy(cuts[k].data, p, n);
            cuts[k++].length = n;
            p += n + 1;
        }
        benchmark::DoNotOptimize(cuts);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

// Counting the instances of a repeating field (F301, one per item) after parsing REP100 shaped
// messages of 10 to 10,000 items; the count runs over the parsed tree, the parse is not timed.
void BM_FieldCount(benchmark::State& state) {
    Engine& e = TheEngine();
    const int items = static_cast<int>(state.range(0));
    const std::string data = RepeatedMessage(items);
    if (!e.formatter || !ParseOnce(*e.formatter, "REP100", data)) {
        state.SkipWithError("no parsed message");
        return;
    }
    char name[] = "F301";
    for (auto _ : state) {
        int count = e.formatter->GetFieldCount(name);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Baseline: one pass over a table of field ids in message order, as the tree holds them.
void BM_BaselineFieldCount(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    std::vector<int> ids{300};
    for (int i = 0; i < items; ++i) {
        ids.push_back(301);
        ids.push_back(302);
    }
    for (auto _ : state) {
        int count = 0;
        for (int id : ids) count += id == 301;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// (b) from several threads sharing one Formatter; each thread parses on its own interface.
void BM_ParseMixed50Threads(benchmark::State& state) {
    RunParse(state, "MIX50", TheEngine().mixed);
}

}  // namespace

BENCHMARK(BM_ParseFixed12);
BENCHMARK(BM_BaselineFixed12);
BENCHMARK(BM_ParseMixed50);
BENCHMARK(BM_BaselineMixed50);
BENCHMARK(BM_ParseRepeat100);
BENCHMARK(BM_BaselineRepeat100);
BENCHMARK(BM_FieldCount)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BaselineFieldCount)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParseMixed50Threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
