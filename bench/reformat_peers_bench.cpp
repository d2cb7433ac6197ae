// Record reformatting as a batch program does it, through one Formatter (AddInputMessage, then
// Reformat(11)), beside a hand-written C++ program writing the same bytes:
//   A  FIX12 (200 bytes of ASCII, 12 fixed fields) -> the 12 fields, trailing blanks trimmed, "|" between
//      them and one line per record;
//   B  EBC40 (1,000 bytes: 23 EBCDIC texts, 10 packed decimals, 7 big-endian integers) -> fixed-width
//      ASCII, texts converted, numbers as a sign and zero-padded digits (9 for packed, 10 for integers);
//   C  PIPE20 (20 fields ended by "|") -> each field left-justified and blank-padded to 12 bytes.
// Before timing, each case checks once that the hand-written program writes the engine's bytes. Each
// engine case prints "allocs/msg" (heap allocations per record) and "x_hand" (its time per record over
// the hand-written program's, timed in the same run).
//
// `reformat_peers_bench --records A|B|C N` reformats N records of one case and exits, for instruction
// counts (callgrind): two runs with different N give the instructions per record. A lower-case letter
// runs the hand-written program instead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloccount.h"
#include "reformatkit.h"
#include "testing/parsedefs.h"
#include "utik21/processinit.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"

namespace {

using parsedefs::Exec;

// ---------------------------------------------------------------------------------------------
// Output definitions

constexpr int32_t kSpace = 720;
// Install stores literals 720 to 723 itself. Padding, trim and sign rows and the literal output
// controls refer to a character by such an id, not by the character.
constexpr int32_t kNewLine = 721;
constexpr int32_t kZero = 722;
constexpr int32_t kPlus = 723;
constexpr int32_t kBar = 11;  // "|", written by parsedefs::InstallLayouts

// A control id ties a row in ZRF_CNTL_DSCR to its settings row in ZRF_TRIM, ZRF_LGTH or ZRF_FIX.
// 801 and 805 are used alone as a chain; 802 to 804 are steps inside the collections 811 and 812.
constexpr int32_t kTrimRight = 801;
constexpr int32_t kZero9 = 802;
constexpr int32_t kZero10 = 803;
constexpr int32_t kSign = 804;
constexpr int32_t kPad12 = 805;
constexpr int32_t kPacked9 = 811;
constexpr int32_t kBinary10 = 812;

// Output control ids, the link between a format's fields and the controls above: a Field row names
// one of these, and its Control row names a chain, or 0 for none.
constexpr int32_t kTrimmedText = 850;
constexpr int32_t kBarOut = 851;
constexpr int32_t kNewLineOut = 852;
constexpr int32_t kText = 853;
constexpr int32_t kPackedOut = 854;
constexpr int32_t kBinaryOut = 855;
constexpr int32_t kPaddedText = 856;

// Shared by the engine's PAD12 control and HandC, so both sides change width together.
constexpr size_t kWidthC = 12;

bool OutputFormat(ZRSesDBBase& s, int32_t id, const char* name) {
    return Exec(s, "INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (?, ?, 0, 0)",
                {id, name});
}

// An output control of an ASCII text: field type (1 data, 3 literal), chain (0 none), literal value.
bool Control(ZRSesDBBase& s, int32_t id, int32_t fieldType, int32_t chain, int32_t literal = 0) {
    // The bound values follow the column order, so the literal (FLD_VAL) comes before the chain
    // (CNTL_ID), the reverse of the parameters.
    return Exec(s,
                "INSERT INTO ZRF_OUT_MSTR (OUTPUT_CNTL_ID, CNTL_NAME, FLD_TYPE_ID, DATA_TYPE_ID, DATA_ATTR_ID, "
                "OPTL_IND, BASE_DATA_ID, TAG_ID, TAG_TYPE_ID, LEN_TYPE_ID, TAG_BFOR_LEN_IND, OPERN_ID, FLD_VAL, "
                "CNTL_ID) VALUES (?, ?, ?, 1, 0, 0, 0, 0, 0, 0, 0, 0, ?, ?)",
                {id, "PEER" + std::to_string(id), fieldType, literal, chain});
}

// An input of 0 means that the output field takes nothing from the record, as for separators;
// ACCESS_MODE is then 0, otherwise 1. A real input field therefore needs a nonzero id.
bool Field(ZRSesDBBase& s, int32_t format, int32_t seq, int32_t field, int32_t control, int32_t input) {
    return Exec(s,
                "INSERT INTO ZRF_OUT_FMT_FLD (FMT_ID, SEQ_NUM, FLD_ID, OUTPUT_CNTL_ID, ACCESS_MODE, SUBSCRIPT, "
                "IN_FLD_ID) VALUES (?, ?, ?, ?, ?, 0, ?)",
                {format, seq, field, control, input == 0 ? 0 : 1, input});
}

// The types used here are 2 for the sign, 4 for a length, 11 for a collection and 12 for a trim.
// The row with the settings is inserted separately under the same id.
bool ControlType(ZRSesDBBase& s, int32_t id, const char* name, int32_t type) {
    return Exec(s, "INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, ?, ?)", {id, name, type});
}

// The pad is a literal id such as kZero. The settings row is tried only if the descriptor row went
// in.
bool LengthControl(ZRSesDBBase& s, int32_t id, const char* name, int32_t pad, int32_t length) {
    return ControlType(s, id, name, 4) &&
           Exec(s, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (?, ?, ?, 1)",
                {id, pad, length});
}

bool Item(ZRSesDBBase& s, int32_t collection, int32_t seq, int32_t child) {
    return Exec(s, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, ?, ?)",
                {collection, seq, child});
}

