/*
 * Stores one typed value at a time and converts, reads and compares it. The setValue overloads
 * empty the value with reset and then fill the slot that belongs to m_type; the getValue overloads
 * read that slot or go through Access::NumberOf and Access::TimeOf, which also parse texts.
 * Numbers and times are parsed and printed in the native code set, while stored texts keep their
 * own. compare settles empty values first and then works on extended values, texts, times or
 * numbers, depending on the type asked for. Failures found here leave through ThrowXdoMessage.
 */
#include "xdo16/zrdodata.h"
#include "xdo16/zrdotextnumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xdomessages.h"
#include "zrcommon/zrcalendar.h"
#include "zrcommon/zrtextvalue.h"

namespace QORV {
namespace XDO {

using UTIK::I18NEncoding;
using UTIK::I18NEncodingContext;
using UTIK::I18NLocale;
using UTIK::I18NLocaleContext;

// ---------------------------------------------------------------------------------------------
// Messages

void ThrowXdoMessage(XdoMessageIndex index, std::initializer_list<XdoParam> params) {
    static const UTIK::UserMessageSet s_set("Data Object Message Set");
    static std::once_flag s_catalogue;
    // Registered on first use so that loading the library has no side effects.
    std::call_once(s_catalogue,
                   [] { UTIK::UserMessageCatalogue::AddCatalogue("ZRDataObjectUserMessages.ctg"); });
    // The code is derived from the index: XDO_MSG_OUT_OF_RANGE, 3, gives -6003. Renumbering the
    // enum therefore changes the codes that callers see.
    UTIK::UserMessage message(s_set, 0x80000040u, -(6000 + static_cast<int32_t>(index)), 0, index);
    for (const XdoParam& p : params) {
        if (p.isText) {
            message.AddParameter(UTIK::UserMessageParameterForString(ZRShownValue(p.text)));
        } else {
            message.AddParameter(UTIK::UserMessageParameterForInt32(p.value));
        }
    }
    throw UTIK::UserMessageException(message);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Code sets and texts

const I18NEncodingContext& EncodingOf(const I18NEncodingContext* ctx) {
    // A value without a code set of its own is read in the process default. With no default either
    // there is nothing to convert from, and the call throws.
    if (ctx) return *ctx;
    const I18NEncodingContext* def = I18NEncoding::GetDefaultContext();
    if (!def) ThrowXdoMessage(XDO_MSG_CODE_SET, {"(default)", "(default)"});
    return *def;
}

// Numbers and times are parsed and printed in this code set, and texts of different code sets are
// brought to it for a compare.
const I18NEncodingContext& Native() {
    const I18NEncodingContext* native = I18NEncoding::GetNativeContext();
    if (!native) ThrowXdoMessage(XDO_MSG_CODE_SET, {"(native)", "(native)"});
    return *native;
}

// The cheap address check comes first; two context objects that compare equal also count as one
// code set.
bool SameEncoding(const I18NEncodingContext& a, const I18NEncodingContext& b) {
    return &a == &b || a == b;
}

// Code sets whose byte order is the order of the characters' code points.
bool ByteOrdered(const I18NEncodingContext& ctx) {
    // The numbers stand for ISO-8859-1, UTF-8 and US-ASCII. The names are checked as well, for a
    // context that carries another number. EBCDIC does not qualify: there the lower-case letters
    // come before the capitals.
    int32_t ccsid = ctx.GetCCSID();
    if (ccsid == 819 || ccsid == 1208 || ccsid == 367) return true;
    const char* name = ctx.GetName();
    return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "ISO-8859-1") == 0 ||
           std::strcmp(name, "US-ASCII") == 0;
}

std::string Convert(const char* text, size_t length, const I18NEncodingContext& from,
                    const I18NEncodingContext& to) {
    if (length == 0) return std::string();
    // Equal code sets need no conversion; the bytes are copied as they stand and are not
    // validated.
    if (SameEncoding(from, to)) return std::string(text, length);
    // Keeps the capacity below, length * 4 + 16, within the uint32_t that the conversion takes. At
    // the limit of 536870911 bytes it is 2147483660.
    if (length > std::numeric_limits<uint32_t>::max() / 8) {
        ThrowXdoMessage(XDO_MSG_CODE_SET, {from.GetName(), to.GetName()});
    }
    // Every source byte gives at most one character of at most four bytes (UTF-16 surrogates: 4).
    size_t capacity = length * 4 + 16;
    std::string out(capacity, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    uint32_t outLength = static_cast<uint32_t>(capacity);
    if (!UTIK::I18NConvertEncoding(text, static_cast<uint32_t>(length), from, out.data(), outLength, to)) {
        ThrowXdoMessage(XDO_MSG_CODE_SET, {from.GetName(), to.GetName()});
    }
    out.resize(outLength);
    return out;
}

bool IsAsciiOnly(std::string_view s) {
    // Eight bytes at a time, then the rest.
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word = 0;
        // memcpy is used because the text need not be aligned for a 64-bit read. The mask then
        // tests the top bit of the eight bytes at once, which is set from 0x80 on.
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares unsigned bytes over the common length; if they agree, the shorter text is the smaller,
// so "ab" is below "abc".
int CompareBytes(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return Sign(c);
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareAsciiNoCase(std::string_view a, std::string_view b) {
    return ZRDOData::compareTextBytes(a.data(), a.size(), b.data(), b.size(), true);
}

// Turkish and Azeri lower-case the ASCII "I" to a dotless i, so plain ASCII folding would disagree
// with the locale's own mapping used for other texts.
bool AsciiFoldsAsLocale(const I18NLocaleContext* locale) {
    // An absent locale means the default one. With no default at all, plain ASCII folding is used.
    if (!locale) locale = I18NLocale::GetDefaultContext();
    if (!locale) return true;
    const char* name = locale->GetName();
    auto language = [name](const char* l) {
        // The checks run in order, so a one-letter name is not read past its end. "tr", "tr_TR"
        // and "tr-TR" match, "trv" does not.
        return name[0] == l[0] && name[1] == l[1] && (name[2] == '\0' || name[2] == '_' || name[2] == '-');
    };
    return !language("tr") && !language("az");
}

// Texts compare by the code points of their characters, whatever their code sets.
int CompareTexts(const std::string& a, const I18NEncodingContext& aSet, const std::string& b,
                 const I18NEncodingContext& bSet, bool caseSensitive, const I18NLocaleContext* locale) {
    // The cheap ways come first: a byte compare within one byte-ordered code set, then an ASCII
    // fold. What they cannot decide is converted to the native code set.
    bool asciiFold = !caseSensitive && AsciiFoldsAsLocale(locale);
    if (SameEncoding(aSet, bSet) && ByteOrdered(aSet)) {
        if (caseSensitive) return CompareBytes(a, b);
        if (asciiFold && IsAsciiOnly(a) && IsAsciiOnly(b)) return CompareAsciiNoCase(a, b);
    }
    const I18NEncodingContext& native = Native();
    // Both sides are converted even if they share a code set that is not byte-ordered, because
    // EBCDIC bytes would give EBCDIC order.
    std::string ua = Convert(a.data(), a.size(), aSet, native);
    std::string ub = Convert(b.data(), b.size(), bSet, native);
    if (caseSensitive) return CompareBytes(ua, ub);
    if (asciiFold && IsAsciiOnly(ua) && IsAsciiOnly(ub)) return CompareAsciiNoCase(ua, ub);
    // Reached when folding texts beyond ASCII or under a locale whose "I" differs. Both sides are
    // lower-cased with the same locale, or equal texts could come out different.
    I18NEncoding enc(native);
    return CompareBytes(enc.ToLower(ua.data(), ua.size(), locale), enc.ToLower(ub.data(), ub.size(), locale));
}

std::string ApplyFilter(const ZRDODataFilter* filter, const std::string& text, const I18NEncodingContext& set,
                        const I18NLocaleContext* locale) {
    if (!filter) return text;
    long filtered = 0;
    // The filter returns memory from new[]. The unique_ptr takes it over, so it is freed even if
    // the length check throws.
    std::unique_ptr<char[]> out(
        filter->apply(text.data(), static_cast<long>(text.size()), filtered, &set, locale));
    // Null or a negative length is a failed filter. An empty result has to be a non-null array
    // with length 0.
    if (!out || filtered < 0) ThrowXdoMessage(XDO_MSG_FILTER_FAILED);
    return std::string(out.get(), static_cast<size_t>(filtered));
}

bool IsTextType(int t) {
    return t == ZRDO_STRING || t == ZRDO_STRING_FORM || t == ZRDO_WSTRING;
}
bool IsSignedType(int t) {
    return t == ZRDO_CHAR || t == ZRDO_SHORT || t == ZRDO_INT || t == ZRDO_LONG;
}
bool IsUnsignedType(int t) {
    return t == ZRDO_UCHAR || t == ZRDO_USHORT || t == ZRDO_UINT || t == ZRDO_ULONG;
}
bool IsTimeType(int t) {
    return t == ZRDO_DATETIME || t == ZRDO_DATE || t == ZRDO_TIME;
}
// The extended type stands apart from the unbroken range of the others, so it is tested on its
// own.
bool IsKnownType(int t) {
    return (t >= ZRDO_NONE && t <= ZRDO_WSTRING) || t == ZRDO_EXTENDED;
}

// lo is signed and hi unsigned, so that both INT64_MIN and UINT64_MAX can be expressed. Types not
// listed get the uint64_t range.
void TypeRange(int type, int64_t& lo, uint64_t& hi) {
    switch (type) {
        case ZRDO_CHAR:
            lo = std::numeric_limits<signed char>::min();
            hi = std::numeric_limits<signed char>::max();
            break;
        case ZRDO_UCHAR:
            lo = 0;
            hi = std::numeric_limits<unsigned char>::max();
            break;
        case ZRDO_SHORT:
            lo = std::numeric_limits<int16_t>::min();
            hi = std::numeric_limits<int16_t>::max();
            break;
        case ZRDO_USHORT:
            lo = 0;
            hi = std::numeric_limits<uint16_t>::max();
            break;
        case ZRDO_INT:
            lo = std::numeric_limits<int32_t>::min();
            hi = std::numeric_limits<int32_t>::max();
            break;
        case ZRDO_UINT:
            lo = 0;
            hi = std::numeric_limits<uint32_t>::max();
            break;
        case ZRDO_LONG:
            lo = std::numeric_limits<int64_t>::min();
            hi = std::numeric_limits<int64_t>::max();
            break;
        default:
            lo = 0;
            hi = std::numeric_limits<uint64_t>::max();
            break;
    }
}

// A number taken from a value: an integer (sign and magnitude) or a double.
struct Number {
    bool isDouble = false;
    // Must stay false for zero, or -0 would compare below 0. With isDouble set, d carries the sign
    // and this field is not read.
    bool negative = false;
    uint64_t magnitude = 0;
    double d = 0;

    static Number Signed(int64_t v) {
        Number n;
        n.negative = v < 0;
        // Adding 1 before negating avoids overflow for INT64_MIN: -9223372036854775808 becomes
        // -9223372036854775807, then 9223372036854775807, and the last 1 is added as unsigned.
        n.magnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
        return n;
    }
    static Number Unsigned(uint64_t v) {
        Number n;
        n.magnitude = v;
        return n;
    }
    static Number Double(double v) {
        Number n;
        n.isDouble = true;
        n.d = v;
        return n;
    }
    double AsDouble() const {
        if (isDouble) return d;
        double m = static_cast<double>(magnitude);
        return negative ? -m : m;
    }
    std::string Text() const {
        if (isDouble) {
            // Fixed notation can be long: the largest double has 309 digits before the point,
            // which fits.
            char buf[400];
            auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
            return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
        }
        return (negative ? "-" : "") + std::to_string(magnitude);
    }
};

int CompareNumbers(const Number& a, const Number& b) {
    // One double makes the compare run in double. Two integers compare exactly, over the whole
    // range from INT64_MIN to UINT64_MAX.
    if (a.isDouble || b.isDouble) {
        double x = a.AsDouble(), y = b.AsDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // With equal signs the magnitudes decide, the other way round for negatives: -7 is above -12
    // because 7 is below 12.
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int c = a.magnitude < b.magnitude ? -1 : (a.magnitude > b.magnitude ? 1 : 0);
    return a.negative ? -c : c;
}

// Parses an ASCII number: [sign]digits, or a decimal/exponent form as a double. The blanks around it
// are skipped in place: numbers are read from field texts on every evaluation.
bool ParseNumber(std::string_view raw, Number& out) {
    size_t b = 0, e = raw.size();
    while (b < e && (raw[b] == ' ' || raw[b] == '\t')) ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t')) --e;
    const std::string_view s = raw.substr(b, e - b);
    if (s.empty()) return false;
    size_t pos = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        pos = 1;
    }
    if (pos == s.size()) return false;
    // Up to 19 digits cannot overflow: summed as they are checked.
    if (s.size() - pos <= 19) {
        // The largest 19-digit number, 9999999999999999999, is below the uint64_t maximum of
        // 18446744073709551615. At the first byte that is no digit the loop stops, and the text
        // goes on to the slower checks.
        uint64_t m = 0;
        size_t i = pos;
        for (; i < s.size(); ++i) {
            // A byte below '0' wraps to a large unsigned number, so one test catches bytes on both
            // sides of the digits.
            const unsigned digit = static_cast<unsigned char>(s[i]) - static_cast<unsigned>('0');
            if (digit > 9) break;
            m = m * 10 + digit;
        }
        if (i == s.size()) {
            out = Number::Unsigned(m);
            out.negative = negative && m != 0;
            return true;
        }
    }
    bool allDigits = true;
    for (size_t i = pos; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') allDigits = false;
    }
    if (allDigits) {
        uint64_t m = 0;
        // Reached with 20 digits or more. Leading zeros do no harm, while a number beyond uint64_t
        // is refused and not turned into a double.
        auto r = std::from_chars(s.data() + pos, s.data() + s.size(), m);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
        out = Number::Unsigned(m);
        out.negative = negative && m != 0;
        return true;
    }
    // Only digits, one point and an exponent may follow the sign.
    for (size_t i = pos; i < s.size(); ++i) {
        // from_chars would also accept "inf" and "nan" as doubles; this character check keeps them
        // out.
        char c = s[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    }
    double d = 0;
    auto r = std::from_chars(s.data() + pos, s.data() + s.size(), d);
    // The whole rest has to be used up: "1..2" stops at the second point and fails. "1e400" fails
    // as out of range.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d)) return false;
    out = Number::Double(negative ? -d : d);
    return true;
}

// A number fitted into an integer type; false when it is out of range or not whole.
bool FitInteger(const Number& n, int type, Number& out) {
    int64_t lo;
    uint64_t hi;
    TypeRange(type, lo, hi);
    Number v = n;
    if (n.isDouble) {
        // A fraction is cut toward zero before the range check, so 12.9 fits as 12.
        double t = std::trunc(n.d);
        // The limits are -2^63 and 2^64, both exact as doubles. The check must come before the
        // casts, which are undefined for a double outside the target range.
        if (!std::isfinite(t) || t < -9.2233720368547758e18 || t >= 1.8446744073709552e19) return false;
        v = t < 0 ? Number::Signed(static_cast<int64_t>(t)) : Number::Unsigned(static_cast<uint64_t>(t));
    }
    if (v.negative) {
        // The largest magnitude a negative may have: 32768 for int16_t and 0 for the unsigned
        // types, so -1 does not fit those.
        uint64_t maxNeg = lo < 0 ? static_cast<uint64_t>(-(lo + 1)) + 1 : 0;
        if (v.magnitude > maxNeg) return false;
    } else if (v.magnitude > hi) {
        return false;
    }
    out = v;
    return true;
}

bool ValidDate(const struct tm& t) {
    // Widened: tm fields come from callers and may be anything.
    long long year = t.tm_year + 1900LL, month = t.tm_mon + 1LL;
    // The order matters: ZRDaysInMonth is called only after year and month have passed their
    // checks.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && t.tm_mday >= 1 &&
           t.tm_mday <= ZRDaysInMonth(year, month);
}

// Seconds end at 59, so a leap second of 60 is refused.
bool ValidTime(const struct tm& t) {
    return t.tm_hour >= 0 && t.tm_hour <= 23 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_sec >= 0 &&
           t.tm_sec <= 59;
}

// The length check comes first and keeps the read inside the text.
bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
    return pos + n <= s.size() && ZRReadDecimalDigits(s.data() + pos, n, out);
}

// "CCYYMMDDhhmmss", "CCYYMMDD" or "hhmmss" into a broken-down time of the kind; false when invalid.
bool ParseTime(const std::string& raw, int kind, struct tm& out) {
    std::string s = ZRTrimBlanks(raw);
    struct tm t {};
    int year = 0, month = 0, day = 0, h = 0, m = 0, sec = 0;
    bool hasDate = false, hasTime = false;
    // Fourteen digits are taken for the three time kinds, eight for a date or for a date and time,
    // which is then at midnight, and six for a time alone.
    if (s.size() == 14) {
        if (!Digits(s, 0, 4, year) || !Digits(s, 4, 2, month) || !Digits(s, 6, 2, day) ||
            !Digits(s, 8, 2, h) || !Digits(s, 10, 2, m) || !Digits(s, 12, 2, sec)) {
            return false;
        }
        hasDate = hasTime = true;
    } else if (s.size() == 8 && kind != ZRDO_TIME) {
        if (!Digits(s, 0, 4, year) || !Digits(s, 4, 2, month) || !Digits(s, 6, 2, day)) return false;
        hasDate = true;
    } else if (s.size() == 6 && kind == ZRDO_TIME) {
        if (!Digits(s, 0, 2, h) || !Digits(s, 2, 2, m) || !Digits(s, 4, 2, sec)) return false;
        hasTime = true;
    } else {
        return false;
    }
    // Just the part that the kind keeps is checked and stored: "20240101120000" as ZRDO_DATE gives
    // 1 January 2024 with a zero time.
    if (hasDate && kind != ZRDO_TIME) {
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        if (!ValidDate(t)) return false;
    }
    if (hasTime && kind != ZRDO_DATE) {
        t.tm_hour = h;
        t.tm_min = m;
        t.tm_sec = sec;
        if (!ValidTime(t)) return false;
    }
    // Written after the checks have passed, so the caller's time is unchanged on failure.
    out = t;
    return true;
}

std::string TimeText(const struct tm& t, int kind) {
    // Larger than the 14 digits of a valid time, because setValue also prints refused times for
    // its message. Six fields of up to 11 characters make 66.
    char buf[96];
    long long year = t.tm_year + 1900LL, month = t.tm_mon + 1LL;
    if (kind == ZRDO_DATE) {
        std::snprintf(buf, sizeof buf, "%04lld%02lld%02d", year, month, t.tm_mday);
    } else if (kind == ZRDO_TIME) {
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    } else {
        std::snprintf(buf, sizeof buf, "%04lld%02lld%02d%02d%02d%02d", year, month, t.tm_mday, t.tm_hour,
                      t.tm_min, t.tm_sec);
    }
    return buf;
}

int CompareTimes(const struct tm& a, const struct tm& b, int kind) {
    // The fields stand in order of weight, so the first difference decides.
    int x[6] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    int y[6] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    // Indexes 0 to 2 are the date, 3 to 5 the time. ZRDO_DATE stops at 3, ZRDO_TIME starts there,
    // and ZRDO_DATETIME uses the whole row.
    int from = kind == ZRDO_TIME ? 3 : 0, to = kind == ZRDO_DATE ? 3 : 6;
    for (int i = from; i < to; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filters and extended values

ZRDODataFilter::~ZRDODataFilter() = default;

ZRDODataExtendedOpaque::ZRDODataExtendedOpaque() = default;

ZRDODataExtendedOpaque::ZRDODataExtendedOpaque(const I18NEncodingContext* codeSet,
                                               const I18NLocaleContext* locale)
    : m_codeSet(codeSet), m_locale(locale) {}

ZRDODataExtendedOpaque::~ZRDODataExtendedOpaque() = default;

void ZRDODataExtendedOpaque::setLocale(const I18NLocaleContext* locale) {
    m_locale = locale;
}

// decodeText reads this code set when it is called, so it has to be set before a text is passed to
// a setValue that decodes.
void ZRDODataExtendedOpaque::setCodeSet(const I18NEncodingContext* codeSet) {
    m_codeSet = codeSet;
}

// Gives derived classes the text in the native code set for parsing. A null pointer is accepted
// only with length 0.
std::string ZRDODataExtendedOpaque::decodeText(const char* text, long length) const {
    if (length < 0 || (!text && length > 0)) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    if (length == 0) return std::string();
    return Convert(text, static_cast<size_t>(length), EncodingOf(m_codeSet), Native());
}

// ---------------------------------------------------------------------------------------------
// ZRDOData

namespace {

// The helpers below need the private state; they work through this accessor.
struct Access {
    // The value's text form in its own code set.
    static std::string TextForm(const ZRDOData& v);
    // fit: the number must lie in the target type's range (conversions); compares take any size.
    static Number NumberOf(const ZRDOData& v, int targetType, bool fit = true);
    // A value that holds a time is returned with its own fields, whatever the kind; the kind
    // matters for parsing a text.
    static struct tm TimeOf(const ZRDOData& v, int kind);
};

}  // namespace

ZRDOData::ZRDOData() = default;

// Null for either one means the process default, which is looked up when it is needed.
ZRDOData::ZRDOData(const I18NEncodingContext* codeSet, const I18NLocaleContext* locale)
    : m_codeSet(codeSet), m_locale(locale) {}

ZRDOData::ZRDOData(const ZRDOData& other) {
    copyFrom(other);
}

ZRDOData& ZRDOData::operator=(const ZRDOData& other) {
    if (this != &other) {
        ZRDOData copy(other);  // a failing clone leaves this value as it was
        // What could fail is done by now. The exchange calls below empty the copy, or its
        // destructor would delete the object that now belongs here.
        reset();
        m_type = copy.m_type;
        m_caseSensitive = copy.m_caseSensitive;
        m_codeSet = copy.m_codeSet;
        m_locale = copy.m_locale;
        m_bytes = std::move(copy.m_bytes);
        m_int = copy.m_int;
        m_uint = copy.m_uint;
        m_double = copy.m_double;
        m_time = copy.m_time;
        m_ext = std::exchange(copy.m_ext, nullptr);
        m_extOwned = std::exchange(copy.m_extOwned, false);
    }
    return *this;
}

ZRDOData::~ZRDOData() {
    reset();
}

// An extended value is cloned, and the copy owns its clone even if the source had only borrowed
// the object.
void ZRDOData::copyFrom(const ZRDOData& other) {
    m_type = other.m_type;
    m_caseSensitive = other.m_caseSensitive;
    m_codeSet = other.m_codeSet;
    m_locale = other.m_locale;
    m_bytes = other.m_bytes;
    m_int = other.m_int;
    m_uint = other.m_uint;
    m_double = other.m_double;
    m_time = other.m_time;
    if (other.m_ext) {
        m_ext = other.m_ext->clone();
        m_extOwned = true;
    }
}

// Back to an empty value. Code set, locale and case mode are settings, not content, and stay. An
// owned extended object is deleted, a borrowed one just let go.
void ZRDOData::reset() {
    if (m_ext && m_extOwned) delete m_ext;
    m_ext = nullptr;
    m_extOwned = false;
    m_type = ZRDO_NONE;
    m_bytes.clear();
    m_int = 0;
    m_uint = 0;
    m_double = 0;
    m_time = {};
}

void ZRDOData::clear(int) {
    reset();
}

void ZRDOData::setDataType(int type) {
    if (!IsKnownType(type)) ThrowXdoMessage(XDO_MSG_UNKNOWN_TYPE, {type});
    // An extended value needs an object, which a bare type cannot give. setValue with kind 0
    // relies on this when it calls m_ext.
    if (type == ZRDO_EXTENDED) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setDataType"});
    reset();
    m_type = type;
}

// Bytes for texts and the storage width for numbers, so an int32_t gives 4 whatever its digits.
// Times and extended values give the length of their text form.
long ZRDOData::getDataLength() const {
    switch (m_type) {
        case ZRDO_NONE:
            return 0;
        case ZRDO_BYTES:
        case ZRDO_STRING:
        case ZRDO_STRING_FORM:
        case ZRDO_WSTRING:
            return static_cast<long>(m_bytes.size());
        case ZRDO_CHAR:
        case ZRDO_UCHAR:
            return 1;
        case ZRDO_SHORT:
        case ZRDO_USHORT:
            return 2;
        case ZRDO_INT:
        case ZRDO_UINT:
        case ZRDO_FLOAT:
            return 4;
        case ZRDO_LONG:
        case ZRDO_ULONG:
        case ZRDO_DOUBLE:
            return 8;
        case ZRDO_DATETIME:
            return 14;
        case ZRDO_DATE:
            return 8;
        case ZRDO_TIME:
            return 6;
        case ZRDO_EXTENDED:
            return m_ext ? static_cast<long>(m_ext->getText().size()) : 0;
        default:
            return 0;
    }
}

// Kind ZRDO_BYTES or a text type stores the bytes as that type, kind 0 converts them to the type
// the value has, and other kinds are refused. Conversions to numbers and times finish before reset
// is called, so a refused text leaves the old value.
void ZRDOData::setValue(const char* data, long length, int kind) {
    if (length < 0 || (!data && length > 0)) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    // A text goes straight into the kept buffer, unless it is this value's own.
    const std::less<const char*> before;
    // std::less orders unrelated pointers, which the plain operator need not do. If data points
    // into m_bytes, say two bytes past its start, reset would clear the source before it is
    // copied; such a call takes the copy further down.
    if ((kind == ZRDO_BYTES || IsTextType(kind)) &&
        (length == 0 || before(data, m_bytes.data()) || !before(data, m_bytes.data() + m_bytes.size()))) {
        reset();
        m_type = kind;
        m_bytes.assign(data != nullptr ? data : "", static_cast<size_t>(length));
        return;
    }
    std::string bytes = length ? std::string(data, static_cast<size_t>(length)) : std::string();
    if (kind == ZRDO_BYTES || IsTextType(kind)) {
        reset();
        m_type = kind;
        m_bytes = std::move(bytes);
        return;
    }
    if (kind != 0) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});

    // A text converted into the value's current type.
    int type = m_type;
    // reset clears the type, hence the saved one. Bytes and texts keep their type, and an untyped
    // value becomes ZRDO_STRING.
    if (type == ZRDO_NONE || type == ZRDO_BYTES || IsTextType(type)) {
        reset();
        m_type = type == ZRDO_NONE ? ZRDO_STRING : type;
        m_bytes = std::move(bytes);
        return;
    }
    if (type == ZRDO_EXTENDED) {
        // Passed on undecoded, as the extended class decodes with its own code set.
        m_ext->setValue(bytes.data(), static_cast<long>(bytes.size()), 0);
        return;
    }
    // Numbers and times are read from the text decoded to ASCII.
    std::string ascii = Convert(bytes.data(), bytes.size(), EncodingOf(m_codeSet), Native());
    if (IsTimeType(type)) {
        struct tm t {};
        if (!ParseTime(ascii, type, t)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {ascii, type});
        reset();
        m_type = type;
        m_time = t;
        return;
    }
    if (type == ZRDO_CHAR || type == ZRDO_UCHAR) {
        // A character type takes the one raw byte in the value's code set, not its decoded form;
        // getValue later converts it from there.
        if (bytes.size() != 1) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {ascii, type});
        reset();
        m_type = type;
        if (type == ZRDO_CHAR) {
            m_int = static_cast<signed char>(bytes[0]);
        } else {
            m_uint = static_cast<unsigned char>(bytes[0]);
        }
        return;
    }
    Number n;
    if (!ParseNumber(ascii, n)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {ascii, type});
    if (type == ZRDO_FLOAT || type == ZRDO_DOUBLE) {
        double d = n.AsDouble();
        // Checked before the cast, which has no defined result for a double beyond the float
        // range.
        if (type == ZRDO_FLOAT && std::fabs(d) > std::numeric_limits<float>::max()) {
            ThrowXdoMessage(XDO_MSG_OUT_OF_RANGE, {ascii, type});
        }
        reset();
        m_type = type;
        m_double = type == ZRDO_FLOAT ? static_cast<float>(d) : d;
        return;
    }
    Number fitted;
    // Point and exponent forms are refused here, even 1e3, although reading a stored text as an
    // integer cuts the fraction. "12.9" cannot be set into an int, yet a text "12.9" reads as 12.
    if (n.isDouble || !FitInteger(n, type, fitted)) ThrowXdoMessage(XDO_MSG_OUT_OF_RANGE, {ascii, type});
    reset();
    m_type = type;
    if (IsSignedType(type)) {
        // Subtracting 1 first lets the lowest number through: 9223372036854775808 becomes
        // 9223372036854775807, is negated, and the final -1 gives INT64_MIN. Its magnitude would
        // not fit an int64_t.
        m_int = fitted.negative ? -static_cast<int64_t>(fitted.magnitude - 1) - 1
                                : static_cast<int64_t>(fitted.magnitude);
    } else {
        m_uint = fitted.magnitude;
    }
}

// Takes the text up to its zero byte as it stands; it is expected in the value's code set.
void ZRDOData::setValue(const char* text) {
    if (!text) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    setValue(text, static_cast<long>(std::strlen(text)), ZRDO_STRING);
}

// Signed numbers live in m_int, unsigned ones in m_uint, and m_type says which one to read. reset
// has to come first, as it sets the type to none; the number overloads below follow the same
// order.
void ZRDOData::setValue(int16_t value) {
    reset();
    m_type = ZRDO_SHORT;
    m_int = value;
}

void ZRDOData::setValue(uint16_t value) {
    reset();
    m_type = ZRDO_USHORT;
    m_uint = value;
}

void ZRDOData::setValue(int32_t value) {
    reset();
    m_type = ZRDO_INT;
    m_int = value;
}

void ZRDOData::setValue(uint32_t value) {
    reset();
    m_type = ZRDO_UINT;
    m_uint = value;
}

void ZRDOData::setValue(int64_t value) {
    reset();
    m_type = ZRDO_LONG;
    m_int = value;
}

void ZRDOData::setValue(uint64_t value) {
    reset();
    m_type = ZRDO_ULONG;
    m_uint = value;
}

void ZRDOData::setValue(double value) {
    // Infinity and NaN are kept out. NaN has no order, and CompareNumbers would report it as equal
    // to other numbers.
    if (!std::isfinite(value)) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    reset();
    m_type = ZRDO_DOUBLE;
    m_double = value;
}

void ZRDOData::setValue(const struct tm& time, int kind) {
    if (!IsTimeType(kind)) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    struct tm t {};
    // Just the fields of the kind are copied, and the others stay zero. A date taken from 23:59 is
    // therefore the same value as one taken from midnight.
    if (kind != ZRDO_TIME) {
        t.tm_year = time.tm_year;
        t.tm_mon = time.tm_mon;
        t.tm_mday = time.tm_mday;
        if (!ValidDate(t)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {TimeText(time, kind), kind});
    }
    if (kind != ZRDO_DATE) {
        t.tm_hour = time.tm_hour;
        t.tm_min = time.tm_min;
        t.tm_sec = time.tm_sec;
        if (!ValidTime(t)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {TimeText(time, kind), kind});
    }
    reset();
    m_type = kind;
    m_time = t;
}

void ZRDOData::setValue(const ZRDOData& other) {
    if (this == &other) return;
    // Built aside and assigned at the end, so a failing conversion or clone leaves this value
    // alone. The receiver's code set and locale stay, while the case mode comes from the other
    // value.
    ZRDOData copy(m_codeSet, m_locale);
    copy.m_type = other.m_type;
    copy.m_caseSensitive = other.m_caseSensitive;
    copy.m_int = other.m_int;
    copy.m_uint = other.m_uint;
    copy.m_double = other.m_double;
    copy.m_time = other.m_time;
    if (IsTextType(other.m_type)) {
        // A stored text has to be in the code set of its value, so it is converted to the
        // receiver's. Bytes carry no code set and are copied as they are.
        copy.m_bytes = Convert(other.m_bytes.data(), other.m_bytes.size(), EncodingOf(other.m_codeSet),
                               EncodingOf(m_codeSet));
    } else {
        copy.m_bytes = other.m_bytes;
    }
    if (other.m_ext) {
        copy.m_ext = other.m_ext->clone();
        copy.m_extOwned = true;
    }
    *this = copy;
}

// With adopt not 0 the value owns the object and deletes it. Otherwise the caller keeps it and
// must keep it alive as long as it is stored here.
void ZRDOData::setValue(ZRDODataExtendedOpaque* value, int adopt) {
    if (!value) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"setValue"});
    // Without this case reset would delete an owned object and the dead pointer would be stored.
    // Ownership once taken is kept, even if adopt is 0 this time.
    if (value == m_ext) {
        m_extOwned = m_extOwned || adopt != 0;
        return;
    }
    reset();
    m_type = ZRDO_EXTENDED;
    m_ext = value;
    m_extOwned = adopt != 0;
}

// ---- reading

namespace {

std::string Access::TextForm(const ZRDOData& v) {
    std::string text;
    v.getValue(text, nullptr);
    return text;
}

}  // namespace

// Null for codeSet means the value's own. Stored texts then come back unchanged; numbers and times
// are printed in the native code set and converted last.
void ZRDOData::getValue(std::string& text, const I18NEncodingContext* codeSet) const {
    const I18NEncodingContext& own = EncodingOf(m_codeSet);
    if (m_type == ZRDO_BYTES) {
        text = m_bytes;
        return;
    }
    if (IsTextType(m_type)) {
        text = codeSet ? Convert(m_bytes.data(), m_bytes.size(), own, *codeSet) : m_bytes;
        return;
    }
    std::string ascii;
    switch (m_type) {
        case ZRDO_NONE:
            break;
        case ZRDO_CHAR:
        case ZRDO_UCHAR: {
            // The character itself, already in the value's code set.
            std::string c(1, static_cast<char>(m_type == ZRDO_CHAR ? m_int : static_cast<int64_t>(m_uint)));
            text = codeSet ? Convert(c.data(), c.size(), own, *codeSet) : c;
            return;
        }
        case ZRDO_SHORT:
        case ZRDO_INT:
        case ZRDO_LONG:
            ascii = std::to_string(m_int);
            break;
        case ZRDO_USHORT:
        case ZRDO_UINT:
        case ZRDO_ULONG:
            ascii = std::to_string(m_uint);
            break;
        case ZRDO_FLOAT:
        case ZRDO_DOUBLE: {
            char buf[400];
            // A float is printed as float to get its shortest digits: 0.1f gives 0.1, while the
            // same number as a double would give 0.10000000149011612.
            auto r = m_type == ZRDO_FLOAT
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(m_double),
                                         std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, m_double, std::chars_format::fixed);
            if (r.ec != std::errc()) ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {m_type, ZRDO_STRING});
            ascii.assign(buf, r.ptr);
            break;
        }
        case ZRDO_DATETIME:
        case ZRDO_DATE:
        case ZRDO_TIME:
            ascii = TimeText(m_time, m_type);
            break;
        case ZRDO_EXTENDED:
            ascii = m_ext ? m_ext->getText() : std::string();
            break;
        default:
            ThrowXdoMessage(XDO_MSG_UNKNOWN_TYPE, {m_type});
    }
    // In a value of code set 37 the int 42 thus reads as the bytes F4 F2.
    text = Convert(ascii.data(), ascii.size(), Native(), codeSet ? *codeSet : own);
}

