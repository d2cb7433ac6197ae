// Reformat through one Formatter, and the field control chains it runs.
//
// Engine cases (AddInputMessage, then Reformat(11): parse, build and keep the bytes), each beside a
// hand-written baseline that cuts the same fields out of the same bytes and writes the same output:
//   FIX12 -> FIX12_DLM: the 12 fixed fields, separated by ",";
//   MIX50 -> MIX50_FIX: every field right-justified into 12 bytes from its 11th byte on (substring,
//            justification and data-type conversion controls);
//   REP100 -> REP_OUT: one component per input item, then ";", at 10, 100 and 1,000 items.
// FIX12 also runs beside a table-driven baseline (BM_Table_Fix12): the input fields and the output items
// are read from tables at run time, as a program driven by definitions would. Engine cases print
// "allocs/msg", the heap allocations per message.
// `reformat_bench --records FIX12|MIX50|REP100 N` reformats N messages of one case and exits (REP100 with
// 100 items), for instruction counts; "hand:FIX12" (and so on) or "table:FIX12" runs a baseline instead.
// Before timing, each case checks once that the baseline writes the engine's bytes. From 1 to 8 threads
// share the Formatter; each thread ends with ThreadCleanup.
//
// Chain cases: a stored collection (code-set conversion, substring, data-type conversion, trailing trim)
// and a substitution, applied from 1, 2, 4 and 8 threads that share the operators, each thread reusing
// its own argument block, beside a hand-written baseline doing the same cut with memcpy.
// The numbers are printed, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloccount.h"
#include "benchdb.h"
#include "operator.h"
#include "reformatkit.h"
#include "testing/parsedefs.h"
#include "utik21/processinit.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"
#include "repository.h"

