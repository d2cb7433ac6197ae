// Conversions per second of the data types. Each engine conversion runs beside a hand-written
// baseline of the same conversion that also allocates its output, so the two differ only by the
// engine's dispatch, checks and intermediate text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zrfcustomdatetimedecorator.h"
#include "zrfdatatypes.h"

namespace {

// Times conversions between packed, zoned, big-endian, EBCDIC and date values and their text, each
// as an engine run followed by a hand-written one on the same constant. Most engine cases go
// through one helper that calls the engine's type object; the date case has its own loop because
// it needs a registered pattern. Every iteration allocates its result, hides it from the optimizer
// and frees it, so allocation is part of each time. The baselines are tailored to these inputs and
// check little.
ZRFDataType* Type(int id) {
    ZRFDataType* type = nullptr;
    GetBaseDataType(id, &type);
    return type;
}

// Runs one engine conversion per iteration and frees its output.
void RunConversion(benchmark::State& state, int from, int to, const std::string& value, int viaText = 1) {
    ZRFDataType* source = Type(from);
    const auto* data = reinterpret_cast<const ZRFByte*>(value.data());
    for (auto _ : state) {
        ZRFByte* out = nullptr;
        unsigned long length = 0;
        // On success `out` holds an array that this loop owns and must release with delete[].
        if (!source->ConvertFrom(to, data, value.size(), &out, &length, 0, 0, viaText, 0)) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
}

// The extra byte is for the closing zero, so callers pass the length without it.
unsigned char* Allocate(size_t n) {
    return new unsigned char[n + 1];
}

// --- packed decimal (8 bytes, 15 digits and a sign) ----------------------------------------------

const std::string kPacked("\x12\x34\x56\x78\x90\x12\x34\x5D", 8);
// The text form of kPacked: its 15 digit nibbles in order, with the last nibble, D, as the minus
// sign.
const std::string kPackedText = "-123456789012345";

void BM_PackedToText(benchmark::State& state) {
    RunConversion(state, ZRF_DT_IBM_SIGNED_PACKED, 1, kPacked);
}

void BM_PackedToText_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const unsigned char*>(kPacked.data());
        const size_t n = kPacked.size();
        unsigned char* out = Allocate(2 * n + 1);
        size_t k = 0;
        // The sign is the low nibble of the last byte, but in the text it comes first.
        if ((p[n - 1] & 0x0F) == 0x0D) out[k++] = '-';
        bool started = false;
        // 8 bytes hold 16 nibbles, and the bound of 15 leaves out the sign. Even i takes the high
        // nibble: i = 0 gives 1, i = 1 gives 2, and i = 14 gives the 5 of the last byte.
        for (size_t i = 0; i < 2 * n - 1; ++i) {
            const int d = (i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0F;
            // Drops leading zeros only; once a digit has been written, later zeros are kept.
            if (d == 0 && !started) continue;
            started = true;
            out[k++] = static_cast<unsigned char>('0' + d);
        }
        out[k] = 0;
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TextToPacked(benchmark::State& state) {
    RunConversion(state, 1, ZRF_DT_IBM_SIGNED_PACKED, kPackedText);
}

void BM_TextToPacked_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        const char* t = kPackedText.data();
        size_t n = kPackedText.size();
        int sign = 0x0C;
        if (*t == '-') {
            sign = 0x0D;
            ++t;
            --n;
        }
        // Room for the digits and a sign nibble: 15 digits give 15 / 2 + 1 = 8 bytes, and 4 digits
        // give 3.
        const size_t bytes = n / 2 + 1;
        unsigned char* out = Allocate(bytes);
        size_t nib = (n % 2 == 0) ? 1 : 0;  // a leading zero nibble for an even digit count
        // The nibbles are OR-ed in below, so the bytes must start at zero. The one extra byte is
        // the terminator.
        std::memset(out, 0, bytes + 1);
        for (size_t i = 0; i < n; ++i, ++nib) {
            const int d = t[i] - '0';
            // The digits 1 and 2 make 0x10 and then 0x12. The last digit, 5, lands in a high
            // nibble as 0x50, and the sign makes it 0x5D.
            out[nib / 2] |= static_cast<unsigned char>(nib % 2 == 0 ? d << 4 : d);
        }
        out[bytes - 1] |= static_cast<unsigned char>(sign);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
}

// --- zoned decimal (10 bytes) ---------------------------------------------------------------------

const std::string kZoned("\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xD0", 10);

void BM_ZonedToText(benchmark::State& state) {
    RunConversion(state, ZRF_DT_IBM_SIGNED_ZONED, 1, kZoned);
}

void BM_ZonedToText_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const unsigned char*>(kZoned.data());
        const size_t n = kZoned.size();
        unsigned char* out = Allocate(n + 1);
        size_t k = 0;
        // Setting the low nibble leaves only the high one to compare. The last byte, 0xD0, is thus
        // a minus sign and the digit 0, so the text is -1234567890.
        if ((p[n - 1] | 0x0F) == 0xDF) out[k++] = '-';
        bool started = false;
        for (size_t i = 0; i < n; ++i) {
            const int d = p[i] & 0x0F;
            if (d == 0 && !started) continue;
            started = true;
            out[k++] = static_cast<unsigned char>('0' + d);
        }
        out[k] = 0;
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Big_Endian4 -----------------------------------------------------------------------------------

const std::string kBig4("\xF8\xA4\x32\xEB", 4);

void BM_BigEndian4ToText(benchmark::State& state) {
    RunConversion(state, ZRF_DT_BIG_ENDIAN4, 1, kBig4);
}

void BM_BigEndian4ToText_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        // The first byte is the most significant: F8 A4 32 EB is -123456789.
        const auto* p = reinterpret_cast<const unsigned char*>(kBig4.data());
        const int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                 static_cast<uint32_t>(p[2]) << 8 | p[3]);
        char digits[16];
        // Widened before negating, because the smallest 32-bit value has no positive counterpart
        // in 32 bits.
        int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
        int k = 0;
        // Digits come out last first, 9, 8, 7 and so on, and are copied in reverse below. The body
        // runs at least once, so zero still gives one digit.
        do {
            digits[k++] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0);
        // k digits, a possible sign and the terminator: 9 digits take 11 bytes.
        unsigned char* out = Allocate(static_cast<size_t>(k) + 1);
        size_t j = 0;
        if (v < 0) out[j++] = '-';
        while (k > 0) out[j++] = static_cast<unsigned char>(digits[--k]);
        out[j] = 0;
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
}