// Returns a new[] array that the caller has to free with delete[]. Mode 1 ignores codeSet and
// gives the value's own form, modes 0 and 2 convert. The outputs are cleared first, so after an
// exception they are null and 0.
void ZRDOData::getValue(char*& text, long& length, const I18NEncodingContext* codeSet, int mode) const {
    text = nullptr;
    length = 0;
    std::string s;
    if (mode == 1) {
        if (m_type == ZRDO_BYTES || IsTextType(m_type)) {
            s = m_bytes;
        } else {
            getValue(s, nullptr);
        }
    } else if (mode == 0 || mode == 2) {
        getValue(s, codeSet);
    } else {
        ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"getValue"});
    }
    // One byte is added for the closing zero, which length does not count. An empty text thus
    // gives a valid array, not null.
    char* out = new char[s.size() + 1];
    if (!s.empty()) std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    text = out;
    length = static_cast<long>(s.size());
}

namespace {

// Takes the number in the form its stored type allows, then brings it to the target type. compare
// passes fit as false to keep numbers beyond the target's range.
Number Access::NumberOf(const ZRDOData& v, int targetType, bool fit) {
    int type = v.getDataType();
    Number n;
    if (type == ZRDO_CHAR || type == ZRDO_SHORT || type == ZRDO_INT || type == ZRDO_LONG) {
        int64_t i = 0;
        v.getValue(i);
        n = Number::Signed(i);
    } else if (IsUnsignedType(type)) {
        uint64_t u = 0;
        // This overload reads m_uint directly for unsigned types, so the call does not come back
        // here.
        v.getValue(u);
        n = Number::Unsigned(u);
    } else if (type == ZRDO_FLOAT || type == ZRDO_DOUBLE) {
        double d = 0;
        v.getValue(d);
        n = Number::Double(d);
    } else if ((targetType == ZRDO_CHAR || targetType == ZRDO_UCHAR) && IsTextType(type)) {
        // A one-character text as a character type: its code.
        std::string text = TextForm(v);
        // Under a character type the text "7" means the code of that character, 0x37 in ASCII, and
        // not the number 7.
        if (text.size() != 1) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {text, targetType});
        n = targetType == ZRDO_CHAR ? Number::Signed(static_cast<signed char>(text[0]))
                                    : Number::Unsigned(static_cast<unsigned char>(text[0]));
    } else if (type == ZRDO_BYTES || IsTextType(type) || type == ZRDO_EXTENDED) {
        std::string ascii;
        // ParseNumber expects ASCII digits. getValue leaves ZRDO_BYTES unconverted, so such bytes
        // have to hold them already.
        v.getValue(ascii, UTIK::I18NEncoding::GetNativeContext());
        if (!ParseNumber(ascii, n)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {ascii, targetType});
    } else {
        ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {type, targetType});
    }
    if (targetType == ZRDO_FLOAT || targetType == ZRDO_DOUBLE) return Number::Double(n.AsDouble());
    // Still a whole number, as an integer type was asked for: "12.9" counts as 12, but
    // "5000000000" stays 5000000000 even in an int32_t compare.
    if (!fit) return n.isDouble ? Number::Double(std::trunc(n.d)) : n;
    Number fitted;
    if (!FitInteger(n, targetType, fitted)) ThrowXdoMessage(XDO_MSG_OUT_OF_RANGE, {n.Text(), targetType});
    return fitted;
}