namespace {

bool Exec(ZRSesDBBase& s, const char* sql, std::vector<ZRSqlParam> params) {
    std::unique_ptr<ZRSqlObj> st(s.createStatement());
    return st && st->execute(sql, params) >= 0;
}

bool Install(ZRSesDBBase& s) {
    const char* literal =
        "INSERT INTO ZRF_LITRL (LITRL_ID, LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID) VALUES (?, ?, ?, ?, 1)";
    const char* control = "INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, ?, ?)";
    return Exec(s, literal, {100, "SPACE", 1, " "}) && Exec(s, literal, {110, "KEY", 1, "A"}) &&
           Exec(s, literal, {111, "VALUE", 5, "Alpha"}) && Exec(s, control, {101, "SUB", 5}) &&
           Exec(s, control, {103, "DTC", 13}) && Exec(s, control, {104, "TRIM", 12}) &&
           Exec(s, control, {107, "SUBST", 1}) && Exec(s, control, {601, "CHAIN", 11}) &&
           Exec(s,
                "INSERT INTO ZRF_SUBSTRING (CNTL_ID, PAD_CHAR_ID, SUBSTRING_START, SUBSTRING_LEN, SUBSTRING_UNITS) "
                "VALUES (101, 0, 3, 5, 1)",
                {}) &&
           Exec(s, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (104, 100, 2)", {}) &&
           Exec(s,
                "INSERT INTO ZRF_SUBSTITUTE (CNTL_ID, SEQ_NUM, IN_LITRL_ID, OUT_LITRL_ID, OUTPUT_DATA_TYPE) "
                "VALUES (107, 1, 110, 111, 1)",
                {}) &&
           Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (601, 1, 101)", {}) &&
           Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (601, 2, 103)", {}) &&
           Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (601, 3, 104)", {});
}

// The output field as the controls read it: ISO-8859-1 throughout, no mapped input field.
class Field : public ZRFOutputFieldReaders {
  public:
    const QORV::UTIK::I18NEncodingContext* GetOutputEncoding() const override { return nullptr; }
    const QORV::UTIK::I18NEncodingContext* GetClientEncoding() const override { return nullptr; }
    const QORV::UTIK::I18NLocaleContext* GetOutputLocale() const override { return nullptr; }
    int ControlConvertsDataType() const override { return 0; }
    bool HasInputField() const override { return false; }
    const QORV::UTIK::I18NEncodingContext* GetInputFieldEncoding() const override { return nullptr; }
    int GetInputFieldDataType() const override { return 1; }
};

struct Chains {
    benchdb::TempDefinitions definitions{"reformat_bench"};
    std::unique_ptr<DbmsRepository> repository;
    Operator* collection = nullptr;
    Operator* substitute = nullptr;

    Chains() {
        if (definitions.session() == nullptr || !Install(*definitions.session())) return;
        repository = std::make_unique<DbmsRepository>(definitions.session());
        collection = Operator::Create(601, repository.get());
        substitute = Operator::Create(107, repository.get());
    }
    ~Chains() {
        repository.reset();
        definitions.close();
    }
};

Chains& TheChains() {
    static Chains chains;
    return chains;
}

const std::string kValue = "ABCDEFGHIJ";

void BM_ApplyChain(benchmark::State& state) {
    Chains& c = TheChains();
    if (c.collection == nullptr || c.substitute == nullptr) {
        state.SkipWithError("no definitions database");
        return;
    }
    Field field;
    ZRFDataType* noType = nullptr;
    ZRFOutputControlDataOutArg out(nullptr, 0, c.repository.get(), nullptr, nullptr, &field, 0, &noType, 1, 0, 0,
                                   nullptr);
    for (auto _ : state) {
        out.Reset(reinterpret_cast<const ZRFByte*>(kValue.data()), static_cast<unsigned>(kValue.size()),
                  c.repository.get(), nullptr, nullptr, &field, 0, &noType, 1, 0, 0, nullptr);
        int failed = c.collection->Apply(&out);
        out.Reset(reinterpret_cast<const ZRFByte*>("A"), 1, c.repository.get(), nullptr, nullptr, &field, 0,
                  &noType, 1, 0, 0, nullptr);
        failed |= c.substitute->Apply(&out);
        benchmark::DoNotOptimize(failed);
        benchmark::DoNotOptimize(out.GetValue());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyChain)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Baseline: the same substring, trim and look-up by hand.
void BM_ApplyChainBaseline(benchmark::State& state) {
    char value[16];
    for (auto _ : state) {
        std::memcpy(value, kValue.data() + 2, 5);
        size_t n = 5;
        while (n > 0 && value[n - 1] == ' ') --n;
        benchmark::DoNotOptimize(n);
        const char* replaced = value[0] == 'A' ? "Alpha" : value;
        benchmark::DoNotOptimize(replaced);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyChainBaseline)->Threads(1)->Threads(8)->UseRealTime();


// ---------------------------------------------------------------------------------------------
// Reformat through the engine

namespace out {

using parsedefs::Exec;

bool OutputFormat(ZRSesDBBase& s, int32_t id, const char* name, int32_t compound) {
    return Exec(s, "INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (?, ?, 0, ?)",
                {id, name, compound});
}

// An output control: field type, data type and the chain it runs (0 none), literal value for type 3.
bool Control(ZRSesDBBase& s, int32_t id, int32_t fieldType, int32_t chain, int32_t literal = 0) {
    return Exec(s,
                "INSERT INTO ZRF_OUT_MSTR (OUTPUT_CNTL_ID, CNTL_NAME, FLD_TYPE_ID, DATA_TYPE_ID, DATA_ATTR_ID, "
                "OPTL_IND, BASE_DATA_ID, TAG_ID, TAG_TYPE_ID, LEN_TYPE_ID, TAG_BFOR_LEN_IND, OPERN_ID, FLD_VAL, "
                "CNTL_ID) VALUES (?, ?, ?, 1, 0, 0, 0, 0, 0, 0, 0, 0, ?, ?)",
                {id, "OUT" + std::to_string(id), fieldType, literal, chain});
}

bool Field(ZRSesDBBase& s, int32_t format, int32_t seq, int32_t field, int32_t control, int32_t accessMode,
           int32_t input) {
    return Exec(s,
                "INSERT INTO ZRF_OUT_FMT_FLD (FMT_ID, SEQ_NUM, FLD_ID, OUTPUT_CNTL_ID, ACCESS_MODE, SUBSCRIPT, "
                "IN_FLD_ID) VALUES (?, ?, ?, ?, ?, 0, ?)",
                {format, seq, field, control, accessMode, input});
}

constexpr int32_t kCopy = 700;
constexpr int32_t kComma = 701;
constexpr int32_t kShaped = 702;
constexpr int32_t kShapeChain = 710;
constexpr int32_t kShapeSubstring = 711;
constexpr int32_t kSpaceLiteral = 720;
constexpr int kShapeStart = 10;
constexpr int kShapeWidth = 12;

bool Install(ZRSesDBBase& s) {
    bool ok = parsedefs::Install(s) && parsedefs::Literal(s, kSpaceLiteral, " ") &&
              Exec(s, "INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (900, 'SEP', ' ')", {});
    // Right justification, a substring padded with blanks, and the data-type conversion.
    ok = ok && Exec(s, "INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, 'SHAPE', 11)",
                    {kShapeChain}) &&
         Exec(s, "INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, 'CUT', 5)", {kShapeSubstring}) &&
         Exec(s,
              "INSERT INTO ZRF_SUBSTRING (CNTL_ID, PAD_CHAR_ID, SUBSTRING_START, SUBSTRING_LEN, SUBSTRING_UNITS) "
              "VALUES (?, ?, ?, ?, 1)",
              {kShapeSubstring, kSpaceLiteral, kShapeStart, kShapeWidth}) &&
         Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, 1, 4)", {kShapeChain}) &&
         Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, 2, ?)",
              {kShapeChain, kShapeSubstring}) &&
         Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, 3, 6)", {kShapeChain});
    ok = ok && Control(s, kCopy, 1, 0) && Control(s, kComma, 3, 0, 1) && Control(s, kShaped, 1, kShapeChain);
    // FIX12_DLM: F100 "," F101 "," ... F111.
    ok = ok && OutputFormat(s, 50, "FIX12_DLM", 0);
    int32_t seq = 0;
    for (int32_t i = 0; i < 12 && ok; ++i) {
        if (i > 0) ok = Field(s, 50, ++seq, 900, kComma, 0, 0);
        ok = ok && Field(s, 50, ++seq, 100 + i, kCopy, 1, 100 + i);
    }
    // MIX50_FIX: the 50 fields shaped to 12 bytes each.
    ok = ok && OutputFormat(s, 51, "MIX50_FIX", 0);
    for (int32_t i = 0; i < 50 && ok; ++i) ok = Field(s, 51, i + 1, 200 + i, kShaped, 1, 200 + i);
    // REP_OUT: ITEM_OUT (code and value of each item) repeated per input item, then ";".
    ok = ok && OutputFormat(s, 52, "ITEM_OUT", 0) && Field(s, 52, 1, 301, kCopy, 4, 301) &&
         Field(s, 52, 2, 302, kCopy, 4, 302);
    ok = ok && OutputFormat(s, 53, "REP_OUT", 1) &&
         Exec(s,
              "INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, REPEAT_TERM_ID, "
              "REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) VALUES (53, 1, 52, 0, 1, 1, 2, 0, 0)",
              {});
    return ok;
}

std::string FixedMessage() {
    std::string m;
    for (int i = 0; i < 200; ++i) m += static_cast<char>('A' + i % 26);
    return m;
}

std::string MixedMessage() {
    std::string m;
    for (int i = 0; i < 50; ++i) {
        std::string value;
        for (int k = 0; k < (i % 3 == 0 ? 20 : 18); ++k) value += static_cast<char>('a' + (i + k) % 26);
        if (i % 3 == 0)
            m += value;
        else if (i % 3 == 1)
            m += value + ",";
        else
            m += "T:" + value;
    }
    return m;
}

std::string RepeatedMessage(int items) {
    std::string m = "HDR!";
    for (int i = 0; i < items; ++i) {
        char item[16];
        snprintf(item, sizeof item, "%03d%05d,", i % 1000, i * 7 % 100000);
        m += item;
    }
    return m;
}

// Baselines: the same cuts and output by hand, into a buffer the caller reuses.
size_t HandFixed(const std::string& m, char* outBytes) {
    char* o = outBytes;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) *o++ = ',';
        const size_t n = i < 11 ? 17 : 13;
        std::memcpy(o, m.data() + i * 17, n);
        o += n;
    }
    return static_cast<size_t>(o - outBytes);
}

