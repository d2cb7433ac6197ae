// Field control chains: a stored collection (code-set conversion, substring, data-type conversion,
// trailing trim) and a substitution, applied from 1, 2, 4 and 8 threads that share the operators,
// each thread reusing its own argument block, beside a hand-written baseline doing the same cut with
// memcpy. Operators are built before timing. The numbers are printed, never asserted.
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchdb.h"
#include "operator.h"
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

}  // namespace

BENCHMARK_MAIN();
