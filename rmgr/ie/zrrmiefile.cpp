// The rules export file's framing rules, shared by the export, the import and the listings.
#include "zrrmiefile.h"

#include <cctype>
#include <cstring>
#include <iostream>

#include "pvx26tools/zrqelf.h"

namespace zrrie {

namespace {

// A fixed ASCII set, so the result does not change with the locale. The terminator is not in it,
// which is what stops the skipping loops below at the end of the text.
bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at the start of text (an optional sign, then digits); 0 when none. Values beyond
// 32 bits are no code of the file and read as 0.
int32_t leadingNumber(const char* text) {
    const char* p = text;
    bool negative = false;
    // The sign is stepped over whichever it is; only a minus makes the number negative.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!isDigit(*p)) return 0;
    int64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value is at most INT32_MAX before the next multiplication
        // and the 64-bit sum cannot overflow, however long the run of digits.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

// The listed versions must match to the last character: "4.1" passes, "4.10" does not. "5." alone
// is enough for the last rule.
bool IsAcceptedVersion(const char* text) {
    if (text == nullptr) return false;
    static const char* const kExact[] = {"2.3", "3.0", "3.1", "3.2", "4.0", "4.1"};
    for (const char* version : kExact)
        if (std::strcmp(text, version) == 0) return true;
    // Whatever follows "5." belongs to the version text: it is read whole, never refused.
    return text[0] == '5' && text[1] == '.';
}

bool IsHeadComment(const char* firstField) {
    return firstField == nullptr || firstField[0] == '\0' || firstField[0] == '#' || isWhite(firstField[0]);
}

bool IsBodyComment(const char* firstField) {
    return firstField != nullptr && firstField[0] == '#';
}

// Digits are read up to the first other character, so "10004x" gives 10004 here. The import
// therefore asks IsDamagedCode first.
int32_t BodyRecordCode(const char* firstField) {
    if (firstField == nullptr) return 0;
    const char* p = firstField;
    while (isWhite(*p)) ++p;
    return leadingNumber(p);
}

// A text without digits, such as "abc" or a lone sign, is not damaged in this sense: it gives
// false, and BodyRecordCode reads it as 0. A trailing space after the digits does count as damage.
bool IsDamagedCode(const char* firstField) {
    if (firstField == nullptr) return false;
    const char* p = firstField;
    while (isWhite(*p)) ++p;
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    return *p != '\0';
}

// A subscription permission gives 0, so a caller that treats it as part of a subscription has to
// test for it separately, as readRefused does.
int32_t ItemOfPart(int32_t code) {
    switch (code) {
        case kArgumentRecord:
        case kRulePermRecord:
        case kExpressionRecord:
        case kRuleLinkRecord:
            return kRuleRecord;
        case kActionRecord:
        case kOptionRecord:
            return kSubsRecord;
        default:
            return 0;
    }
}

// "5", "5." and "5.6" pass; ".5" and "5.6.1" do not, though IsAcceptedVersion takes the last.
bool IsVersionNumber(const char* text) {
    if (text == nullptr || !isDigit(*text)) return false;
    const char* p = text;
    while (isDigit(*p)) ++p;
    if (*p == '.') ++p;
    while (isDigit(*p)) ++p;
    return *p == '\0';
}

bool IsListingComment(const char* firstField) {
    return firstField != nullptr && (firstField[0] == '#' || isWhite(firstField[0]));
}

// White space is not skipped here, unlike in BodyRecordCode: a field that begins with it is a
// comment to the listings.
int32_t ListingRecordCode(const char* firstField) {
    return firstField == nullptr ? 0 : leadingNumber(firstField);
}

void ReportOverLimit(std::string_view value, size_t limit) {
    std::cerr << "\nString: " << value << "\n  Its size: " << value.size()
              << " is longer than allocated size: " << limit << '\n';
}

// Length is counted in bytes, so a multi-byte character uses up more than one of the limit. Null
// counts as fitting.
bool FitsLimit(const char* value, size_t limit) {
    if (value == nullptr) return true;
    const size_t length = std::strlen(value);
    if (length <= limit) return true;
    ReportOverLimit(std::string_view(value, length), limit);
    return false;
}

const QORV::UTIK::I18NEncodingContext* FileEncoding(const char* name) {
    if (name == nullptr) return nullptr;
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetContext(name);
    const QORV::UTIK::I18NEncodingContext* native = QORV::UTIK::I18NEncoding::GetNativeContext();
    if (context == nullptr || native == nullptr) return nullptr;
    // The separator, comment sign, backslash, line end, digits and letters: each must keep its
    // single byte in the named encoding.
    static const char kFraming[] = ",#\\\n0123456789RabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQSTUVWXYZ";
    const uint32_t length = sizeof kFraming - 1;
    // Room for four bytes a character, so a wider encoding can convert in full and then be turned
    // down by the length comparison.
    char converted[4 * sizeof kFraming];
    uint32_t convertedLength = sizeof converted;
    if (QORV::UTIK::I18NConvertEncoding(kFraming, length, *native, converted, convertedLength, *context) != 1)
        return nullptr;
    return convertedLength == length && std::memcmp(converted, kFraming, length) == 0 ? context : nullptr;
}

bool StartRecord(std::ostringstream& record, int32_t code, const char* separator) {
    record << code;
    if (separator != nullptr) record << separator;
    return record.good();
}

// The stream's state is tested first, so a record that failed while being built is not handed on
// in part.
bool WriteRecord(const std::ostringstream& record, std::ostream& out, int width) {
    return record.good() && ZRWriteQELF(record, out, width) == 1;
}

}  // namespace zrrie

// For "2024-03-15 10:20:30.45" the leading number is 2024, so the century is 20 and the columns
// count from "24-03-15 10:20:30.45", exactly 20 characters. The pairs are 24, 3, 15, 10, 20, 30
// and 45, and the last becomes 450 milliseconds. With "97-03-15 10:20:30.45" the century is 19 and
// nothing is skipped.
int ZRRMReadDateColumns(const char* text, ZRDate* out) {
    if (text == nullptr || out == nullptr) return 0;
    // The year's digits: four at most are read, so a long run of digits cannot overflow.
    size_t digits = 0;
    int32_t lead = 0;
    while (digits < 4 && isdigit(static_cast<unsigned char>(text[digits]))) lead = lead * 10 + (text[digits++] - '0');
    if (digits == 0) return 0;
    int century = 19;
    const char* p = text;
    if (lead >= 100) {
        century = lead / 100;
        p += 2;
    }
    // Columns 0 to 19 from the year's first digit; strnlen reads no further than them.
    if (strnlen(p, 20) < 20) return 0;
    int parts[7];
    static const int kColumns[7] = {0, 3, 6, 9, 12, 15, 18};
    for (int i = 0; i < 7; ++i) {
        const char high = p[kColumns[i]];
        const char low = p[kColumns[i] + 1];
        // Only the digit pairs are tested; the characters between them may be anything.
        if (high < '0' || high > '9' || low < '0' || low > '9') return 0;
        parts[i] = (high - '0') * 10 + (low - '0');
    }
    // Reached only when every pair was read, so a refused text leaves the caller's date as it was.
    std::memset(out, 0, sizeof *out);
    out->century = static_cast<uint8_t>(century);
    out->year = static_cast<uint8_t>(parts[0]);
    out->month = static_cast<uint8_t>(parts[1]);
    out->day = static_cast<uint8_t>(parts[2]);
    out->hour = static_cast<uint8_t>(parts[3]);
    out->minute = static_cast<uint8_t>(parts[4]);
    out->second = static_cast<uint8_t>(parts[5]);
    out->milliseconds = static_cast<uint16_t>(parts[6] * 10);
    return 1;
}
