/*
 * Computes an output field's value from an arithmetic formula. Apply passes the formula and the
 * field's current text to MathEvaluator, which strips blanks and walks the text once by recursive
 * descent through Expression, Term, Factor and Operand, sharing one cursor. Operands become
 * MathValue integers or reals. Errors do not stop the parse but gather in flags, partly by way of
 * a per-thread status that MathValue writes and Operate reads. A result without flags is turned
 * into text by FormatMathResult and stored in the output argument.
 */
#include "mathexpression.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "pvx26tools/zrnttsoh.h"
#include "repository.h"
#include "zrengineframe.h"
#include "zrfieldcontainer.h"

namespace {

const char* const kSource = "Operator";
// The mapped field name is kept to this many characters.
constexpr size_t kMaxMappedNameLength = 120;
const char kMappedInField[] = "MAPPED_INFIELD";

// The arithmetic status of the calling thread. The handler is made when the library loads and kept
// for the life of the process (threads may still evaluate while it exits).
class ThreadStatus {
  public:
    ThreadStatus() {
        ZRNTThreadSpecificObjectHandler<int>::Create(&handler, nullptr);
        usable = handler != nullptr && handler->GetStatus() == 0;
    }
    // 8 when the status cannot be kept.
    int Read() const { return usable.load() ? handler->Get() : 8; }
    void Store(int value) {
        if (usable.load() && handler->Set(value) != 0) usable = false;
    }

  private:
    ZRNTThreadSpecificObjectHandler<int>* handler = nullptr;
    std::atomic<bool> usable{false};
};
ThreadStatus g_mathStatus;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decimal digits into an integer; false when they do not fit 64 bits.
bool DigitsToInteger(const char* digits, size_t count, bool negative, int64_t& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = digits[i] - '0';
        if (__builtin_mul_overflow(value, 10, &value)) return false;
        // Negative digits are subtracted as they are read, not negated at the end, so
        // -9223372036854775808 fits although its positive counterpart does not.
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value))
            return false;
    }
    return true;
}

// A real from text as the C library reads it; false on a range error.
bool TextToReal(const char* text, double& value) {
    errno = 0;
    value = std::strtod(text, nullptr);
    if (errno == ERANGE) {
        errno = 0;
        value = 0;
        return false;
    }
    return true;
}

const char* ContainerLookup(void* context, const char* name, int instance) {
    return static_cast<ZRFieldContainer*>(context)->GetFieldText(name, instance, 1);
}

}  // namespace

// ---- MathValue ----

void MathValue::Finish(int operationStatus) {
    // An infinite or NaN real turns success into status 4. Status bits are added to the thread's,
    // so a later good operation does not wipe out an earlier failure.
    if (operationStatus == 0 && kind == 2 && !std::isfinite(real)) operationStatus = 4;
    status = operationStatus;
    if (status != 0) g_mathStatus.Store(g_mathStatus.Read() | status);
}

// Two integers stay an integer; one real operand makes the result a real, so 3 and 0.5 add to 3.5.
// An integer overflow does not fall over to a real: the value becomes 0 and false is returned,
// which Operate and Factor turn into MATH_OUT_OF_RANGE.
template <typename IntegerOp, typename RealOp>
bool MathValue::Apply(const MathValue& right, IntegerOp integerOp, RealOp realOp) {
    if (kind == 1 && right.kind == 1) {
        int64_t result = 0;
        const bool fits = integerOp(integer, right.integer, result);
        integer = fits ? result : 0;
        Finish(0);
        return fits;
    }
    real = realOp(AsDouble(), right.AsDouble());
    kind = 2;
    Finish(0);
    return true;
}

bool MathValue::Add(const MathValue& right) {
    return Apply(
        right, [](int64_t a, int64_t b, int64_t& r) { return !__builtin_add_overflow(a, b, &r); },
        [](double a, double b) { return a + b; });
}

bool MathValue::Subtract(const MathValue& right) {
    return Apply(
        right, [](int64_t a, int64_t b, int64_t& r) { return !__builtin_sub_overflow(a, b, &r); },
        [](double a, double b) { return a - b; });
}

bool MathValue::Multiply(const MathValue& right) {
    return Apply(
        right, [](int64_t a, int64_t b, int64_t& r) { return !__builtin_mul_overflow(a, b, &r); },
        [](double a, double b) { return a * b; });
}

bool MathValue::Divide(const MathValue& right) {
    if (right.AsDouble() == 0) {
        kind = 1;
        integer = 0;
        Finish(1);
        return true;
    }
    return Apply(
        right,
        [](int64_t a, int64_t b, int64_t& r) {
            // The one quotient that does not fit (and traps on this machine).
            if (a == INT64_MIN && b == -1) return false;
            // Integer division drops the remainder toward zero: 7/2 is 3 and -7/2 is -3, while
            // 7/2.0 is 3.5.
            r = a / b;
            return true;
        },
        [](double a, double b) { return a / b; });
}