// Texts and extended values are parsed as the kind asks, so six digits pass for ZRDO_TIME alone.
// Numbers are refused even if their digits would form a date.
struct tm Access::TimeOf(const ZRDOData& v, int kind) {
    int type = v.getDataType();
    struct tm t {};
    if (IsTimeType(type)) {
        v.getValue(t);
        return t;
    }
    if (type == ZRDO_BYTES || IsTextType(type) || type == ZRDO_EXTENDED) {
        std::string ascii;
        v.getValue(ascii, UTIK::I18NEncoding::GetNativeContext());
        if (!ParseTime(ascii, kind, t)) ThrowXdoMessage(XDO_MSG_TEXT_NOT_CONVERTIBLE, {ascii, kind});
        return t;
    }
    ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {type, kind});
}

// T has to match targetType, because NumberOf checks the range for targetType and the casts here
// rely on it.
template <class T>
T IntegerOf(const ZRDOData& v, int targetType) {
    Number n;
    int type = v.getDataType();
    // Read the stored integer directly to avoid recursion through NumberOf.
    if (type == ZRDO_NONE) ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {type, targetType});
    n = Access::NumberOf(v, targetType);
    // The detour over magnitude - 1 keeps the lowest number from overflowing, as in setValue:
    // 32768 gives -32767 - 1.
    if (n.negative) return static_cast<T>(-static_cast<int64_t>(n.magnitude - 1) - 1);
    return static_cast<T>(n.magnitude);
}

}  // namespace