// The table-driven baseline of FIX12_DLM: fixed input fields, then output items that are an input field
// or a literal, all from tables.
size_t TableFixed(const std::string& m, char* outBytes) {
    struct OutItem {
        int field;  // -1 for a literal
        const char* literal;
        size_t literalLength;
    };
    static const std::vector<size_t> inputLengths = [] {
        std::vector<size_t> lengths;
        for (int i = 0; i < 12; ++i) lengths.push_back(i < 11 ? 17 : 13);
        return lengths;
    }();
    static const std::vector<OutItem> items = [] {
        std::vector<OutItem> list;
        for (int i = 0; i < 12; ++i) {
            if (i > 0) list.push_back({-1, ",", 1});
            list.push_back({i, nullptr, 0});
        }
        return list;
    }();
    const char* starts[16];
    size_t lengths[16];
    const char* p = m.data();
    const char* end = p + m.size();
    for (size_t i = 0; i < inputLengths.size(); ++i) {
        const size_t n = std::min(inputLengths[i], static_cast<size_t>(end - p));
        starts[i] = p;
        lengths[i] = n;
        p += n;
    }
    char* o = outBytes;
    for (const OutItem& item : items) {
        const char* from = item.field < 0 ? item.literal : starts[item.field];
        const size_t n = item.field < 0 ? item.literalLength : lengths[item.field];
        std::memcpy(o, from, n);
        o += n;
    }
    return static_cast<size_t>(o - outBytes);
}

