/*
 * Holds decimal, ISO date and ISO time values behind one extended-data interface, and supplies a
 * filter that cuts trailing blanks. Text given to setValue is decoded, trimmed and checked, then
 * stored in a normal form: digit strings without needless zeros for decimals, six integer fields
 * for dates and times. compare and getText rely on that form, so a new way of setting a value
 * should go through setFromAscii or the ISO setValue. Decimal arithmetic works on digit strings
 * and hands its result back to setFromAscii. Bad values and mismatched kinds end in Fail, which
 * throws while the object holds its former state.
 */
#include "pvx26tools/zrrulesdata.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "zrcommon/zrcalendar.h"
#include "zrcommon/zrtextvalue.h"

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocaleContext;

namespace {

// Failures are messages of the data-object library's set, whose catalogue holds these texts.
constexpr uint16_t kMsgExtendedMismatch = 7;  // kind, kind
constexpr uint16_t kMsgBadArgument = 8;       // operation
constexpr uint16_t kMsgInvalidValue = 9;      // text, kind

// The message code follows from the index: 9 gives -6009. The catalogue is registered once, on the
// first failure, even if several threads fail together; if registering throws, the flag stays
// unset and the next failure tries again. Parameters are added in list order, so callers must keep
// to the order noted beside the indexes above.
[[noreturn]] void Fail(uint16_t index, std::initializer_list<std::string> params) {
    static const QORV::UTIK::UserMessageSet s_set("Data Object Message Set");
    static std::once_flag s_catalogue;
    std::call_once(s_catalogue,
                   [] { QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRDataObjectUserMessages.ctg"); });
    QORV::UTIK::UserMessage message(s_set, 0x80000040u, -(6000 + index), 0, index);
    for (const std::string& p : params) {
        message.AddParameter(QORV::UTIK::UserMessageParameterForString(ZRShownValue(p)));
    }
    throw QORV::UTIK::UserMessageException(message);
}

// An empty string counts as all digits, so callers must deal with emptiness themselves:
// setFromAscii tests for it, and the ISO parsers go by length.
bool AllDigits(const std::string& s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// std::string::compare promises only the sign of its result, not its size. Reducing it to -1, 0 or
// 1 gives compare fixed results that can be negated.
int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- unsigned decimal digit strings of equal length

std::string AddDigits(const std::string& a, const std::string& b) {
    // One place more than the inputs, so the last carry fits: "95" + "07" gives "102", while "12"
    // + "07" gives "019". Callers must expect the leading zero.
    std::string r(a.size() + 1, '0');
    int carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        int d = (a[i] - '0') + (b[i] - '0') + carry;
        r[i + 1] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    r[0] = static_cast<char>('0' + carry);
    return r;
}

// a - b with a >= b.
std::string SubDigits(const std::string& a, const std::string& b) {
    std::string r(a.size(), '0');
    int borrow = 0;
    for (size_t i = a.size(); i-- > 0;) {
        // d runs from -10 to 9, so adding 10 before the remainder gives a digit from 0 to 9. For
        // "50" - "07" the last place gives -7, stored as 3 with a borrow, and the first gives 5 -
        // 0 - 1 = 4, so the result is "43". With a < b the final borrow would be lost.
        int d = (a[i] - '0') - (b[i] - '0') - borrow;
        borrow = d < 0;
        r[i] = static_cast<char>('0' + (d + 10) % 10);
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZRDODataExtendedRulesFloatV2

ZRDODataExtendedRulesFloatV2::ZRDODataExtendedRulesFloatV2() = default;

ZRDODataExtendedRulesFloatV2::ZRDODataExtendedRulesFloatV2(const I18NEncodingContext* codeSet,
                                                           const I18NLocaleContext* locale)
    : ZRDODataExtendedOpaque(codeSet, locale) {}

QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedRulesFloatV2::clone() const {
    return new ZRDODataExtendedRulesFloatV2(*this);
}

// Passes on the contexts but not the value, whereas clone copies both. In either case the caller
// owns the new object.
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedRulesFloatV2::createEmpty() const {
    return new ZRDODataExtendedRulesFloatV2(m_codeSet, m_locale);
}

// compare uses this text to tell kinds apart before it casts, so each kind needs its own.
const char* ZRDODataExtendedRulesFloatV2::getTypeName() const {
    return "RulesFloatV2";
}

// Brings each accepted decimal into one form: no leading zeros in m_integer, no trailing zeros in
// m_fraction and no sign on zero. "-007.250" becomes "7" and "25" with m_negative set; "0.0"
// leaves both parts empty. The members are assigned only after the checks, so a failure keeps the
// old value whole.
void ZRDODataExtendedRulesFloatV2::setFromAscii(const std::string& raw) {
    std::string s = ZRTrimBlanks(raw);
    size_t pos = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        pos = 1;
    }
    size_t point = s.find('.', pos);
    std::string whole = s.substr(pos, point == std::string::npos ? std::string::npos : point - pos);
    std::string fraction = point == std::string::npos ? std::string() : s.substr(point + 1);
    // One side of the point may be missing, so "5." and ".5" pass, but a lone point or sign does
    // not. A second point or sign lands in one of the parts and fails the digit test.
    if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) {
        Fail(kMsgInvalidValue, {raw, getTypeName()});
    }
    // Extra digits are cut, not rounded. The cut must come before the trailing zeros are removed,
    // since it can expose new ones.
    if (fraction.size() > static_cast<size_t>(kMaxFractionDigits)) fraction.resize(kMaxFractionDigits);
    size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
    size_t lastNonZero = fraction.find_last_not_of('0');
    fraction = lastNonZero == std::string::npos ? std::string() : fraction.substr(0, lastNonZero + 1);
    m_integer = whole;
    m_fraction = fraction;
    // compare looks at the signs first, so a negative zero would sort below zero. The sign is
    // dropped even when only the cut above made the value zero.
    m_negative = negative && !(whole.empty() && fraction.empty());
    m_hasValue = true;
}

void ZRDODataExtendedRulesFloatV2::setValue(const char* text, long length, int mode) {
    if (mode != 0 && mode != 2) Fail(kMsgBadArgument, {"setValue"});
    setFromAscii(decodeText(text, length));
}

// Joins the parts as text: -5 and "25" give -5.25. A minus before the decimals makes the whole
// value negative, which is how -0.5 can be given, as 0 and "-5", because an integer zero has no
// sign. A null decimalPart means no decimals.
void ZRDODataExtendedRulesFloatV2::setValue(int64_t wholePart, const char* decimalPart, int mode) {
    if (mode != 0 && mode != 2) Fail(kMsgBadArgument, {"setValue"});
    std::string decimals = ZRTrimBlanks(decimalPart ? decimalPart : "");
    bool negative = wholePart < 0;
    if (!decimals.empty() && decimals[0] == '-') {
        negative = true;
        decimals.erase(0, 1);
    }
    if (!AllDigits(decimals)) Fail(kMsgInvalidValue, {decimals, getTypeName()});
    // Negating the smallest int64_t directly would overflow, so 1 is added before the negation and
    // again after it: -5 goes through -(-4) + 1 to 5.
    uint64_t magnitude =
        wholePart < 0 ? static_cast<uint64_t>(-(wholePart + 1)) + 1 : static_cast<uint64_t>(wholePart);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude);
    if (!decimals.empty()) text += "." + decimals;
    setFromAscii(text);
}

// No value gives an empty text, while zero gives "0". An empty whole part is shown as 0, so ".5"
// reads back as "0.5".
std::string ZRDODataExtendedRulesFloatV2::getText() const {
    if (!m_hasValue) return std::string();
    std::string text = m_negative ? "-" : "";
    text += m_integer.empty() ? "0" : m_integer;
    if (!m_fraction.empty()) text += "." + m_fraction;
    return text;
}

int ZRDODataExtendedRulesFloatV2::compare(const QORV::XDO::ZRDODataExtendedOpaque& other) const {
    // The names must match before the static_cast below, which checks nothing itself.
    if (std::strcmp(other.getTypeName(), getTypeName()) != 0) {
        Fail(kMsgExtendedMismatch, {getTypeName(), other.getTypeName()});
    }
    const auto& o = static_cast<const ZRDODataExtendedRulesFloatV2&>(other);
    // No value sorts before every value, even a negative one, and two objects without a value are
    // equal.
    if (!m_hasValue || !o.m_hasValue) return m_hasValue == o.m_hasValue ? 0 : (m_hasValue ? 1 : -1);
    if (m_negative != o.m_negative) return m_negative ? -1 : 1;
    int c = 0;
    // Without leading zeros the longer whole part is the larger number, so 100 beats 99 before a
    // digit is compared.
    if (m_integer.size() != o.m_integer.size()) {
        c = m_integer.size() < o.m_integer.size() ? -1 : 1;
    } else {
        c = Sign(m_integer.compare(o.m_integer));
        // Trailing zeros are cut, so the fractions compare as texts.
        if (c == 0) c = Sign(m_fraction.compare(o.m_fraction));
    }
    // Only magnitudes were compared, so the order turns round for two negatives: 3 is greater than
    // 2, but -3 is less than -2.
    return m_negative ? -c : c;
}

// An operand without a value is skipped, and an object without a value takes over the first one
// added, so a running total needs no starting zero.
void ZRDODataExtendedRulesFloatV2::add(const ZRDODataExtendedRulesFloatV2& other) {
    if (!other.m_hasValue) return;
    if (!m_hasValue) {
        *this = other;
        return;
    }
    // Both magnitudes as digit strings with 31 fraction digits, padded to one length.
    auto digits = [](const ZRDODataExtendedRulesFloatV2& v, size_t intWidth) {
        // intWidth must not be below the length of the whole part, or the unsigned subtraction
        // would wrap. The maximum taken below ensures this for both operands.
        std::string s(intWidth - v.m_integer.size(), '0');
        s += v.m_integer;
        s += v.m_fraction;
        s.append(static_cast<size_t>(kMaxFractionDigits) - v.m_fraction.size(), '0');
        return s;
    };
    size_t width = std::max(m_integer.size(), other.m_integer.size());
    std::string a = digits(*this, width), b = digits(other, width);
    std::string sum;
    bool negative = m_negative;
    // Equal signs add the magnitudes. Otherwise the smaller is taken from the larger, as SubDigits
    // requires, and the sign of the larger stays. At equal length the text comparison is also the
    // numeric one. 2.5 + -4 runs as 4.0 - 2.5 and gives -1.5.
    if (m_negative == other.m_negative) {
        sum = AddDigits(a, b);
    } else if (a >= b) {
        sum = SubDigits(a, b);
    } else {
        sum = SubDigits(b, a);
        negative = other.m_negative;
    }
    // The point is placed by counting from the right, because AddDigits returns one digit more
    // than SubDigits. 9.5 + 0.75 gives "10" before the point and "25" plus zeros after it;
    // setFromAscii cuts the zeros.
    std::string text = (negative ? "-" : "") + sum.substr(0, sum.size() - kMaxFractionDigits) + "." +
                       sum.substr(sum.size() - kMaxFractionDigits);
    setFromAscii(text);
}

// Long division, digit by digit, over the value scaled to 31 fraction digits. 10 / 4 yields 0, 2,
// 5 and then zeros; the point falls after the first two, and setFromAscii reduces "02.5..." to
// 2.5. A zero divisor fails even when there is no value.
void ZRDODataExtendedRulesFloatV2::divide(uint64_t divisor) {
    if (divisor == 0) Fail(kMsgBadArgument, {"divide"});
    if (!m_hasValue) return;
    std::string digits = m_integer + m_fraction;
    digits.append(static_cast<size_t>(kMaxFractionDigits) - m_fraction.size(), '0');
    std::string quotient;
    // The remainder stays below the divisor, but ten times it can exceed 64 bits, hence the wider
    // type. The same bound keeps each quotient digit within 0 to 9.
    unsigned __int128 remainder = 0;
    for (char c : digits) {
        remainder = remainder * 10 + static_cast<unsigned>(c - '0');
        quotient += static_cast<char>('0' + static_cast<int>(remainder / divisor));
        remainder %= divisor;
    }
    // Cut toward zero after 31 fraction digits.
    std::string text = (m_negative ? "-" : "") + quotient.substr(0, quotient.size() - kMaxFractionDigits) +
                       "." + quotient.substr(quotient.size() - kMaxFractionDigits);
    setFromAscii(text);
}

// ---------------------------------------------------------------------------------------------
// ISO dates and times

namespace {

bool ReadDigits(const std::string& s, size_t pos, size_t n, int& out) {
    return pos + n <= s.size() && ZRReadDecimalDigits(s.data() + pos, n, out);
}

// "CCYY-MM-DD" and "HH:MM:SS" become "CCYYMMDD" and "HHMMSS"; "CCYY-MM-DDThh:mm:ss" (or with a blank)
// becomes 14 digits. Anything else stays as it is.
std::string Compact(const std::string& s) {
    auto at = [&](size_t i, char c) { return i < s.size() && s[i] == c; };
    // Only lengths and separators are tested here: "ab:cd:ef" becomes "abcdef" and is then refused
    // by the digit test in setValue.
    if (s.size() == 10 && at(4, '-') && at(7, '-')) return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
    if (s.size() == 8 && at(2, ':') && at(5, ':')) return s.substr(0, 2) + s.substr(3, 2) + s.substr(6, 2);
    if (s.size() == 19 && at(4, '-') && at(7, '-') && (at(10, 'T') || at(10, ' ')) && at(13, ':') &&
        at(16, ':')) {
        return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2) + s.substr(11, 2) + s.substr(14, 2) +
               s.substr(17, 2);
    }
    return s;
}

}  // namespace

// Reads exactly 8 characters, so the caller must check the length first. The fields are set only
// once all three are in range, and the month is tested before ZRDaysInMonth is asked about it.
// "20230229" is refused, as that February has 28 days.
bool ZRDODataExtendedISOBase::parseDate(const char* digits) {
    std::string s(digits, 8);
    int y = 0, m = 0, d = 0;
    if (!ReadDigits(s, 0, 4, y) || !ReadDigits(s, 4, 2, m) || !ReadDigits(s, 6, 2, d)) return false;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > ZRDaysInMonth(y, m)) return false;
    m_year = y;
    m_month = m;
    m_day = d;
    return true;
}

// Needs 6 readable characters. Midnight is "000000" only: "240000" is refused, and so is a leap
// second such as "235960".
bool ZRDODataExtendedISOBase::parseTime(const char* digits) {
    std::string s(digits, 6);
    int h = 0, m = 0, sec = 0;
    if (!ReadDigits(s, 0, 2, h) || !ReadDigits(s, 2, 2, m) || !ReadDigits(s, 4, 2, sec)) return false;
    if (h > 23 || m > 59 || sec > 59) return false;
    m_hour = h;
    m_minute = m;
    m_second = sec;
    return true;
}

std::string ZRDODataExtendedISOBase::dateText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", m_year, m_month, m_day);
    return buf;
}