void ZRDOData::getConvertedValue(int64_t& value) const {
    value = IntegerOf<int64_t>(*this, ZRDO_LONG);
}

void ZRDOData::getValue(uint64_t& value) const {
    // Needed to end the recursion, since NumberOf reads unsigned values through this method.
    if (IsUnsignedType(m_type)) {
        value = m_uint;
        return;
    }
    value = IntegerOf<uint64_t>(*this, ZRDO_ULONG);
}

void ZRDOData::getValue(int16_t& value) const {
    value = IntegerOf<int16_t>(*this, ZRDO_SHORT);
}
void ZRDOData::getValue(uint16_t& value) const {
    value = IntegerOf<uint16_t>(*this, ZRDO_USHORT);
}
void ZRDOData::getValue(int32_t& value) const {
    value = IntegerOf<int32_t>(*this, ZRDO_INT);
}
void ZRDOData::getValue(uint32_t& value) const {
    value = IntegerOf<uint32_t>(*this, ZRDO_UINT);
}

void ZRDOData::getValue(double& value) const {
    // NumberOf reads floats and doubles through here, so the stored number has to be returned
    // without calling it.
    if (m_type == ZRDO_FLOAT || m_type == ZRDO_DOUBLE) {
        value = m_double;
        return;
    }
    if (m_type == ZRDO_NONE) ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {m_type, ZRDO_DOUBLE});
    value = Access::NumberOf(*this, ZRDO_DOUBLE).AsDouble();
}