size_t HandMixed(const std::string& m, char* outBytes) {
    const char* p = m.data();
    const char* end = p + m.size();
    char* o = outBytes;
    for (int i = 0; i < 50; ++i) {
        const char* value = p;
        size_t n;
        if (i % 3 == 0) {
            n = 20;
            p += 20;
        } else if (i % 3 == 1) {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
            n = static_cast<size_t>(comma - p);
            p = comma + 1;
        } else {
            value = p + 2;
            n = 18;
            p += 20;
        }
        // The stored start counts from 1.
        const size_t skip = kShapeStart - 1;
        const size_t take = n > skip ? std::min(n - skip, static_cast<size_t>(kShapeWidth)) : 0;
        const size_t pad = kShapeWidth - take;
        std::memset(o, ' ', pad);
        std::memcpy(o + pad, value + skip, take);
        o += kShapeWidth;
    }
    return static_cast<size_t>(o - outBytes);
}

size_t HandRepeated(const std::string& m, char* outBytes) {
    const char* p = m.data() + 4;
    const char* end = m.data() + m.size();
    char* o = outBytes;
    while (p < end) {
        std::memcpy(o, p, 3);
        o += 3;
        p += 3;
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        const size_t n = comma ? static_cast<size_t>(comma - p) : static_cast<size_t>(end - p);
        std::memcpy(o, p, n);
        o += n;
        p += n + (comma ? 1 : 0);
    }
    *o++ = ';';
    return static_cast<size_t>(o - outBytes);
}

using reformatkit::Case;
using reformatkit::ReformatOnce;
using reformatkit::RunHand;

reformatkit::Engine& TheEngine() {
    static reformatkit::Engine engine{"reformat_engine", Install};
    return engine;
}

// Checks once that the baseline writes the engine's bytes; false (the case skipped) when it does not.
bool SameBytes(benchmark::State& state, Formatter& f, const Case& c) {
    std::string engine;
    if (!reformatkit::EngineBytes(f, c, engine)) {
        state.SkipWithError(engine.c_str());
        return false;
    }
    if (engine != reformatkit::HandBytes(c)) {
        state.SkipWithError(("the baseline writes other bytes than the engine: " + engine).c_str());
        return false;
    }
    return true;
}

void RunEngine(benchmark::State& state, const Case& c) {
    reformatkit::Engine& e = TheEngine();
    if (!e.formatter) {
        state.SkipWithError("no definitions database");
        return;
    }
    if (!SameBytes(state, *e.formatter, c)) {
        e.formatter->ThreadCleanup();
        return;
    }
    ReformatOnce(*e.formatter, c);
    const uint64_t before = t_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(ReformatOnce(*e.formatter, c));
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(t_allocations - before), benchmark::Counter::kAvgIterations);
    e.formatter->Cleanup();
    e.formatter->ThreadCleanup();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.data.size()));
}

