// Evaluations per second of one rule operation over 10, 1,000 and 100,000 sorted compare values,
// beside a hand-written linear scan of the same values. The operation's cost grows with the
// logarithm of the count (one binary search); the scan's grows with the count.
//
// Field values are chosen so that exactly one compare value satisfies the condition, so the
// scoring work is the same at every size and only the search differs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pvx26tools/zrfieldvaluecontainer.h"
#include "xdo16/zrdodata.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_rfieldlist.h"
#include "xrengine/rules_rule.h"
#include "xrengine/rules_scoreboard.h"

using QORV::XDO::ZRDOData;

namespace {

// A message with one field.
class OneField : public ZRFieldValueContainer {
  public:
    explicit OneField(ZRDOData value) : m_value(std::move(value)) {}
    char* GetFieldAscii(char*, int) override { return nullptr; }
    const ZRDOData* GetField(char*, int instance) override { return instance <= 0 ? &m_value : nullptr; }
    int GetFieldCount(char*) override { return 1; }
    int SetInputLocale(const char*) override { return 1; }
    int SetInputCodeSet(const char*) override { return 1; }
    const char* GetInputLocale() override { return "en_US"; }
    const char* GetInputCodeSet() override { return "ISO-8859-1"; }

  private:
    ZRDOData m_value;
};

enum Form { INT_FORM, STRING_FORM };
enum Cmp { EQ, LT, GT };

std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%08d", i);
    return text;
}

// Compare values 0, 2, 4, ... (or their keys); the field value that satisfies exactly one of them.
ZRDOData FieldValue(Form form, Cmp cmp, int count) {
    int v = cmp == EQ   ? 2 * (count / 2)
            : cmp == LT ? 2 * (count - 1) - 1
                        : 1;  // < : only the last; > : only 0
    ZRDOData value;
    if (form == INT_FORM) {
        value.setValue(static_cast<int32_t>(v));
    } else {
        std::string key = Key(v);
        value.setValue(key.c_str());
    }
    return value;
}

int OperatorId(Form form, Cmp cmp) {
    static const int ids[2][3] = {{2, 4, 3}, {8, 10, 9}};  // INT= INT< INT>, STRING= STRING< STRING>
    return ids[form][cmp];
}

struct Fixture {
    Fixture(Form form, Cmp cmp, int count) : source(FieldValue(form, cmp, count)) {
        char name[] = "RULE";
        rules.SetAt(1, new Rule(1, 1, name, 0));
        char field[] = "FIELD";
        operation = std::make_unique<Operation>(1, field, OperatorId(form, cmp), nullptr, 0, 0, nullptr, 0,
                                                nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr);
        char none[] = "";
        for (int i = 0; i < count; ++i) {
            std::string key = Key(2 * i);
            operation->AddArgument(1, key.data(), 2 * i, none, rules, 0, 0, nullptr, nullptr);
            ZRDOData v;
            if (form == INT_FORM) {
                v.setValue(static_cast<int32_t>(2 * i));
            } else {
                v.setValue(key.c_str());
                v.setCaseInsensitive();
            }
            values.push_back(std::move(v));
        }
        fields.setFieldValueContainer(&source);
    }

    RuleArray rules{1, true};
    OneField source;
    RFieldList fields;
    std::unique_ptr<Operation> operation;
    std::vector<ZRDOData> values;
};

void Operation_(benchmark::State& state, Form form, Cmp cmp) {
    const int count = static_cast<int>(state.range(0));
    Fixture f(form, cmp, count);
    CScoreBoard board;
    uint32_t pass = 0;
    for (auto _ : state) {
        board.Reset();
        benchmark::DoNotOptimize(f.operation->eval(board, f.fields, ++pass));
    }
    if (board.GetHitRuleCount() != 1) state.SkipWithError("expected exactly one hit");
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(count);
}

// The same question answered by comparing the field value with every compare value.
void LinearScan(benchmark::State& state, Form form, Cmp cmp) {
    const int count = static_cast<int>(state.range(0));
    Fixture f(form, cmp, count);
    const ZRDOData* field = f.source.GetField(nullptr, 0);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const ZRDOData& value : f.values) {
            int r = value.compare(*field, nullptr, 0);  // value against field, as the search does
            if ((cmp == EQ && r == 0) || (cmp == LT && r > 0) || (cmp == GT && r < 0)) ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    if (hits != 1) state.SkipWithError("expected exactly one hit");
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(count);
}

// Loading compare values, the time per load printed for 1,000, 10,000 and 100,000 rows. Rows in
// ascending order are appended after one compare each; rows out of order (the greatest value first,
// then ascending; or a fixed shuffle of the values) are sorted once when the count is read after the
// load, so the compares grow as n log n.
enum class Order { Ascending, GreatestFirst, Shuffled };

void AddArguments(benchmark::State& state, Order order) {
    const int count = static_cast<int>(state.range(0));
    std::vector<int> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = i;
    if (order == Order::GreatestFirst && count > 0) values[0] = count;
    if (order == Order::Shuffled) {
        uint32_t seed = 12345;
        for (int i = count - 1; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(values[static_cast<size_t>(i)], values[seed % static_cast<uint32_t>(i + 1)]);
        }
    }
    for (auto _ : state) {
        RuleArray rules{1, true};
        char name[] = "RULE";
        rules.SetAt(1, new Rule(1, 1, name, 0));
        char field[] = "FIELD";
        Operation operation(1, field, 2, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, 0,
                            nullptr, nullptr);
        char none[] = "";
        for (int v : values) operation.AddArgument(1, none, v, none, rules, 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(operation.GetArgumentCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK_CAPTURE(AddArguments, ascending, Order::Ascending)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(AddArguments, greatest_first, Order::GreatestFirst)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(AddArguments, shuffled, Order::Shuffled)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// Each family also reports its fitted growth (the "_BigO" line): lgN for the operation, N for the scan.
#define RULES_BENCH(form, cmp, label)                                                               \
    BENCHMARK_CAPTURE(Operation_, label, form, cmp)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(); \
    BENCHMARK_CAPTURE(LinearScan, label, form, cmp)->Arg(10)->Arg(1000)->Arg(100000)->Complexity()

RULES_BENCH(INT_FORM, EQ, int_eq);
RULES_BENCH(INT_FORM, LT, int_lt);
RULES_BENCH(INT_FORM, GT, int_gt);
RULES_BENCH(STRING_FORM, EQ, string_eq);
RULES_BENCH(STRING_FORM, LT, string_lt);
RULES_BENCH(STRING_FORM, GT, string_gt);

}  // namespace

BENCHMARK_MAIN();