void ZRDOData::getValue(struct tm& time) const {
    if (IsTimeType(m_type)) {
        time = m_time;
        return;
    }
    if (m_type == ZRDO_NONE) ThrowXdoMessage(XDO_MSG_TYPE_NOT_CONVERTIBLE, {m_type, ZRDO_DATETIME});
    // A text by its length: 14 date and time, 8 date, 6 time.
    std::string ascii;
    getValue(ascii, I18NEncoding::GetNativeContext());
    std::string s = ZRTrimBlanks(ascii);
    // Lengths other than 6 and 8 are tried as date and time, where ParseTime accepts just 14 of
    // them. The trimmed copy serves to count; TimeOf reads the value again.
    int kind = s.size() == 8 ? ZRDO_DATE : (s.size() == 6 ? ZRDO_TIME : ZRDO_DATETIME);
    time = Access::TimeOf(*this, kind);
}

void ZRDOData::setLocale(const I18NLocaleContext* locale) {
    m_locale = locale;
}

void ZRDOData::setCodeSet(const I18NEncodingContext* codeSet) {
    m_codeSet = codeSet;
}

const I18NLocaleContext* ZRDOData::getLocale() const {
    return m_locale ? m_locale : I18NLocale::GetDefaultContext();
}

// Still null if the process has no default, which getTextCompareForm checks for.
const I18NEncodingContext* ZRDOData::getCodeSet() const {
    return m_codeSet ? m_codeSet : I18NEncoding::GetDefaultContext();
}