// Each step runs only while ok still holds, so the first failed insert stops the rest and makes
// the result false. Field 900 is the output field id that bars and newlines are written under.
bool Install(ZRSesDBBase& s) {
    bool ok = parsedefs::Install(s) && parsedefs::InstallLayouts(s) && parsedefs::Literal(s, kSpace, " ") &&
              parsedefs::Literal(s, kNewLine, "\n") && parsedefs::Literal(s, kZero, "0") &&
              parsedefs::Literal(s, kPlus, "+") &&
              Exec(s, "INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (900, 'SEP', ' ')", {});
    // Trailing blanks off; zero padding on the left, then the sign; blank padding on the right.
    ok = ok && ControlType(s, kTrimRight, "TRIM_RIGHT", 12) &&
         Exec(s, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (?, ?, 2)", {kTrimRight, kSpace});
    ok = ok && LengthControl(s, kZero9, "ZERO9", kZero, 9) && LengthControl(s, kZero10, "ZERO10", kZero, 10) &&
         LengthControl(s, kPad12, "PAD12", kSpace, static_cast<int32_t>(kWidthC));
    ok = ok && ControlType(s, kSign, "SIGN", 2) &&
         Exec(s, "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (?, ?, 1, 0)",
              {kSign, kPlus});
    // The sign has to follow the padding: 1234567 becomes 001234567 and then +001234567. Signing
    // first would count the plus as one of the nine characters and give 0+1234567.
    ok = ok && ControlType(s, kPacked9, "PACKED9", 11) && Item(s, kPacked9, 1, 6) && Item(s, kPacked9, 2, 4) &&
         Item(s, kPacked9, 3, kZero9) && Item(s, kPacked9, 4, kSign);
    // Ten digits hold any 32-bit value, the largest being 4294967295.
    ok = ok && ControlType(s, kBinary10, "BINARY10", 11) && Item(s, kBinary10, 1, 6) &&
         Item(s, kBinary10, 2, 4) && Item(s, kBinary10, 3, kZero10) && Item(s, kBinary10, 4, kSign);
    ok = ok && Control(s, kTrimmedText, 1, kTrimRight) && Control(s, kBarOut, 3, 0, kBar) &&
         Control(s, kNewLineOut, 3, 0, kNewLine) && Control(s, kText, 1, 0) &&
         Control(s, kPackedOut, 1, kPacked9) && Control(s, kBinaryOut, 1, kBinary10) &&
         Control(s, kPaddedText, 1, kPad12);
    // A_LINE: F100 "|" F101 ... "|" F111 "\n".
    ok = ok && OutputFormat(s, 60, "A_LINE");
    // Bars and fields share one running sequence: F100 is 1, the first bar 2, F101 3, and so on to
    // F111 at 23 and the newline at 24.
    int32_t seq = 0;
    for (int32_t i = 0; i < 12 && ok; ++i) {
        if (i > 0) ok = Field(s, 60, ++seq, 900, kBarOut, 0);
        ok = ok && Field(s, 60, ++seq, 100 + i, kTrimmedText, 100 + i);
    }
    ok = ok && Field(s, 60, ++seq, 900, kNewLineOut, 0);
    // B_FIXED: every EBC40 field in turn.
    ok = ok && OutputFormat(s, 61, "B_FIXED");
    for (int32_t i = 0; i < 40 && ok; ++i) {
        // The same kind codes steer RecordB and HandB: 0 is text, 1 packed, anything else binary.
        // A new kind has to be handled in all three places.
        const int kind = parsedefs::kEbcdicKinds[i];
        ok = Field(s, 61, i + 1, 500 + i, kind == 0 ? kText : kind == 1 ? kPackedOut : kBinaryOut, 500 + i);
    }
    // C_FIXED: every PIPE20 field padded to 12 bytes.
    ok = ok && OutputFormat(s, 62, "C_FIXED");
    for (int32_t i = 0; i < 20 && ok; ++i) ok = Field(s, 62, i + 1, 600 + i, kPaddedText, 600 + i);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Records

std::string RecordA() {
    // The empty ninth word becomes a field of blanks only, which trims to nothing and leaves two
    // bars side by side. Blanks inside a value, as in "7 Main Street", must survive the trim.
    static const char* const kWords[] = {"ACME", "Widget Co", "7 Main Street", "Springfield", "X",
                                         "2026-12-15", "EUR", "1234.50", "", "PAID IN FULL", "NORTH", "ok"};
    std::string m;
    for (int i = 0; i < 12; ++i) {
        std::string field = kWords[i];
        // Eleven fields of 17 bytes and one of 13 make the 200 bytes. HandA repeats these widths,
        // so they have to change together.
        field.resize(i < 11 ? 17 : 13, ' ');
        m += field;
    }
    return m;
}

// EBCDIC letters and digits: A-I C1-C9, J-R D1-D9, S-Z E2-E9, 0-9 F0-F9, blank 40.
const unsigned char kEbcdicText[] = {0xC1, 0xC2, 0xC3, 0xD1, 0xD2, 0xE2, 0xE3, 0xF1, 0xF2, 0x40};

std::string RecordB() {
    // The sizes add up to 1,000: 22 texts of 40 bytes and one of 42 are 922, ten packed numbers of
    // 5 bytes are 50, and seven integers of 4 bytes are 28.
    std::string m;
    int texts = 0;
    int numbers = 0;
    for (int i = 0; i < 40; ++i) {
        switch (parsedefs::kEbcdicKinds[i]) {
            case 0: {
                const int n = ++texts == 23 ? 42 : 40;
                // Starting at i gives neighbouring fields different text. Some texts end in a
                // blank, which stays in the output because kText has no trim chain.
                for (int k = 0; k < n; ++k) m += static_cast<char>(kEbcdicText[(k + i) % 10]);
                break;
            }
            case 1: {
                // Nine digits and the sign nibble F; the small ones start with zeros.
                char digits[16];
                // The counter is shared with the integers and reaches 17, so the product stays
                // below 1000000000 and always has leading zeros. Number 1 gives the digits
                // 001234567, packed as 00 12 34 56 7F.
                snprintf(digits, sizeof digits, "%09u", 1234567u * static_cast<unsigned>(++numbers) % 1000000000u);
                for (int k = 0; k < 8; k += 2)
                    m += static_cast<char>(((digits[k] - '0') << 4) | (digits[k + 1] - '0'));
                m += static_cast<char>(((digits[8] - '0') << 4) | 0x0F);
                break;
            }
            default: {
                // The remainder keeps the value below 2147483647, so the top bit is clear and the
                // plus sign holds even if the bytes are read as signed. Number 1 gives 47160767,
                // stored as 02 CF 9D BF and written as +0047160767.
                const uint32_t v = 48271u * static_cast<uint32_t>(++numbers) * 977u % 2147483647u;
                m += static_cast<char>(v >> 24);
                m += static_cast<char>(v >> 16 & 0xFF);
                m += static_cast<char>(v >> 8 & 0xFF);
                m += static_cast<char>(v & 0xFF);
                break;
            }
        }
    }
    return m;
}

std::string RecordC() {
    std::string m;
    for (int i = 0; i < 20; ++i) {
        char value[16];
        // The minimum digit count runs from 1 to 9, but a longer number is kept whole: i = 8 gives
        // v000063352 and i = 10 gives v79190. No value exceeds 10 bytes, so none is cut at the
        // 12-byte output width.
        snprintf(value, sizeof value, "v%0*d|", 1 + i % 9, i * 7919 % 1000000000);
        m += value;
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// The hand-written programs, into a buffer the caller reuses.

size_t HandA(const std::string& m, char* out) {
    // The record must hold all 200 bytes, since m.size() is not consulted. The output needs room
    // for up to 212: the fields untrimmed, 11 bars and the newline.
    char* o = out;
    const char* p = m.data();
    for (int i = 0; i < 12; ++i) {
        const size_t width = i < 11 ? 17 : 13;
        // Counts back from the field's end and stops at the last nonblank byte, or at 0 for a
        // blank field, which then copies nothing.
        size_t n = width;
        while (n > 0 && p[n - 1] == ' ') --n;
        if (i > 0) *o++ = '|';
        std::memcpy(o, p, n);
        o += n;
        p += width;
    }
    *o++ = '\n';
    return static_cast<size_t>(o - out);
}

// Bytes without a mapping become '?', so the fill must come before the ranges overwrite it.
// RecordB uses mapped bytes only.
struct EbcdicTable {
    unsigned char map[256];
    EbcdicTable() {
        for (int i = 0; i < 256; ++i) map[i] = '?';
        for (int i = 0; i < 9; ++i) {
            map[0xC1 + i] = static_cast<unsigned char>('A' + i);
            map[0xD1 + i] = static_cast<unsigned char>('J' + i);
        }
        for (int i = 0; i < 8; ++i) map[0xE2 + i] = static_cast<unsigned char>('S' + i);
        for (int i = 0; i < 10; ++i) map[0xF0 + i] = static_cast<unsigned char>('0' + i);
        map[0x40] = ' ';
    }
};

size_t HandB(const std::string& m, char* out) {
    // Built on the first call and reused, so filling it is not a cost of each record.
    static const EbcdicTable table;
    const auto* p = reinterpret_cast<const unsigned char*>(m.data());
    char* o = out;
    int texts = 0;
    for (int i = 0; i < 40; ++i) {
        switch (parsedefs::kEbcdicKinds[i]) {
            case 0: {
                // The 23rd text is the long one, as in RecordB; a different count here would shift
                // every later field.
                const size_t n = ++texts == 23 ? 42 : 40;
                for (size_t k = 0; k < n; ++k) o[k] = static_cast<char>(table.map[p[k]]);
                o += n;
                p += n;
                break;
            }
            case 1: {
                *o++ = '+';
                // Even digits are the high half of a byte and odd ones the low half. In 00 12 34
                // 56 7F the ninth digit is the 7 of the last byte; the F beside it is never read,
                // and the sign is always written as plus.
                for (int d = 0; d < 9; ++d) *o++ = static_cast<char>('0' + (d % 2 == 0 ? p[d / 2] >> 4 : p[d / 2] & 0x0F));
                p += 5;
                break;
            }
            default: {
                // Widening each byte to uint32_t first keeps the shift by 24 out of signed int
                // arithmetic.
                uint32_t v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
                *o++ = '+';
                // The remainder yields the lowest digit first, so the digits are placed from right
                // to left. Running all ten rounds fills the front with zeros, and o moves on only
                // afterwards.
                for (int d = 9; d >= 0; --d) {
                    o[d] = static_cast<char>('0' + v % 10);
                    v /= 10;
                }
                o += 10;
                p += 4;
                break;
            }
        }
    }
    return static_cast<size_t>(o - out);
}

size_t HandC(const std::string& m, char* out) {
    const char* p = m.data();
    const char* end = p + m.size();
    char* o = out;
    for (int i = 0; i < 20; ++i) {
        // Each of the 20 fields must end in a bar, the last one included, because the pointer
        // found is used directly.
        const char* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)));
        // The cap also keeps the blank count below from wrapping around, as both are unsigned.
        const size_t n = std::min(static_cast<size_t>(bar - p), kWidthC);
        std::memcpy(o, p, n);
        std::memset(o + n, ' ', kWidthC - n);
        o += kWidthC;
        p = bar + 1;
    }
    return static_cast<size_t>(o - out);
}

// ---------------------------------------------------------------------------------------------
// The engine

using reformatkit::Case;
using reformatkit::ReformatOnce;
using reformatkit::RunHand;

// Ties together the input layout, the output format that Install names A_LINE, the sample record
// and the program to compare with. It is built on first use and lives until exit, so the
// references handed out stay valid.
const Case& CaseA() {
    static const Case c{"FIX12", "A_LINE", RecordA(), HandA};
    return c;
}
const Case& CaseB() {
    static const Case c{"EBC40", "B_FIXED", RecordB(), HandB};
    return c;
}
const Case& CaseC() {
    static const Case c{"PIPE20", "C_FIXED", RecordC(), HandC};
    return c;
}

// One engine serves every case. Building it on first use, rather than as a global, places its
// setup after main has created its EnteredMain object.
reformatkit::Engine& TheEngine() {
    static reformatkit::Engine engine{"reformat_peers_bench", Install};
    return engine;
}

// Empty when the engine and the hand-written program write the same bytes; otherwise what went wrong.
std::string Compare(Formatter& f, const Case& c) {
    std::string engine;
    // On failure, whatever EngineBytes left in the string is passed on as the message.
    if (!reformatkit::EngineBytes(f, c, engine)) return engine;
    const std::string hand = reformatkit::HandBytes(c);
    // The brackets make trailing blanks visible when the two outputs differ only there.
    if (engine != hand) return "the hand-written program writes\n[" + hand + "]\nthe engine\n[" + engine + "]";
    return {};
}

// Nanoseconds per record of the hand-written program.
double HandNanos(const Case& c) {
    // One buffer is allocated before the clock starts and reused, so its allocation is not part of
    // the time.
    std::string buffer = reformatkit::HandBuffer(c);
    constexpr int kRecords = 200000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) {
        size_t n = c.hand(c.data, buffer.data());
        // These two calls keep the compiler from dropping the returned length or the writes into
        // the buffer, which nothing else reads.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRecords;
}

void RunEngine(benchmark::State& state, const Case& c) {
    reformatkit::Engine& e = TheEngine();
    if (!e.formatter) {
        state.SkipWithError("no definitions database");
        return;
    }
    // The library may call a benchmark function several times with growing iteration counts. This
    // check and the hand-written timing run again on each call, outside the measured loop.
    const std::string difference = Compare(*e.formatter, c);
    if (!difference.empty()) {
        state.SkipWithError(difference.c_str());
        return;
    }
    // One record goes through before the counters are read, so that work done only on first use is
    // not charged to the loop.
    ReformatOnce(*e.formatter, c);
    const double hand = HandNanos(c);
    // Read after HandNanos and the comparison, whose own allocations would otherwise be counted.
    const uint64_t before = t_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(ReformatOnce(*e.formatter, c));
    const double engine = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
    // The library divides this total by the iterations, which turns it into allocations per
    // record.
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(t_allocations - before), benchmark::Counter::kAvgIterations);
    // A ratio of wall-clock times: 3,000 ns against 200 ns would show as 15.
    state.counters["x_hand"] = engine / hand;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.data.size()));
}