std::string ZRDODataExtendedISOBase::timeText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", m_hour, m_minute, m_second);
    return buf;
}

// Shared by the ISO kinds, which differ in the parse they supply. parse receives bare digits of
// any length, even none, and must judge the length itself.
void ZRDODataExtendedISOBase::setValue(const char* text, long length, int mode) {
    if (mode != 0 && mode != 2) Fail(kMsgBadArgument, {"setValue"});
    std::string ascii = decodeText(text, length);
    std::string compact = Compact(ZRTrimBlanks(ascii));
    // A failed parse leaves the value as it was.
    int saved[6] = {m_year, m_month, m_day, m_hour, m_minute, m_second};
    // Fields that parse leaves alone must be zero, because compare looks at all six and a
    // date-time set from a date alone gets its midnight this way. The old values are put back
    // before Fail throws.
    m_year = m_month = m_day = m_hour = m_minute = m_second = 0;
    if (!AllDigits(compact) || !parse(compact)) {
        m_year = saved[0];
        m_month = saved[1];
        m_day = saved[2];
        m_hour = saved[3];
        m_minute = saved[4];
        m_second = saved[5];
        Fail(kMsgInvalidValue, {ascii, getTypeName()});
    }
    m_hasValue = true;
}

int ZRDODataExtendedISOBase::compare(const QORV::XDO::ZRDODataExtendedOpaque& other) const {
    if (std::strcmp(other.getTypeName(), getTypeName()) != 0) {
        Fail(kMsgExtendedMismatch, {getTypeName(), other.getTypeName()});
    }
    const auto& o = static_cast<const ZRDODataExtendedISOBase&>(other);
    if (!m_hasValue || !o.m_hasValue) return m_hasValue == o.m_hasValue ? 0 : (m_hasValue ? 1 : -1);
    // Ordered from most to least significant, so the first difference decides. A field its kind
    // does not set is zero on both sides and has no effect.
    int a[6] = {m_year, m_month, m_day, m_hour, m_minute, m_second};
    int b[6] = {o.m_year, o.m_month, o.m_day, o.m_hour, o.m_minute, o.m_second};
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

ZRDODataExtendedISODate::ZRDODataExtendedISODate(const I18NEncodingContext* codeSet,
                                                 const I18NLocaleContext* locale) {
    m_codeSet = codeSet;
    m_locale = locale;
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISODate::clone() const {
    return new ZRDODataExtendedISODate(*this);
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISODate::createEmpty() const {
    return new ZRDODataExtendedISODate(m_codeSet, m_locale);
}
const char* ZRDODataExtendedISODate::getTypeName() const {
    return "ISODate";
}
std::string ZRDODataExtendedISODate::getText() const {
    return m_hasValue ? dateText() : std::string();
}
// Of 14 digits only the date is kept, so "2024-03-01T10:00:00" and "2024-03-01" give equal values.
bool ZRDODataExtendedISODate::parse(const std::string& s) {
    if (s.size() != 8 && s.size() != 14) return false;
    return parseDate(s.data());
}

ZRDODataExtendedISOTime::ZRDODataExtendedISOTime(const I18NEncodingContext* codeSet,
                                                 const I18NLocaleContext* locale) {
    m_codeSet = codeSet;
    m_locale = locale;
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISOTime::clone() const {
    return new ZRDODataExtendedISOTime(*this);
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISOTime::createEmpty() const {
    return new ZRDODataExtendedISOTime(m_codeSet, m_locale);
}
const char* ZRDODataExtendedISOTime::getTypeName() const {
    return "ISOTime";
}
std::string ZRDODataExtendedISOTime::getText() const {
    return m_hasValue ? timeText() : std::string();
}
// Of 14 digits the time starts at offset 8, and the date before it is not looked at.
bool ZRDODataExtendedISOTime::parse(const std::string& s) {
    if (s.size() == 6) return parseTime(s.data());
    if (s.size() == 14) return parseTime(s.data() + 8);
    return false;
}

ZRDODataExtendedISODateTime::ZRDODataExtendedISODateTime(const I18NEncodingContext* codeSet,
                                                         const I18NLocaleContext* locale) {
    m_codeSet = codeSet;
    m_locale = locale;
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISODateTime::clone() const {
    return new ZRDODataExtendedISODateTime(*this);
}
QORV::XDO::ZRDODataExtendedOpaque* ZRDODataExtendedISODateTime::createEmpty() const {
    return new ZRDODataExtendedISODateTime(m_codeSet, m_locale);
}
const char* ZRDODataExtendedISODateTime::getTypeName() const {
    return "ISODateTime";
}
std::string ZRDODataExtendedISODateTime::getText() const {
    return m_hasValue ? dateText() + timeText() : std::string();
}
bool ZRDODataExtendedISODateTime::parse(const std::string& s) {
    // A date alone stands for its midnight.
    if (s.size() == 8) return parseDate(s.data());
    // A good date with a bad time returns false with the date fields already changed; setValue
    // undoes that.
    if (s.size() == 14) return parseDate(s.data()) && parseTime(s.data() + 8);
    return false;
}

// ---------------------------------------------------------------------------------------------
// ZRDODataFilterRightTrim

QORV::XDO::ZRDODataFilter* ZRDODataFilterRightTrim::clone() const {
    return new ZRDODataFilterRightTrim(*this);
}

// Returns a new[] buffer that the caller must release with delete[]. Null means failure; empty
// input still gives a buffer, holding just the terminator, which filteredLength does not count.
char* ZRDODataFilterRightTrim::apply(const char* text, long length, long& filteredLength,
                                     const I18NEncodingContext* codeSet, const I18NLocaleContext*) const {
    filteredLength = 0;
    if (length < 0 || (!text && length > 0)) return nullptr;
    const I18NEncodingContext* enc = codeSet ? codeSet : I18NEncoding::GetDefaultContext();
    if (!enc) return nullptr;
    size_t n = static_cast<size_t>(length);
    char* out = new char[n + 1];
    // A null text is allowed with length 0, and memcpy must not get a null pointer even for no
    // bytes.
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
    // The blank's byte depends on the code set, 0x20 in ASCII but 0x40 in EBCDIC, so it is encoded
    // before the search.
    std::string blank = enc->FromASCII(' ');
    // In single-byte code sets and UTF-8 the blank's byte never occurs inside another character.
    if (blank.size() == 1 && (enc->GetMaxBytesPerChar() == 1 || std::strcmp(enc->GetName(), "UTF-8") == 0)) {
        while (n > 0 && out[n - 1] == blank[0]) --n;
    } else if (!QORV::UTIK::I18NTrimStringRight(out, n, *enc, " ", 1, *I18NEncoding::GetNativeContext())) {
        delete[] out;
        return nullptr;
    }
    out[n] = '\0';
    filteredLength = static_cast<long>(n);
    return out;
}