// Lends the pointer, which is valid until the value changes or the owner deletes the object.
// Returns 1 with an object, and 0 with out set to null.
int ZRDOData::getExtendedValue(ZRDODataExtendedOpaque*& out, int mode) const {
    out = nullptr;
    if (mode != 2) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"getExtendedValue"});
    if (m_type != ZRDO_EXTENDED || !m_ext) return 0;
    out = m_ext;
    return 1;
}

// ---- compare

namespace {

// Untyped values and extended objects without content are empty. A text of length 0 is not: it
// compares as a text and fails as a number.
bool IsEmpty(const ZRDOData& v) {
    if (v.getDataType() == ZRDO_NONE) return true;
    if (v.getDataType() == ZRDO_EXTENDED) {
        ZRDODataExtendedOpaque* ext = nullptr;
        return !v.getExtendedValue(ext, 2) || !ext->hasValue();
    }
    return false;
}

// An empty value is below every other value.
bool CompareEmpty(const ZRDOData& a, const ZRDOData& b, int& result) {
    bool ea = IsEmpty(a), eb = IsEmpty(b);
    if (!ea && !eb) return false;
    // Two empty values are equal. As this runs before the conversions, an empty side does not fail
    // in NumberOf or TimeOf.
    result = ea == eb ? 0 : (ea ? -1 : 1);
    return true;
}

// The value as an extended value of the template's class: its own when it has one, else a new one
// set from its (filtered) text.
const ZRDODataExtendedOpaque* AsExtended(const ZRDOData& v, const ZRDODataExtendedOpaque& tmpl,
                                         const ZRDODataFilter* filter,
                                         std::unique_ptr<ZRDODataExtendedOpaque>& holder) {
    ZRDODataExtendedOpaque* own = nullptr;
    // An equal type name is taken as the same class, so the object can go straight into the
    // template class's compare. The filter works on texts and is not applied here.
    if (v.getExtendedValue(own, 2) && std::strcmp(own->getTypeName(), tmpl.getTypeName()) == 0) return own;
    std::string text = ApplyFilter(filter, Access::TextForm(v), *v.getCodeSet(), v.getLocale());
    holder.reset(tmpl.createEmpty());
    if (!holder) ThrowXdoMessage(XDO_MSG_BAD_ARGUMENT, {"compare"});
    // Code set and locale go in before the text, because setValue may decode with them.
    holder->setCodeSet(v.getCodeSet());
    holder->setLocale(v.getLocale());
    holder->setValue(text.data(), static_cast<long>(text.size()), 0);
    return holder.get();
}

}  // namespace

