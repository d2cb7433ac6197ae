// Whole-message parsing through a Formatter, with definitions in a SQLite file the benchmark makes:
// FIX12 (200 bytes, 12 fixed fields), MIX50 (1,000 bytes, 50 fixed, delimited and tagged fields),
// REP100 (a compound message whose item repeats 100 times), EBC40 (1,000 bytes of EBCDIC text, packed
// decimals and big-endian integers) and PIPE20 (20 fields ended by "|").
//
// Every engine case prints "allocs/msg", the heap allocations per message counted by this program's
// operator new. Beside the engine run two floors, labelled:
//   Floor_Hand   the same cuts written by hand for the exact format (the physical limit);
//   Floor_Table  a loop over a vector of field descriptions (length, delimiter, tag) that finds each field
//                and copies it into a reused buffer: the least any definition-driven parser must do.
// A last pair counts a repeating field of 10 to 10,000 instances beside a hand-written count.
// `parse_bench --records FIX12|MIX50|REP100|EBC40|PIPE20 N` parses and reads N messages of one layout
// and exits, for instruction counts.
// The program enters main first, as every program does, so the engine takes its locks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "alloccount.h"
#include "benchdb.h"
#include "pvx26base/zrdbopen.h"
#include "testing/parsedefs.h"
#include "utik21/processinit.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"