// ---- text helpers ----

bool RemoveMathBlanks(const char* source, std::string& stripped) {
    // Only the space character outside quotes is dropped; quoted names are copied whole with their
    // quotes, so a + 'b c' becomes a+'b c'. An unclosed quote returns false, with stripped holding
    // the part before it.
    stripped.clear();
    for (const char* p = source; *p != '\0'; ++p) {
        if (*p == '\'' || *p == '"') {
            const char quote = *p;
            const char* close = std::strchr(p + 1, quote);
            if (close == nullptr) return false;
            stripped.append(p, static_cast<size_t>(close - p) + 1);
            p = close;
        } else if (*p != ' ') {
            stripped += *p;
        }
    }
    return true;
}

// Expects a precision of 0 or more, which Apply checks first. Rounding mode 0 rounds on the first
// dropped digit, half away from zero; any other mode cuts, so 2.999 at precision 2 gives 3.00 or
// 2.99.
std::string FormatMathResult(const MathValue& value, int roundingMode, int precision) {
    char buffer[32];
    std::string text;
    if (value.IsInteger()) {
        // Printed from the integer itself: a double would lose digits beyond 2^53.
        std::snprintf(buffer, sizeof buffer, "%" PRId64, value.Integer());
        text = buffer;
        if (precision >= 1) text.append(".").append(static_cast<size_t>(precision), '0');
        return text;
    }
    // Five spare digits let the print smooth out binary noise before the rounding digit is read:
    // 1.005, held as slightly less, prints as 1.0050000 at precision 2 and so rounds to 1.01.
    const int decimals = precision + 5;
    const int needed = std::snprintf(nullptr, 0, "%-.*lf", decimals, value.AsDouble());
    if (needed <= 0) return text;
    text.resize(static_cast<size_t>(needed) + 1);
    std::snprintf(text.data(), text.size(), "%-.*lf", decimals, value.AsDouble());
    text.resize(static_cast<size_t>(needed));

    const size_t point = text.find('.');
    if (point == std::string::npos) {
        if (precision >= 1) text.append(".").append(static_cast<size_t>(precision), '0');
        return text;
    }
    const size_t keep = point + 1 + static_cast<size_t>(precision);
    const bool roundUp = roundingMode == 0 && keep < text.size() && text[keep] >= '5';
    text.resize(keep);
    if (roundUp) {
        size_t i = text.size();
        bool carry = true;
        // Carries leftward over the text, skipping the point. 9.996 at precision 2 is cut to 9.99,
        // becomes 0.00 with the carry left over, and the insert below makes it 10.00. With -9.996
        // the loop stops at the sign and steps i back past it, so the 1 lands after the minus:
        // -10.00.
        while (carry && i > 0) {
            --i;
            if (text[i] == '.') continue;
            if (!IsDigit(text[i])) {
                ++i;
                break;
            }
            if (text[i] == '9') {
                text[i] = '0';
            } else {
                ++text[i];
                carry = false;
            }
        }
        if (carry) text.insert(i, 1, '1');
    }
    if (precision == 0 && !text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// ---- MathEvaluator ----

uint32_t MathEvaluator::Evaluate(const char* expressionText, MathValue& result, MathFieldLookup fieldLookup,
                                 void* lookupContext, int fieldInstance, const char* mappedFieldName,
                                 const char* current) {
    mappedName.assign(mappedFieldName != nullptr ? mappedFieldName : "");
    if (mappedName.size() > kMaxMappedNameLength) mappedName.resize(kMaxMappedNameLength);
    currentValue = mappedFieldName != nullptr ? current : "";
    flags = 0;
    lookup = fieldLookup;
    context = lookupContext;
    instance = fieldInstance;
    cursor = 0;

    if (expressionText == nullptr || *expressionText == '\0' || !RemoveMathBlanks(expressionText, text)) {
        result = MathValue();
        return MATH_EMPTY_OR_UNTERMINATED;
    }
    // Clears what an earlier evaluation on this thread may have left, which Operate would
    // otherwise report for this formula.
    g_mathStatus.Store(0);
    {
        // Entered whether or not the host has entered main.
        struct Held {
            Held() { g_formatterLock.Enter(); }
            ~Held() { g_formatterLock.Leave(); }
        } held;
        result = Expression();
    }
    // The grammar stops at the first character it cannot use; in 2) the closing parenthesis is
    // left over and sets this flag.
    if (cursor < text.size()) flags |= MATH_TEXT_LEFT;
    g_mathStatus.Store(0);
    return flags;
}

void MathEvaluator::Operate(MathValue& left, char op, const MathValue& right) {
    bool fits = true;
    switch (op) {
        case '+':
            fits = left.Add(right);
            break;
        case '-':
            fits = left.Subtract(right);
            break;
        case '*':
            fits = left.Multiply(right);
            break;
        default:
            if (right.AsDouble() == 0) {
                flags |= MATH_DIVISION_BY_ZERO;
                return;
            }
            fits = left.Divide(right);
            break;
    }
    if (!fits) flags |= MATH_OUT_OF_RANGE;
    // The status adds up over the evaluation, so an earlier failure can show again here and set
    // its flag once more. 8 is Read's answer when the status cannot be kept.
    switch (g_mathStatus.Read()) {
        case 1:
            flags |= MATH_DIVISION_BY_ZERO;
            break;
        case 2:
            flags |= MATH_RANGE_OR_DOMAIN;
            break;
        case 4:
            flags |= MATH_NOT_FINITE;
            break;
        case 8:
            flags |= MATH_UNKNOWN_NAME;
            break;
        default:
            break;
    }
}

// Operators apply from left to right as their right sides are read, so 10-4-3 is 3; Term finishes
// its products first, so 2+3*4 is 14.
MathValue MathEvaluator::Expression() {
    MathValue value = Term();
    while (Peek() == '+' || Peek() == '-') {
        const char op = text[cursor++];
        Operate(value, op, Term());
    }
    return value;
}

MathValue MathEvaluator::Term() {
    MathValue value = Factor();
    while (Peek() == '*' || Peek() == '/') {
        const char op = text[cursor++];
        Operate(value, op, Factor());
    }
    return value;
}

// Takes one leading minus, so 2*-3 works, but --2 does not: the second minus starts no operand and
// sets MATH_OPERAND_EXPECTED. A leading plus is refused the same way.
MathValue MathEvaluator::Factor() {
    const bool negate = Peek() == '-';
    if (negate) ++cursor;
    MathValue value;
    if (Peek() == '(') {
        ++cursor;
        value = Expression();
        if (Peek() == ')') {
            ++cursor;
        } else {
            flags |= MATH_CLOSE_EXPECTED;
            value = MathValue();
        }
    } else if (!Operand(value)) {
        flags |= MATH_OPERAND_EXPECTED;
        value = MathValue();
    }
    // Goes through Multiply for its overflow check: a field holding -9223372036854775808 has no
    // positive counterpart in 64 bits.
    if (negate && !value.Multiply(MathValue(-1))) flags |= MATH_OUT_OF_RANGE;
    return value;
}

// False means that no operand was read and the cursor has not moved. A field without a usable
// value still returns true; the trouble then shows only in flags.
bool MathEvaluator::Operand(MathValue& value) {
    const char c = Peek();
    if (IsDigit(c) || c == '.') {
        value = Number();
        return true;
    }
    std::string name;
    if (c == '\'' || c == '"') {
        const size_t close = text.find(c, cursor + 1);
        if (close == std::string::npos) return false;  // blank removal refused it already
        name.assign(text, cursor + 1, close - cursor - 1);
        cursor = close + 1;
    } else if (IsLetter(c)) {
        const size_t end = text.find_first_of("-+/*) ", cursor);
        const size_t stop = end == std::string::npos ? text.size() : end;
        name.assign(text, cursor, stop - cursor);
        cursor = stop;
    } else if (c == '$') {
        if (text.compare(cursor + 1, sizeof kMappedInField - 1, kMappedInField) != 0) {
            flags |= MATH_UNKNOWN_NAME;
            return false;
        }
        // Moves past the $ and the 14 characters of the name: sizeof counts the terminator, 15 in
        // all, which makes up for the $.
        cursor += sizeof kMappedInField;
        name = mappedName;
    } else {
        return false;
    }
    value = FieldValue(name);
    return true;
}

MathValue MathEvaluator::Number() {
    const size_t start = cursor;
    bool real = false;
    while (IsDigit(Peek()) || Peek() == '.') {
        if (Peek() == '.') real = true;
        ++cursor;
    }
    const std::string digits = text.substr(start, cursor - start);
    if (real) {
        double number = 0;
        if (!TextToReal(digits.c_str(), number)) flags |= MATH_OUT_OF_RANGE;
        return MathValue::Real(number);
    }
    // Leading zeros go because %.0lf prints none: 007 is compared as 7, and 000 keeps its last 0.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) first = digits.size() - 1;
    const char* significant = digits.c_str() + first;
    const size_t count = digits.size() - first;
    int64_t number = 0;
    // Only integers a double holds exactly are accepted.
    char printed[32];
    // The number must print back unchanged from a double: 9007199254740993, one above 2^53, comes
    // back as 9007199254740992 and is flagged.
    if (!DigitsToInteger(significant, count, false, number) ||
        std::snprintf(printed, sizeof printed, "%.0lf", static_cast<double>(number)) <= 0 ||
        std::strcmp(printed, significant) != 0) {
        flags |= MATH_OUT_OF_RANGE;
    }
    return MathValue(number);
}

MathValue MathEvaluator::FieldValue(const std::string& name) {
    if (lookup == nullptr) {
        flags |= MATH_NO_CONTAINER;
        return MathValue();
    }
    // The mapped field, by its name or as $MAPPED_INFIELD, is read from the text passed to
    // Evaluate; other names go to the lookup.
    const char* value = name == mappedName ? currentValue : lookup(context, name.c_str(), instance);
    if (value == nullptr) {
        flags |= MATH_FIELD_WITHOUT_VALUE;
        return MathValue();
    }
    const char* begin = value;
    const char* end = value + std::strlen(value);
    while (begin < end && IsSpace(*begin)) ++begin;
    while (end > begin && IsSpace(end[-1])) --end;
    const char* p = begin;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    bool real = false;
    for (; p < end && (IsDigit(*p) || *p == '.'); ++p)
        if (*p == '.') real = true;
    // Refuses text with a character other than digits and points after the sign, such as 12a, as
    // well as blank text and a lone sign.
    if (p != end || digits == end) {
        flags |= MATH_NOT_A_NUMBER;
        return MathValue();
    }
    if (real) {
        const std::string number(begin, end);
        double converted = 0;
        if (!TextToReal(number.c_str(), converted)) {
            flags |= MATH_OUT_OF_RANGE;
            return MathValue();
        }
        return MathValue::Real(converted);
    }
    int64_t integer = 0;
    // Unlike an integer written in the formula, a field's integer may use all 64 bits, with no
    // check that a double holds it.
    if (!DigitsToInteger(digits, static_cast<size_t>(end - digits), negative, integer)) {
        flags |= MATH_OUT_OF_RANGE;
        return MathValue();
    }
    return MathValue(integer);
}

// ---- MathExpression ----

MathExpression::MathExpression(int id, Repository* repository) : Operator(id) {
    // A null repository, a failed read or too high a precision leaves the control invalid but
    // constructed. A negative precision passes here and is refused by Apply with 1022.
    const bool loaded = repository != nullptr &&
                        repository->GetMathExpression(id, name, precision, roundingMode, expression) &&
                        precision <= kMaxPrecision;
    valid = loaded ? 1 : 0;
    if (!loaded) ZR_ENGINE_REPORT(1077, kSource, "MathExpression", static_cast<int32_t>(id));
}

MathExpression::MathExpression(int id, int decimals, int mode, const char* text)
    : Operator(id), precision(decimals), roundingMode(mode), expression(text != nullptr ? text : "") {
    valid = precision <= kMaxPrecision && expression.size() <= 511 ? 1 : 0;
}

void MathExpression::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    const std::string pad(static_cast<size_t>(std::max(indent, 0)), ' ');
    stream << pad << "Decimal Precision: " << precision << "\n"
           << pad << "Rounding Mode: " << roundingMode << "\n"
           << pad << "Math Expression Name: " << expression << "\n";
}

int MathExpression::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    out->valueCreated = 1;
    if (expression.empty()) {
        ZR_ENGINE_REPORT(1020, kSource);
        return 1020;
    }
    std::string current;
    const bool hasValue = out->GetValue() != nullptr && out->GetLength() > 0;
    // Copied to get a terminated string, as the value comes as pointer and length. An empty value
    // is passed on as null, the same as a missing one.
    if (hasValue) current.assign(reinterpret_cast<const char*>(out->GetValue()), out->GetLength());
    const char* mappedName = out->outputField != nullptr ? out->outputField->GetInputFieldName() : nullptr;

    MathEvaluator evaluator;
    MathValue result;
    const uint32_t flags =
        evaluator.Evaluate(expression.c_str(), result, out->fieldContainer != nullptr ? ContainerLookup : nullptr,
                           out->fieldContainer, out->outputFieldInstance, mappedName,
                           hasValue ? current.c_str() : nullptr);
    // Compared as a whole, not as a bit: only when a missing field value is the sole trouble is
    // the output value left alone and success returned. Any further flag leads to 1021 with the
    // flags in hex.
    if (flags == MATH_FIELD_WITHOUT_VALUE) return 0;
    if (flags != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", flags);
        ZR_ENGINE_REPORT(1021, kSource, hex);
        return 1021;
    }
    // FormatMathResult casts the precision to size_t, so a negative one must not reach it.
    if (precision < 0) {
        ZR_ENGINE_REPORT(1022, kSource, static_cast<int32_t>(precision));
        return 1022;
    }
    const std::string formatted = FormatMathResult(result, roundingMode, precision);
    return out->SetValue(formatted.data(), static_cast<unsigned>(formatted.size())) ? 0 : 1;
}