// --- EBCDIC, 100 bytes ------------------------------------------------------------------------------

std::string Ebcdic100() {
    std::string s;
    // Cycles through 0xC1 to 0xC9, the EBCDIC letters A to I.
    for (int i = 0; i < 100; ++i) s += static_cast<char>(0xC1 + i % 9);
    return s;
}
const std::string kEbcdic = Ebcdic100();

void BM_Ebcdic100ToText(benchmark::State& state) {
    RunConversion(state, ZRF_DT_EBCDIC, 1, kEbcdic);
}

void BM_Ebcdic100ToText_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const unsigned char*>(kEbcdic.data());
        unsigned char* out = Allocate(kEbcdic.size());
        // One table lookup per byte, so the text is as long as the input.
        for (size_t i = 0; i < kEbcdic.size(); ++i) out[i] = g_ebcdicToAscii[p[i]];
        out[kEbcdic.size()] = 0;
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEbcdic.size()));
}

// --- custom date pattern, parsed into the canonical form ---------------------------------------------

constexpr int kBenchAttribute = 9001;
// 29 February is valid here because 2024 is a leap year.
const std::string kDate = "29/02/2024 23:59";

void BM_CustomDateToCanonical(benchmark::State& state) {
    // In this pattern MN is the month and MM the minutes. The pattern is stored under the same
    // attribute number that the lookup below uses.
    SetDateTimePattern(ZRF_DT_CUSTOM_DATETIME, kBenchAttribute, "DD/MN/YYYY HH:MM");
    ZRFDataType* type = nullptr;
    if (!GetDataTypeNoFlag(ZRF_DT_CUSTOM_DATETIME, &type, ZRF_DT_ASCII_STRING, kBenchAttribute) || !type) {
        state.SkipWithError("no decorator");
        return;
    }
    ZRFCustomDateTimeDecorator* decorator = type->AsCustomDateTime();
    for (auto _ : state) {
        // The call below receives the addresses of the pointer and the length and so can change
        // both; each iteration therefore starts from a fresh copy, and whatever `value` then
        // points to is freed.
        ZRFByte* value = new ZRFByte[kDate.size() + 1];
        std::memcpy(value, kDate.data(), kDate.size() + 1);
        unsigned long length = kDate.size();
        if (!decorator->ToDefaultDateTime(&value, &length, 50, 19)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(value);
        delete[] value;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CustomDateToCanonical_Baseline(benchmark::State& state) {
    auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    for (auto _ : state) {
        unsigned char* value = Allocate(kDate.size());
        std::memcpy(value, kDate.data(), kDate.size() + 1);
        const char* t = reinterpret_cast<const char*>(value);
        // Fixed offsets in "29/02/2024 23:59": day at 0, month at 3, year at 6 and 8 (20 * 100 +
        // 24), hour at 11, minute at 14.
        const int day = two(t), month = two(t + 3), year = two(t + 6) * 100 + two(t + 8);
        const int hour = two(t + 11), minute = two(t + 14);
        // `t` points into this buffer, so it is freed only after the last field has been read.
        delete[] value;
        // Checks ranges only; the day is not compared with the length of its month.
        if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59) {
            state.SkipWithError("parse failed");
            break;
        }
        unsigned char* canonical = Allocate(14);
        char* c = reinterpret_cast<char*>(canonical);
        // Seven two-digit parts, with the seconds fixed at 0, give the 14 characters
        // 20240229235900.
        const int parts[] = {year / 100, year % 100, month, day, hour, minute, 0};
        for (int i = 0; i < 7; ++i) {
            c[2 * i] = static_cast<char>('0' + parts[i] / 10);
            c[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
        }
        c[14] = 0;
        benchmark::DoNotOptimize(canonical);
        delete[] canonical;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Each engine case is registered just before its baseline, so the two results appear next to each
// other.
BENCHMARK(BM_PackedToText);
BENCHMARK(BM_PackedToText_Baseline);
BENCHMARK(BM_TextToPacked);
BENCHMARK(BM_TextToPacked_Baseline);
BENCHMARK(BM_ZonedToText);
BENCHMARK(BM_ZonedToText_Baseline);
BENCHMARK(BM_BigEndian4ToText);
BENCHMARK(BM_BigEndian4ToText_Baseline);
BENCHMARK(BM_Ebcdic100ToText);
BENCHMARK(BM_Ebcdic100ToText_Baseline);
BENCHMARK(BM_CustomDateToCanonical);
BENCHMARK(BM_CustomDateToCanonical_Baseline);

BENCHMARK_MAIN();