namespace {

// ---------------------------------------------------------------------------------------------
// Messages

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

// EBCDIC letters and digits: A-I C1-C9, J-R D1-D9, S-Z E2-E9, 0-9 F0-F9, blank 40.
std::string EbcdicMessage() {
    static const unsigned char kText[] = {0xC1, 0xC2, 0xC3, 0xD1, 0xD2, 0xE2, 0xE3, 0xF1, 0xF2, 0x40};
    std::string m;
    int texts = 0;
    for (int i = 0; i < 40; ++i) {
        switch (parsedefs::kEbcdicKinds[i]) {
            case 0: {
                int n = ++texts == 23 ? 42 : 40;
                for (int k = 0; k < n; ++k) m += static_cast<char>(kText[(k + i) % 10]);
                break;
            }
            case 1:
                m += std::string("\x12\x34\x56\x78\x9F", 5);
                break;
            default:
                m += std::string("\x00\x01\xE2\x40", 4);
                break;
        }
    }
    return m;
}

std::string PipeMessage() {
    std::string m;
    for (int i = 0; i < 20; ++i) {
        char value[16];
        snprintf(value, sizeof value, "v%06d|", i * 7919);
        m += value;
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// One database and one Formatter for the whole run.

struct Layout {
    const char* format;
    std::string data;
    std::vector<std::string> names;  // every field, in order, to read by name
};

std::vector<std::string> Names(int first, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("F" + std::to_string(first + i));
    return names;
}

struct Engine {
    benchdb::TempDefinitions definitions{"parse_bench"};
    std::unique_ptr<Formatter> formatter;
    Layout fixed{"FIX12", FixedMessage(), Names(100, 12)};
    Layout mixed{"MIX50", MixedMessage(), Names(200, 50)};
    Layout repeated{"REP100", RepeatedMessage(), {}};
    Layout ebcdic{"EBC40", EbcdicMessage(), Names(500, 40)};
    Layout pipe{"PIPE20", PipeMessage(), Names(600, 20)};

    Engine() {
        ZRSesDBBase* session = definitions.session();
        if (session == nullptr || !parsedefs::Install(*session) || !parsedefs::InstallLayouts(*session)) return;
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

bool ParseOnce(Formatter& f, const Layout& layout) {
    f.AddInputMessage(const_cast<char*>(layout.format), const_cast<char*>(layout.data.data()),
                      static_cast<int>(layout.data.size()), 0);
    return f.Parse() != 0;
}

enum class Read { None, ByName, Views, Instances };

// Reads every field of a message through its views, a compound's components one level down each.
size_t ReadViews(ParsedMessage* message) {
    size_t seen = 0;
    int kind = 0;
    message->view->GetName(kind);
    const int count = message->view->GetFieldCount();
    for (int i = 0; i < count; ++i) {
        if (kind != 1) {
            if (ParsedMessage* component = message->view->GetComponent(i)) seen += ReadViews(component);
            continue;
        }
        ParsedField* field = message->view->GetField(i);
        int length = 0;
        if (field != nullptr && field->view->GetAsciiData(length) != nullptr) seen += length;
    }
    return seen;
}

// Reads every field once; the number of bytes of text seen (so nothing is optimised away).
size_t ReadFields(Formatter& f, const Layout& layout, Read read) {
    size_t seen = 0;
    switch (read) {
        case Read::None:
            break;
        case Read::ByName:
            for (const std::string& name : layout.names)
                if (const char* text = f.GetFieldAscii(const_cast<char*>(name.c_str()), 0)) seen += text[0] != 0;
            break;
        case Read::Views:
            if (ParsedMessage* message = f.GetParsedInMsg(0)) seen += ReadViews(message);
            break;
        case Read::Instances: {
            static char header[] = "F300", code[] = "F301", value[] = "F302";
            if (f.GetFieldAscii(header, 0) != nullptr) ++seen;
            for (int i = 0; i < 100; ++i) {
                if (f.GetFieldAscii(code, i) != nullptr) ++seen;
                if (f.GetFieldAscii(value, i) != nullptr) ++seen;
            }
            break;
        }
    }
    return seen;
}

void RunEngine(benchmark::State& state, const Layout& layout, Read read) {
    Engine& e = TheEngine();
    if (!e.formatter) {
        state.SkipWithError("no definitions database");
        return;
    }
    // Warms the caches (and this thread's interface) before timing.
    if (!ParseOnce(*e.formatter, layout)) {
        state.SkipWithError(e.formatter->GetErrorMessage());
        return;
    }
    ReadFields(*e.formatter, layout, read);
    ParseOnce(*e.formatter, layout);
    ReadFields(*e.formatter, layout, read);
    uint64_t before = t_allocations;
    for (auto _ : state) {
        bool ok = ParseOnce(*e.formatter, layout);
        size_t seen = ReadFields(*e.formatter, layout, read);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(seen);
    }
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(t_allocations - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(layout.data.size()));
}

// ---------------------------------------------------------------------------------------------
// Table-driven floor: field descriptions in a vector, each field found and copied into a reused buffer.

struct FieldDescription {
    int length = 0;       // fixed length, 0 for delimited
    char delimiter = 0;   // the one-byte delimiter of a delimited field
    const char* tag = nullptr;
    int tagLength = 0;
};

std::vector<FieldDescription> Describe(const char* format) {
    std::vector<FieldDescription> d;
    if (strcmp(format, "FIX12") == 0) {
        for (int i = 0; i < 12; ++i) d.push_back({i < 11 ? 17 : 13});
    } else if (strcmp(format, "MIX50") == 0) {
        for (int i = 0; i < 50; ++i) {
            if (i % 3 == 0)
                d.push_back({20});
            else if (i % 3 == 1)
                d.push_back({0, ','});
            else
                d.push_back({18, 0, "T:", 2});
        }
    } else if (strcmp(format, "PIPE20") == 0) {
        for (int i = 0; i < 20; ++i) d.push_back({0, '|'});
    }
    return d;
}

void RunTableFloor(benchmark::State& state, const Layout& layout) {
    const std::vector<FieldDescription> table = Describe(layout.format);
    std::vector<std::string> out(table.size(), std::string(64, '\0'));
    const std::string& m = layout.data;
    for (auto _ : state) {
        const char* p = m.data();
        const char* end = p + m.size();
        for (size_t i = 0; i < table.size(); ++i) {
            const FieldDescription& f = table[i];
            if (f.tagLength > 0) {
                if (end - p < f.tagLength || memcmp(p, f.tag, f.tagLength) != 0) break;
                p += f.tagLength;
            }
            size_t n;
            size_t after = 0;
            if (f.length > 0) {
                n = static_cast<size_t>(f.length);
                if (static_cast<size_t>(end - p) < n) break;
            } else {
                const char* stop = static_cast<const char*>(memchr(p, f.delimiter, end - p));
                if (stop == nullptr) break;
                n = static_cast<size_t>(stop - p);
                after = 1;
            }
            out[i].assign(p, n);
            p += n + after;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

// ---------------------------------------------------------------------------------------------
// Hand-written floors: the same cuts into a field table, by hand.

struct Cut {
    char data[48];
    size_t length;
};

void BM_Floor_Hand_Fixed12(benchmark::State& state) {
    const std::string& m = TheEngine().fixed.data;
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

void BM_Floor_Hand_Mixed50(benchmark::State& state) {
    const std::string& m = TheEngine().mixed.data;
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

void BM_Floor_Hand_Repeat100(benchmark::State& state) {
    const std::string& m = TheEngine().repeated.data;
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

// The EBCDIC record as a program would read it: texts through a code table, packed decimals and
// big-endian integers into decimal text.
void BM_Floor_Hand_Ebcdic40(benchmark::State& state) {
    static unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = '?';
    for (int i = 0; i < 9; ++i) {
        table[0xC1 + i] = static_cast<unsigned char>('A' + i);
        table[0xD1 + i] = static_cast<unsigned char>('J' + i);
    }
    for (int i = 0; i < 8; ++i) table[0xE2 + i] = static_cast<unsigned char>('S' + i);
    for (int i = 0; i < 10; ++i) table[0xF0 + i] = static_cast<unsigned char>('0' + i);
    table[0x40] = ' ';
    const std::string& m = TheEngine().ebcdic.data;
    Cut cuts[40];
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const unsigned char*>(m.data());
        int texts = 0;
        for (int i = 0; i < 40; ++i) {
            Cut& c = cuts[i];
            switch (parsedefs::kEbcdicKinds[i]) {
                case 0: {
                    size_t n = ++texts == 23 ? 42 : 40;
                    for (size_t k = 0; k < n; ++k) c.data[k] = static_cast<char>(table[p[k]]);
                    c.length = n;
                    p += n;
                    break;
                }
                case 1: {
                    size_t k = 0;
                    for (int d = 0; d < 9; ++d) {
                        int nibble = d % 2 == 0 ? p[d / 2] >> 4 : p[d / 2] & 0x0F;
                        if (nibble > 9) break;
                        if (k > 0 || nibble != 0 || d == 8) c.data[k++] = static_cast<char>('0' + nibble);
                    }
                    c.length = k;
                    p += 5;
                    break;
                }
                default: {
                    int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                                     (uint32_t{p[2]} << 8) | p[3]);
                    char digits[12];
                    int n = 0;
                    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                    do {
                        digits[n++] = static_cast<char>('0' + u % 10);
                        u /= 10;
                    } while (u != 0);
                    size_t k = 0;
                    if (v < 0) c.data[k++] = '-';
                    while (n > 0) c.data[k++] = digits[--n];
                    c.length = k;
                    p += 4;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(cuts);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

void BM_Floor_Hand_Pipe20(benchmark::State& state) {
    const std::string& m = TheEngine().pipe.data;
    Cut cuts[20];
    for (auto _ : state) {
        const char* p = m.data();
        const char* end = p + m.size();
        for (int i = 0; i < 20; ++i) {
            const char* bar = static_cast<const char*>(memchr(p, '|', end - p));
            size_t n = bar ? static_cast<size_t>(bar - p) : static_cast<size_t>(end - p);
            memcpy(cuts[i].data, p, n);
            cuts[i].length = n;
            p += n + 1;
        }
        benchmark::DoNotOptimize(cuts);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

// ---------------------------------------------------------------------------------------------
// Engine cases

void BM_Fixed12_Parse(benchmark::State& s) {
    RunEngine(s, TheEngine().fixed, Read::None);
}
void BM_Fixed12_ParseReadByName(benchmark::State& s) {
    RunEngine(s, TheEngine().fixed, Read::ByName);
}
void BM_Fixed12_Floor_Table(benchmark::State& s) {
    RunTableFloor(s, TheEngine().fixed);
}
void BM_Mixed50_Parse(benchmark::State& s) {
    RunEngine(s, TheEngine().mixed, Read::None);
}
void BM_Mixed50_ParseReadByName(benchmark::State& s) {
    RunEngine(s, TheEngine().mixed, Read::ByName);
}
void BM_Mixed50_ParseReadViews(benchmark::State& s) {
    RunEngine(s, TheEngine().mixed, Read::Views);
}
void BM_Mixed50_Floor_Table(benchmark::State& s) {
    RunTableFloor(s, TheEngine().mixed);
}
void BM_Repeat100_Parse(benchmark::State& s) {
    RunEngine(s, TheEngine().repeated, Read::None);
}
void BM_Repeat100_ParseReadInstances(benchmark::State& s) {
    RunEngine(s, TheEngine().repeated, Read::Instances);
}
void BM_Repeat100_ParseReadViews(benchmark::State& s) {
    RunEngine(s, TheEngine().repeated, Read::Views);
}
void BM_Ebcdic40_ParseReadByName(benchmark::State& s) {
    RunEngine(s, TheEngine().ebcdic, Read::ByName);
}
void BM_Pipe20_ParseReadByName(benchmark::State& s) {
    RunEngine(s, TheEngine().pipe, Read::ByName);
}
void BM_Pipe20_Floor_Table(benchmark::State& s) {
    RunTableFloor(s, TheEngine().pipe);
}

// Counting the instances of a repeating field (F301, one per item) after parsing REP100 shaped
// messages of 10 to 10,000 items; the count runs over the parsed tree, the parse is not timed.
void BM_FieldCount(benchmark::State& state) {
    Engine& e = TheEngine();
    const int items = static_cast<int>(state.range(0));
    const Layout layout{"REP100", RepeatedMessage(items), {}};
    if (!e.formatter || !ParseOnce(*e.formatter, layout)) {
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

// Threads sharing one Formatter; each parses on its own interface.
void BM_Mixed50_Parse_Threads(benchmark::State& s) {
    RunEngine(s, TheEngine().mixed, Read::None);
}
void BM_Mixed50_ParseReadByName_Threads(benchmark::State& s) {
    RunEngine(s, TheEngine().mixed, Read::ByName);
}
void BM_Fixed12_ParseReadByName_Threads(benchmark::State& s) {
    RunEngine(s, TheEngine().fixed, Read::ByName);
}
void BM_Ebcdic40_ParseReadByName_Threads(benchmark::State& s) {
    RunEngine(s, TheEngine().ebcdic, Read::ByName);
}
void BM_Pipe20_ParseReadByName_Threads(benchmark::State& s) {
    RunEngine(s, TheEngine().pipe, Read::ByName);
}

// A large batch in memory: 1,000,000 records of one layout, each with the record number written into
// its first field, cut into 8 contiguous slices. One thread parses the whole batch; then 8 threads
// sharing the Formatter each parse their own slice (record after record, as a program reading a file
// would). Three rounds, one thread and eight interleaved; the medians give "ns/rec 1T", "ns/rec 8T"
// and their ratio "8T/1T"; "cpu ns/rec" sums the threads' own CPU time, which rises with threads only
// when they contend (a shared cache line, a lock), however loaded the machine is. Each thread warms its own interface on its first record before the clock.
constexpr size_t kBatchRecords = 1000000;
constexpr int kBatchThreads = 8;

std::string MakeBatch(const Layout& layout) {
    const size_t length = layout.data.size();
    std::string batch;
    batch.reserve(length * kBatchRecords);
    const bool ebcdic = strcmp(layout.format, "EBC40") == 0;
    const size_t at = strcmp(layout.format, "PIPE20") == 0 ? 1 : 0;  // after PIPE20's leading 'v'
    for (size_t r = 0; r < kBatchRecords; ++r) {
        batch += layout.data;
        size_t n = r;
        for (size_t k = 6; k-- > 0; n /= 10) {
            const int digit = static_cast<int>(n % 10);
            batch[r * length + at + k] = static_cast<char>(ebcdic ? 0xF0 + digit : '0' + digit);
        }
    }
    return batch;
}

struct alignas(64) SliceResult {
    size_t seen = 0;
    uint64_t allocations = 0;
    double cpuSeconds = 0;  // the threads' own CPU time: what contention costs, whatever the load
    bool ok = true;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Parses records [first, last) of the batch: the first one twice untimed, then the rest once
// each after the start signal.
// With no Formatter, each record is only hashed (FNV-1a): the same slices and threads with no shared
// state at all, the ratio this machine gives at that moment.
void ParseSlice(Formatter* f, const Layout& layout, const std::string& batch, size_t first, size_t last,
                Read read, std::atomic<int>& ready, const std::atomic<bool>& go, SliceResult& result) {
    const size_t length = layout.data.size();
    // Counted in locals and stored once at the end: the threads' results sit side by side.
    size_t seen = 0;
    bool ok = true;
    auto parse = [&](size_t r) {
        if (f == nullptr) {
            uint32_t hash = 2166136261u;
            for (size_t k = 0; k < length; ++k)
                hash = (hash ^ static_cast<unsigned char>(batch[r * length + k])) * 16777619u;
            seen += hash & 1;
            return;
        }
        f->AddInputMessage(const_cast<char*>(layout.format), const_cast<char*>(batch.data() + r * length),
                           static_cast<int>(length), 0);
        if (f->Parse() == 0) ok = false;
        seen += ReadFields(*f, layout, read);
    };
    parse(first);
    parse(first);
    ready.fetch_add(1);
    while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    seen = 0;
    const uint64_t before = t_allocations;
    const double cpu = ThreadCpuSeconds();
    for (size_t r = first; r < last; ++r) parse(r);
    result.cpuSeconds = ThreadCpuSeconds() - cpu;
    result.allocations = t_allocations - before;
    result.seen = seen;
    result.ok = ok;
}

// Seconds for `threads` threads to parse the batch, each its own contiguous slice.
double ParseBatch(Formatter* f, const Layout& layout, const std::string& batch, int threads, Read read,
                  SliceResult& total) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<SliceResult> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        const size_t first = kBatchRecords * t / threads, last = kBatchRecords * (t + 1) / threads;
        workers.emplace_back(ParseSlice, f, std::cref(layout), std::cref(batch), first, last, read,
                             std::ref(ready), std::cref(go), std::ref(results[t]));
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& w : workers) w.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    total = {};
    for (const SliceResult& r : results) {
        total.seen += r.seen;
        total.allocations += r.allocations;
        total.cpuSeconds += r.cpuSeconds;
        total.ok = total.ok && r.ok;
    }
    return elapsed.count();
}

void RunBatch(benchmark::State& state, const Layout& layout, Read read) {
    Engine& e = TheEngine();
    if (!e.formatter) {
        state.SkipWithError("no definitions database");
        return;
    }
    const std::string batch = MakeBatch(layout);
    std::vector<double> one, eight, oneCpu, eightCpu, hashOne, hashEight, hashOneCpu, hashEightCpu;
    SliceResult total, hashed;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            hashOne.push_back(ParseBatch(nullptr, layout, batch, 1, read, hashed));
            hashOneCpu.push_back(hashed.cpuSeconds);
            one.push_back(ParseBatch(e.formatter.get(), layout, batch, 1, read, total));
            oneCpu.push_back(total.cpuSeconds);
            if (!total.ok) break;
            hashEight.push_back(ParseBatch(nullptr, layout, batch, kBatchThreads, read, hashed));
            hashEightCpu.push_back(hashed.cpuSeconds);
            eight.push_back(ParseBatch(e.formatter.get(), layout, batch, kBatchThreads, read, total));
            eightCpu.push_back(total.cpuSeconds);
            if (!total.ok) break;
        }
        state.SetIterationTime(one.empty() ? 0 : one.back());
    }
    if (!total.ok) {
        state.SkipWithError(e.formatter->GetErrorMessage());
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double records = static_cast<double>(kBatchRecords);
    state.counters["ns/rec 1T"] = median(one) * 1e9 / records;
    state.counters["ns/rec 8T"] = median(eight) * 1e9 / records;
    state.counters["8T/1T"] = median(one) / median(eight);
    state.counters["hash 8T/1T"] = median(hashOne) / median(hashEight);
    state.counters["cpu ns/rec 1T"] = median(oneCpu) * 1e9 / records;
    state.counters["cpu ns/rec 8T"] = median(eightCpu) * 1e9 / records;
    // CPU time per record, 8 threads against 1: near the hash's when nothing is shared.
    state.counters["cpu 8T:1T"] = median(eightCpu) / median(oneCpu);
    state.counters["hash cpu 8T:1T"] = median(hashEightCpu) / median(hashOneCpu);
    state.counters["allocs/msg"] = static_cast<double>(total.allocations) / records;
    state.counters["seen"] = static_cast<double>(total.seen);
}

void BM_Fixed12_Batch_Parse(benchmark::State& s) {
    RunBatch(s, TheEngine().fixed, Read::None);
}
void BM_Fixed12_Batch_ParseReadByName(benchmark::State& s) {
    RunBatch(s, TheEngine().fixed, Read::ByName);
}
void BM_Ebcdic40_Batch_Parse(benchmark::State& s) {
    RunBatch(s, TheEngine().ebcdic, Read::None);
}
void BM_Ebcdic40_Batch_ParseReadByName(benchmark::State& s) {
    RunBatch(s, TheEngine().ebcdic, Read::ByName);
}
void BM_Pipe20_Batch_Parse(benchmark::State& s) {
    RunBatch(s, TheEngine().pipe, Read::None);
}
void BM_Pipe20_Batch_ParseReadByName(benchmark::State& s) {
    RunBatch(s, TheEngine().pipe, Read::ByName);
}

}  // namespace

BENCHMARK(BM_Fixed12_Parse);
BENCHMARK(BM_Fixed12_ParseReadByName);
BENCHMARK(BM_Floor_Hand_Fixed12);
BENCHMARK(BM_Fixed12_Floor_Table);
BENCHMARK(BM_Mixed50_Parse);
BENCHMARK(BM_Mixed50_ParseReadByName);
BENCHMARK(BM_Mixed50_ParseReadViews);
BENCHMARK(BM_Floor_Hand_Mixed50);
BENCHMARK(BM_Mixed50_Floor_Table);
BENCHMARK(BM_Repeat100_Parse);
BENCHMARK(BM_Repeat100_ParseReadInstances);
BENCHMARK(BM_Repeat100_ParseReadViews);
BENCHMARK(BM_Floor_Hand_Repeat100);
BENCHMARK(BM_Ebcdic40_ParseReadByName);
BENCHMARK(BM_Floor_Hand_Ebcdic40);
BENCHMARK(BM_Pipe20_ParseReadByName);
BENCHMARK(BM_Floor_Hand_Pipe20);
BENCHMARK(BM_Pipe20_Floor_Table);
BENCHMARK(BM_FieldCount)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BaselineFieldCount)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Mixed50_Parse_Threads)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Mixed50_ParseReadByName_Threads)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Fixed12_ParseReadByName_Threads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Ebcdic40_ParseReadByName_Threads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Pipe20_ParseReadByName_Threads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Fixed12_Batch_Parse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fixed12_Batch_ParseReadByName)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ebcdic40_Batch_Parse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ebcdic40_Batch_ParseReadByName)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipe20_Batch_Parse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipe20_Batch_ParseReadByName)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --records: N messages of one layout parsed and read (by name; REP100 by instance), for instruction
// counts that the machine's load does not change (the difference of two runs over their difference).
int CountRecords(const char* which, const char* count) {
    Engine& e = TheEngine();
    if (!e.formatter) return 2;
    const Layout* layouts[] = {&e.fixed, &e.mixed, &e.repeated, &e.ebcdic, &e.pipe};
    const Layout* layout = nullptr;
    for (const Layout* l : layouts) {
        if (std::strcmp(l->format, which) == 0) layout = l;
    }
    if (layout == nullptr) {
        fprintf(stderr, "unknown layout %s\n", which);
        return 1;
    }
    const Read read = layout == &e.repeated ? Read::Instances : Read::ByName;
    const long n = std::strtol(count, nullptr, 10);
    size_t seen = 0;
    for (long i = 0; i < n; ++i) {
        if (!ParseOnce(*e.formatter, *layout)) {
            fprintf(stderr, "%s\n", e.formatter->GetErrorMessage());
            return 1;
        }
        seen += ReadFields(*e.formatter, *layout, read);
    }
    printf("%s: %ld messages, %zu fields read\n", which, n, seen);
    return 0;
}

int main(int argc, char** argv) {
    QORV::UTIK::EnteredMain entered(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--records") == 0) {
        const int rc = CountRecords(argv[2], argv[3]);
        TheEngine().formatter.reset();
        return rc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheEngine().formatter.reset();
    return 0;
}
