// Comparison values of arguments: split by operator type into the text, whole and decimal parts an
// argument row keeps, and joined back into the value text.
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForInt32;

namespace {

// The stored forms: the argument text and the value text hold 64 characters, the decimal part 32
// (a minus sign and 31 digits).
constexpr size_t kValueSize = ZRR_TEXT64_SIZE;
constexpr size_t kDecimalSize = 33;
constexpr size_t kDecimalDigits = 31;

// The number at the head of a text, as a decimal reading takes it: leading white space, a sign,
// digits with a point, an exponent; it stops at the first character that does not fit, and no number
// reads as 0. Its whole part is taken from the digits themselves, truncated toward zero, so no
// rounding through a binary fraction can change it (1.99...9 stays 1).
struct Number {
    bool negative = false;
    bool nonZero = false;
    bool fits = true;  // the whole part lies within 32 bits
    int32_t whole = 0;
};

Number readNumber(std::string_view text) {
    Number number;
    size_t i = 0;
    const auto digitAt = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    size_t integralDigits = 0;
    while (digitAt(i)) digits += text[i++];
    integralDigits = digits.size();
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (digitAt(i)) digits += text[i++];
    }
    if (digits.empty()) return number;
    // The exponent moves the point; beyond a few thousand places the answer no longer changes.
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool down = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) down = text[j++] == '-';
        while (digitAt(j)) {
            if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
            ++j;
        }
        if (down) exponent = -exponent;
    }
    number.negative = negative;
    number.nonZero = digits.find_first_not_of('0') != std::string::npos;
    const long point = static_cast<long>(integralDigits) + exponent;
    // The digits before the point, without leading zeros; eleven are already too many.
    std::string whole;
    for (long k = 0; k < point && whole.size() <= 10; ++k) {
        const char c = k < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
        if (!whole.empty() || c != '0') whole += c;
    }
    if (whole.size() > 10) {
        number.fits = false;
        return number;
    }
    const int64_t magnitude = whole.empty() ? 0 : std::stoll(whole);
    const int64_t value = negative ? -magnitude : magnitude;
    number.fits = value >= INT32_MIN && value <= INT32_MAX;
    if (number.fits) number.whole = static_cast<int32_t>(value);
    return number;
}

int16_t refuse(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

}  // namespace

int16_t ZRRMDB::SplitNumericValue(int32_t operType, const char* value, char* argVal, int32_t* wholeNumPart,
                                  char* decimalPart) {
    char argBuffer[kValueSize], decimalBuffer[kDecimalSize];
    int32_t wholeBuffer = 0;
    char* const text = argVal != nullptr ? argVal : argBuffer;
    char* const decimal = decimalPart != nullptr ? decimalPart : decimalBuffer;
    int32_t& whole = wholeNumPart != nullptr ? *wholeNumPart : wholeBuffer;
    zrr::CopyBounded(text, kValueSize, " ");
    zrr::CopyBounded(decimal, kDecimalSize, " ");
    whole = 0;
    const std::string_view input(value == nullptr ? "" : value);

    switch (zrrules::ValueFormOf(operType)) {
        case zrrules::ValueForm::None:
            return 1;
        case zrrules::ValueForm::Text:
            // The argument text holds 64 characters; a longer value would be cut.
            if (input.size() > kValueSize - 1) return refuse(__LINE__, zrr::E_CONVERSION);
            zrr::CopyBounded(text, kValueSize, input);
            return 1;
        case zrrules::ValueForm::Whole:
        case zrrules::ValueForm::WholeAndDecimal:
            break;
        case zrrules::ValueForm::Unknown:
            ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_UNKNOWN_OPER_TYPE, {UserMessageParameterForInt32(operType)});
            return 0;
    }

    const Number number = readNumber(input);
    if (!number.fits) return refuse(__LINE__, zrr::E_CONVERSION);
    whole = number.whole;
    if (zrrules::ValueFormOf(operType) == zrrules::ValueForm::Whole) return 1;

    const size_t point = input.find('.');
    if (point == std::string_view::npos) return refuse(__LINE__, zrr::E_CONVERSION);
    const std::string_view digits = input.substr(point + 1);
    if (digits.size() > kDecimalDigits) {
        whole = 0;
        return refuse(__LINE__, zrr::E_CONVERSION);
    }
    if (digits.empty()) {
        zrr::CopyBounded(decimal, kDecimalSize, "0");
    } else {
        // A value between -1 and 0 keeps its sign on the decimal part.
        std::string stored = number.whole == 0 && number.negative && number.nonZero ? "-" : "";
        stored += digits;
        zrr::CopyBounded(decimal, kDecimalSize, stored);
    }
    return 1;
}

int16_t ZRRMDB::JoinNumericValue(int32_t operType, const char* argVal, int32_t wholeNumPart, const char* decimalPart,
                                 char* value) {
    if (value == nullptr) return 1;
    std::memset(value, 0, kValueSize);
    const std::string_view text(argVal == nullptr ? "" : argVal, argVal == nullptr ? 0 : strnlen(argVal, kValueSize));
    const std::string_view decimal(decimalPart == nullptr ? "" : decimalPart,
                                   decimalPart == nullptr ? 0 : strnlen(decimalPart, kDecimalSize));
    switch (zrrules::ValueFormOf(operType)) {
        case zrrules::ValueForm::Whole:
            zrr::CopyBounded(value, kValueSize, std::to_string(wholeNumPart));
            break;
        case zrrules::ValueForm::Text:
            zrr::CopyBounded(value, kValueSize, text);
            break;
        case zrrules::ValueForm::WholeAndDecimal: {
            const bool negative = !decimal.empty() && decimal.front() == '-';
            std::string joined = negative ? "-" : "";
            joined += std::to_string(wholeNumPart);
            joined += '.';
            joined += negative ? decimal.substr(1) : decimal;
            zrr::CopyBounded(value, kValueSize, joined);
            break;
        }
        case zrrules::ValueForm::None:
        case zrrules::ValueForm::Unknown:
            break;
    }
    return 1;
}