int ZRDOData::compare(const ZRDOData& other, const ZRDODataExtendedOpaque* extendedTemplate,
                      const ZRDODataFilter* filter, int flags) const {
    if (!extendedTemplate) return compare(other, filter, flags);
    int result = 0;
    if (CompareEmpty(*this, other, result)) return result;
    // The holders own the converted objects and have to live until the compare below is done.
    std::unique_ptr<ZRDODataExtendedOpaque> h1, h2;
    const ZRDODataExtendedOpaque* a = AsExtended(*this, *extendedTemplate, filter, h1);
    const ZRDODataExtendedOpaque* b = AsExtended(other, *extendedTemplate, filter, h2);
    return Sign(a->compare(*b));
}

int ZRDOData::compare(const ZRDOData& other, const ZRDODataFilter* filter, int flags) const {
    return compare(other, ZRDO_NONE, filter, flags);
}

int ZRDOData::compare(const ZRDOData& other, int type, const ZRDODataFilter* filter, int flags) const {
    // The left value's type is the default, so swapping the sides can change how they are
    // compared. If the left value is untyped, the type stays none and the empty check below gives
    // the result.
    if (type == ZRDO_NONE) type = m_type;
    if (!IsKnownType(type)) ThrowXdoMessage(XDO_MSG_UNKNOWN_TYPE, {type});
    int result = 0;
    if (CompareEmpty(*this, other, result)) return result;

    if (type == ZRDO_EXTENDED) {
        // Either side can serve as the template. As it is not null, the overload called below does
        // not come back to this method.
        const ZRDODataExtendedOpaque* tmpl = m_ext ? m_ext : other.m_ext;
        if (!tmpl) ThrowXdoMessage(XDO_MSG_NOT_COMPARABLE, {m_type, other.m_type});
        return compare(other, tmpl, filter, flags);
    }
    if (type == ZRDO_BYTES || IsTextType(type)) {
        // Stored texts are compared in place unless a filter changes them.
        auto textOf = [filter](const ZRDOData& v, std::string& buffer) -> const std::string& {
            if (v.m_type == ZRDO_BYTES || IsTextType(v.m_type)) {
                if (!filter) return v.m_bytes;
                buffer = ApplyFilter(filter, v.m_bytes, *v.getCodeSet(), v.getLocale());
            } else {
                buffer = ApplyFilter(filter, Access::TextForm(v), *v.getCodeSet(), v.getLocale());
            }
            return buffer;
        };
        // Declared outside the lambda, as the returned references may point into these buffers
        // until the compare ends.
        std::string bufferA, bufferB;
        const std::string& a = textOf(*this, bufferA);
        const std::string& b = textOf(other, bufferB);
        if (type == ZRDO_BYTES) return CompareBytes(a, b);
        // Case mode and locale come from the left value alone, while each side brings its own code
        // set.
        return CompareTexts(a, *getCodeSet(), b, *other.getCodeSet(), m_caseSensitive, getLocale());
    }
    if (IsTimeType(type)) {
        // Fields that a stored time lacks are zero, so a date counts as midnight when compared as
        // date and time.
        return CompareTimes(Access::TimeOf(*this, type), Access::TimeOf(other, type), type);
    }
    // Numbers.
    // By value: a number outside the type's range still compares, it does not fail the compare.
    return CompareNumbers(Access::NumberOf(*this, type, false), Access::NumberOf(other, type, false));
}