void BM_Peers_A_Reformat(benchmark::State& s) {
    RunEngine(s, CaseA());
}
void BM_Peers_A_Hand(benchmark::State& s) {
    RunHand(s, CaseA());
}
void BM_Peers_B_Reformat(benchmark::State& s) {
    RunEngine(s, CaseB());
}
void BM_Peers_B_Hand(benchmark::State& s) {
    RunHand(s, CaseB());
}
void BM_Peers_C_Reformat(benchmark::State& s) {
    RunEngine(s, CaseC());
}
void BM_Peers_C_Hand(benchmark::State& s) {
    RunHand(s, CaseC());
}

BENCHMARK(BM_Peers_A_Reformat);
BENCHMARK(BM_Peers_A_Hand);
BENCHMARK(BM_Peers_B_Reformat);
BENCHMARK(BM_Peers_B_Hand);
BENCHMARK(BM_Peers_C_Reformat);
BENCHMARK(BM_Peers_C_Hand);

// --records: N records of one case, the bytes checked first; the bytes written are counted.
int CountRecords(const char* which, const char* count) {
    // Any letter other than A or B, in either case, selects case C.
    const char letter = which[0];
    const Case& c = letter == 'A' || letter == 'a' ? CaseA() : letter == 'B' || letter == 'b' ? CaseB() : CaseC();
    reformatkit::Engine& e = TheEngine();
    // The results become the exit code: 2 without a formatter, 1 when the outputs differ, 0 after
    // a full run.
    if (!e.formatter) return 2;
    const std::string difference = Compare(*e.formatter, c);
    if (!difference.empty()) {
        fprintf(stderr, "%s\n", difference.c_str());
        return 1;
    }
    // Text that is not a number gives 0, and the run then reports 0 records. Setup and comparison
    // happen whatever N is, so they cancel out when two runs are subtracted.
    const long n = std::strtol(count, nullptr, 10);
    long total = 0;
    std::string buffer = reformatkit::HandBuffer(c);
    for (long i = 0; i < n; ++i) {
        // Lower-case letters sort after upper-case ones in ASCII, so this test picks the
        // hand-written program.
        if (letter >= 'a') {
            total += static_cast<long>(c.hand(c.data, buffer.data()));
            benchmark::ClobberMemory();
            continue;
        }
        OutMsg* message = ReformatOnce(*e.formatter, c);
        // A record without an output message lowers the total by 1 instead of ending the run.
        total += message ? message->message->GetLength() : -1;
    }
    printf("%s: %ld records, %ld bytes\n", which, n, total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QORV::UTIK::EnteredMain entered(argc, argv);
    // Handled before the benchmark library sees the arguments, as it would report --records as
    // unrecognized.
    if (argc == 4 && std::strcmp(argv[1], "--records") == 0) {
        const int rc = CountRecords(argv[2], argv[3]);
        // The engine is a static and outlives main's locals. Releasing the formatter here destroys
        // it while entered still exists; the benchmark path below does the same.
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