const Case& Fixed() {
    static const Case c{"FIX12", "FIX12_DLM", FixedMessage(), HandFixed};
    return c;
}
const Case& FixedByTable() {
    static const Case c{"FIX12", "FIX12_DLM", FixedMessage(), TableFixed};
    return c;
}
const Case& Mixed() {
    static const Case c{"MIX50", "MIX50_FIX", MixedMessage(), HandMixed};
    return c;
}
const Case& Repeated(int items) {
    static const Case c10{"REP100", "REP_OUT", RepeatedMessage(10), HandRepeated};
    static const Case c100{"REP100", "REP_OUT", RepeatedMessage(100), HandRepeated};
    static const Case c1000{"REP100", "REP_OUT", RepeatedMessage(1000), HandRepeated};
    return items <= 10 ? c10 : items <= 100 ? c100 : c1000;
}

void BM_Reformat_Fix12(benchmark::State& s) {
    RunEngine(s, Fixed());
}
void BM_Hand_Fix12(benchmark::State& s) {
    RunHand(s, Fixed());
}
// The table-driven baseline checks its bytes against the engine's once.
void BM_Table_Fix12(benchmark::State& s) {
    reformatkit::Engine& e = TheEngine();
    if (e.formatter && s.thread_index() == 0 && !SameBytes(s, *e.formatter, FixedByTable())) return;
    RunHand(s, FixedByTable());
}
void BM_Reformat_Mix50(benchmark::State& s) {
    RunEngine(s, Mixed());
}
void BM_Hand_Mix50(benchmark::State& s) {
    RunHand(s, Mixed());
}
void BM_Reformat_Repeat(benchmark::State& s) {
    RunEngine(s, Repeated(static_cast<int>(s.range(0))));
    s.SetComplexityN(s.range(0));
}
void BM_Hand_Repeat(benchmark::State& s) {
    RunHand(s, Repeated(static_cast<int>(s.range(0))));
    s.SetComplexityN(s.range(0));
}

BENCHMARK(BM_Reformat_Fix12)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Hand_Fix12)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Table_Fix12)->UseRealTime();
BENCHMARK(BM_Reformat_Mix50)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Hand_Mix50)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Reformat_Repeat)->Arg(10)->Arg(100)->Arg(1000)->Complexity();
BENCHMARK(BM_Hand_Repeat)->Arg(10)->Arg(100)->Arg(1000)->Complexity();
BENCHMARK(BM_Reformat_Repeat)->Arg(100)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Hand_Repeat)->Arg(100)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// --records: N messages of one case (FIX12, MIX50 or REP100), the bytes checked first, for instruction
// counts (callgrind): two runs with different N give the instructions per message.
int CountRecords(const char* which, const char* count) {
    // "hand:" or "table:" before the name runs that baseline instead of the engine.
    const bool hand = std::strncmp(which, "hand:", 5) == 0;
    const bool table = std::strncmp(which, "table:", 6) == 0;
    const char* name = hand ? which + 5 : table ? which + 6 : which;
    const Case& c = table                              ? FixedByTable()
                    : std::strcmp(name, "FIX12") == 0 ? Fixed()
                    : std::strcmp(name, "MIX50") == 0 ? Mixed()
                                                      : Repeated(100);
    reformatkit::Engine& e = TheEngine();
    if (!e.formatter) return 2;
    std::string engine;
    if (!reformatkit::EngineBytes(*e.formatter, c, engine) || engine != reformatkit::HandBytes(c)) {
        fprintf(stderr, "%s\n", engine.c_str());
        return 1;
    }
    const long n = std::strtol(count, nullptr, 10);
    long total = 0;
    std::string buffer = reformatkit::HandBuffer(c);
    for (long i = 0; i < n; ++i) {
        if (hand || table) {
            total += static_cast<long>(c.hand(c.data, buffer.data()));
            benchmark::ClobberMemory();
            continue;
        }
        OutMsg* message = ReformatOnce(*e.formatter, c);
        total += message ? message->message->GetLength() : -1;
    }
    printf("%s: %ld messages, %ld bytes\n", which, n, total);
    return 0;
}

}  // namespace out

}  // namespace

int main(int argc, char** argv) {
    QORV::UTIK::EnteredMain entered(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--records") == 0) {
        const int rc = out::CountRecords(argv[2], argv[3]);
        out::TheEngine().formatter.reset();
        return rc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