namespace {

// Whether a compare reads a text of `own` as its bytes stand in the native code set: code sets that
// agree on 7-bit bytes give a 7-bit text unchanged, which spares the copy.
bool TextReadsAsIs(std::string_view bytes, const I18NEncodingContext& own, const I18NEncodingContext& native) {
    return (ByteOrdered(own) && ByteOrdered(native) && IsAsciiOnly(bytes)) || SameEncoding(own, native);
}

}  // namespace

// The empty text passed here counts as 7-bit, so the answer depends on the two code sets alone and
// holds for other 7-bit texts in codeSet.
bool ReadsAsciiTextAsIs(const I18NEncodingContext* codeSet) {
    try {
        return TextReadsAsIs(std::string_view(), EncodingOf(codeSet), Native());
    } catch (...) {
        // The value's own reading meets the same failure and reports it.
        return false;
    }
}

// Reads the text once into a number that can replace it in integer compares. Returns false for
// values that are not text and for texts without a usable number; out is written just on success.
bool ZRDOData::getCompareNumber(ZRDOData& out) const {
    if (m_type != ZRDO_BYTES && !IsTextType(m_type)) return false;
    Number n;
    // The compare reads the text decoded to the native code set.
    const I18NEncodingContext& own = EncodingOf(m_codeSet);
    const I18NEncodingContext& native = Native();
    // Reading in place spares a converted string per call. Bytes are taken as they stand, as
    // getValue does.
    const bool asIs = m_type == ZRDO_BYTES || TextReadsAsIs(m_bytes, own, native);
    if (asIs ? !ParseNumber(m_bytes, n)
             : !ParseNumber(Convert(m_bytes.data(), m_bytes.size(), own, native), n))
        return false;
    if (n.isDouble) {
        // NumberOf cuts the fraction in an integer compare, so it is cut here too: "12.9" is
        // stored as 12.0. Under a double compare text and number would differ.
        out.setValue(std::trunc(n.d));
    } else if (!n.negative && n.magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        // From 9223372036854775808 up, just the unsigned type can hold the number.
        out.setValue(n.magnitude);
    } else if (n.negative && n.magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        // A negative below INT64_MIN, such as -18446744073709551615, fits neither 64-bit type, so
        // the caller has to compare the text itself.
        return false;
    } else {
        out.setValue(n.negative ? -static_cast<int64_t>(n.magnitude - 1) - 1
                                : static_cast<int64_t>(n.magnitude));
    }
    return true;
}

// Collects what a byte compare of two texts needs to know, so that a text need not be examined
// again for each compare. The form points into m_bytes and is valid until the value changes or
// ends.
bool ZRDOData::getTextCompareForm(TextCompareForm& form) const {
    // Cleared first, so a refused value leaves no pointer or code set from an earlier use.
    form = TextCompareForm();
    if (m_type != ZRDO_BYTES && !IsTextType(m_type)) return false;
    const I18NEncodingContext* codeSet = getCodeSet();
    if (!codeSet) return false;
    form.data = m_bytes.data();
    form.size = m_bytes.size();
    form.codeSet = codeSet;
    form.text = IsTextType(m_type);
    form.byteOrdered = ByteOrdered(*codeSet);
    form.ascii = IsAsciiOnly(m_bytes);
    form.caseSensitive = m_caseSensitive;
    form.asciiFold = !m_caseSensitive && AsciiFoldsAsLocale(getLocale());
    // True if code set and locale are the value's own. If either is null, the form was made with a
    // process default.
    form.lasting = m_codeSet && m_locale;
    return true;
}

// Offers the test that compare uses, so that callers agree with it on when two code sets are one.
bool ZRDOData::sameCodeSet(const I18NEncodingContext& a, const I18NEncodingContext& b) {
    return SameEncoding(a, b);
}

}  // namespace XDO
}  // namespace QORV
