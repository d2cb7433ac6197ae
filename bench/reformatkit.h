#pragma once
// What the reformat benchmarks share: a case (input and output format, the message, and a hand-written
// program that writes the same bytes), one Formatter over a seeded definitions database, one reformat,
// the bytes each side writes, and the hand-written program's timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "benchdb.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"

namespace reformatkit {

struct Case {
    const char* input;
    const char* output;
    std::string data;
    size_t (*hand)(const std::string&, char*);
};

// Room for all a hand-written program writes from one message.
inline std::string HandBuffer(const Case& c) {
    return std::string(c.data.size() * 2 + 64, '\0');
}

// No formatter when the database or `install` fails.
struct Engine {
    benchdb::TempDefinitions definitions;
    std::unique_ptr<Formatter> formatter;

    Engine(const char* tag, bool (*install)(ZRSesDBBase&)) : definitions(tag) {
        ZRSesDBBase* session = definitions.session();
        if (session == nullptr || !install(*session)) return;
        formatter = std::make_unique<Formatter>(session);
    }
    ~Engine() {
        formatter.reset();
        definitions.close();
    }
};

// Parses, builds and keeps the bytes of one message; its bytes, or null.
inline OutMsg* ReformatOnce(Formatter& f, const Case& c) {
    f.AddInputMessage(const_cast<char*>(c.input), const_cast<char*>(c.data.data()), static_cast<int>(c.data.size()),
                      0);
    if (f.AddOutputFormat(const_cast<char*>(c.output), const_cast<char*>("NONE"), 0) < 0) return nullptr;
    if (f.Reformat(11) != 1) return nullptr;
    OutMsgGroup* group = f.GetOutMsgGroup(const_cast<char*>(c.output));
    return group ? group->group->GetMessage(0) : nullptr;
}

// The engine's bytes for the case's message in `bytes`; false, with what went wrong there instead, when it
// writes no message.
inline bool EngineBytes(Formatter& f, const Case& c, std::string& bytes) {
    OutMsg* message = ReformatOnce(f, c);
    if (message == nullptr) {
        bytes = f.GetErrorMessage() ? f.GetErrorMessage() : "no output message";
        return false;
    }
    bytes.assign(message->message->GetData(), static_cast<size_t>(message->message->GetLength()));
    return true;
}

inline std::string HandBytes(const Case& c) {
    std::string hand = HandBuffer(c);
    hand.resize(c.hand(c.data, hand.data()));
    return hand;
}

inline void RunHand(benchmark::State& state, const Case& c) {
    std::string buffer = HandBuffer(c);
    for (auto _ : state) {
        size_t n = c.hand(c.data, buffer.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.data.size()));
}

}  // namespace reformatkit
