// Date/time types 27..30: patterns over a base type, the pattern cache and the decorator registry.
#include "zrfcustomdatetimedecorator.h"

#include <pvx26tools/zrdateparts.h>
#include <utik21/win32rwlock.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "zrcommon/zrcalendar.h"
#include "zrdump.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "zrfcustomdatetimedecorator";

// Values and canonical texts are read from at most this many bytes.
constexpr unsigned long kMaxValueBytes = 120;
// The length of YYYYMNDDHHMMSS: four places for the year and two for each of the five other parts,
// 4 + 5 * 2 = 14. Conversions compare the formatted length with it to see that a value really came
// out in canonical form.
constexpr int kCanonicalLength = 14;
// Longer patterns could never be written into an output value anyway.
constexpr size_t kMaxPatternLength = 1024;

// Kept in upper case because MonthFromName raises its input before comparing; the index plus one
// is the month number. These names serve reading, while FormatValue takes its month names from
// ZRMonth.
const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

using ReadGuard = QORV::UTIK::ReadLockGuard;
using WriteGuard = QORV::UTIK::WriteLockGuard;

// Set when the process-wide objects below have been destroyed at exit, so that a late caller (a
// Formatter destroyed by another library's exit code) finds them gone instead of touching them.
constinit bool s_patternsGone = false;
constinit bool s_registryGone = false;
// Raised by every clear of the registry: a decorator found under the same count is still alive.
constinit std::atomic<unsigned> s_registryClears{0};

// Patterns by (database scope, key); lives until the process ends.
struct PatternCache {
    // Guards the map: readers copy a pattern out under it and StorePattern swaps a new one in
    // under it, so no reference into the map may outlive the guard.
    QORV::UTIK::Win32RWLock lock;
    std::map<std::pair<int, int>, std::string> patterns;
    // The flag is a plain constant-initialised bool with no destructor, so it can still be read
    // after the cache is gone. ReadPattern and StorePattern test it before they call Patterns().
    ~PatternCache() { s_patternsGone = true; }
};

PatternCache& Patterns() {
    static PatternCache cache;
    return cache;
}

// Decorators in creation order; deletes those it still holds at process exit. A clear empties the
// list but keeps the decorators aside until then: field definitions cached for the process and other
// threads may still hold them. One set aside is taken back when the same type is asked for again
// with the same pattern, so clearing again and again does not grow it.
struct DecoratorRegistry {
    // Guards both vectors. The decorator's constructor takes it for writing to enter itself, so no
    // code may construct a decorator while holding it.
    QORV::UTIK::Win32RWLock lock;
    std::vector<ZRFCustomDateTimeDecorator*> list;
    std::vector<ZRFCustomDateTimeDecorator*> cleared;
    // The flag goes up after the deletes. The constructor, GetDecoratedDataType,
    // ClearDateTimeDecorators and CanonicalDecorator each test it before they go near the registry
    // or a pointer taken from it.
    ~DecoratorRegistry() {
        for (ZRFCustomDateTimeDecorator* d : list) delete d;
        for (ZRFCustomDateTimeDecorator* d : cleared) delete d;
        list.clear();
        cleared.clear();
        s_registryGone = true;
    }
};

DecoratorRegistry& Registry() {
    static DecoratorRegistry registry;
    return registry;
}

// The cache key of a type: fixed for the default types, the attribute id for the custom one.
int KeyFor(int typeId, int attributeId) {
    switch (typeId) {
        case ZRF_DT_DEFAULT_DATETIME:
            return -1;
        case ZRF_DT_DEFAULT_TIME:
            return -2;
        case ZRF_DT_DEFAULT_DATE:
            return -3;
        default:
            return attributeId;
    }
}

// Keys below -3 belong to no type.
bool ValidKey(int key) {
    return key >= -3;
}

// Repository keys by the scope number standing for them; scope 0 is "no database".
struct ScopeTable {
    std::mutex lock;
    std::map<std::string, int> scopes;
};

ScopeTable& Scopes() {
    static ScopeTable table;
    return table;
}

const char* NameFor(int typeId) {
    switch (typeId) {
        case ZRF_DT_DEFAULT_DATETIME:
            return "Default_DateTime";
        case ZRF_DT_DEFAULT_TIME:
            return "Default_Time";
        case ZRF_DT_DEFAULT_DATE:
            return "Default_Date";
        case ZRF_DT_CUSTOM_DATETIME:
            return "Custom_DateTime";
        default:
            return "";
    }
}

const char* DefaultPatternFor(int typeId) {
    switch (typeId) {
        case ZRF_DT_DEFAULT_DATETIME:
            return "YYYYMNDDHHMMSS";
        case ZRF_DT_DEFAULT_TIME:
            return "HHMMSS";
        case ZRF_DT_DEFAULT_DATE:
            return "YYYYMNDD";
        default:
            return nullptr;
    }
}

// Copies the cached pattern of a key; false when none is cached.
bool ReadPattern(int scope, int key, std::string& pattern) {
    if (!ValidKey(key) || s_patternsGone) return false;
    PatternCache& cache = Patterns();
    ReadGuard guard(cache.lock);
    const auto found = cache.patterns.find({scope, key});
    if (found == cache.patterns.end()) return false;
    // Copied while the lock is held, since StorePattern may swap the stored string as soon as it
    // is released.
    pattern = found->second;
    return true;
}

// Replaces the pattern of the key, or adds it. Returns false for a null text, a key below -3,
// exhausted memory or a cache already destroyed. Decorators already built are not touched: they
// keep the pattern they were constructed from.
bool StorePattern(int scope, int key, const char* text) {
    if (!ValidKey(key) || text == nullptr || s_patternsGone) return false;
    try {
        // Copied before the lock is taken to keep that allocation out of the locked part. After
        // the swap this string holds the replaced text, and because the guard is destroyed first,
        // that text is freed outside the lock as well.
        std::string copy(text);
        PatternCache& cache = Patterns();
        WriteGuard guard(cache.lock);
        cache.patterns[{scope, key}].swap(copy);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The pattern a decorator of the type is built from: the cached one, else the type's default
// (cached from then on); false when there is none.
bool SourcePattern(int typeId, int attributeKey, int scope, std::string& pattern) {
    // A custom type has no default, so it yields a pattern only if SetDateTimePattern stored one
    // for the same attribute id and scope. When this returns false, pattern is left as the caller
    // passed it.
    const int key = KeyFor(typeId, attributeKey);
    if (ReadPattern(scope, key, pattern)) return true;
    const char* fallback = DefaultPatternFor(typeId);
    if (fallback == nullptr) return false;
    StorePattern(scope, key, fallback);
    pattern = fallback;
    return true;
}

// A blank or ASCII punctuation. Testing for values below 0x80 first keeps the answer for higher
// bytes independent of the locale; such bytes are refused in patterns. Letters and digits are not
// separators, so a digit in a pattern is refused too.
bool IsSeparator(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || (u < 0x80 && std::ispunct(u));
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

// Reads at most width characters the way atoi does: leading white space skipped, an optional sign,
// then the digits up to the first other character (a NUL included).
int ReadNumber(const char* text, int width) {
    int i = 0;
    while (i < width && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < width && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    for (; i < width && IsDigitChar(text[i]); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Writes value as "%0*d" would, at most capacity - length characters kept; the new length.
int PutNumber(char* buffer, int length, int capacity, int value, int digits) {
    char reversed[16];
    int count = 0;
    // Widened before negating, because the smallest int has no positive counterpart in int.
    long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int sign = value < 0 ? 1 : 0;
    auto put = [&](char c) {
        if (length < capacity) buffer[length] = c;
        ++length;
    };
    if (sign) put('-');
    for (int pad = sign + count; pad < digits; ++pad) put('0');
    while (count > 0) put(reversed[--count]);
    return length;
}

// 1..12 for a three-letter month name in any case, else 0.
int MonthFromName(const char* text) {
    char upper[4];
    for (int i = 0; i < 3; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    upper[3] = '\0';
    for (int m = 0; m < 12; ++m)
        if (std::strcmp(upper, kMonthNames[m]) == 0) return m + 1;
    return 0;
}

int MonthLength(int month, int year) {
    // The argument order turns round here: callers in this code pass the month first,
    // ZRDaysInMonth takes the year first.
    return ZRDaysInMonth(year, month);
}

ZRFDataType* AsciiStringType() {
    ZRFDataType* type = nullptr;
    return GetBaseDataType(ZRF_DT_ASCII_STRING, &type) ? type : nullptr;
}

// The "Default_DateTime" decorator over Ascii_String, whose pattern is the canonical form. Each
// thread keeps the one it found until the registry is cleared, so a conversion takes no lock.
ZRFCustomDateTimeDecorator* CanonicalDecorator() {
    thread_local ZRFCustomDateTimeDecorator* kept = nullptr;
    thread_local unsigned keptAt = 0;
    // Read before the look-up, not after it. If a clear happens in between, the decorator is
    // remembered under the older count, and the next call sees the difference and looks it up
    // again.
    const unsigned clears = s_registryClears.load();
    if (kept != nullptr && keptAt == clears && !s_registryGone) return kept;
    ZRFDataType* type = nullptr;
    if (!GetDataTypeNoFlag(ZRF_DT_DEFAULT_DATETIME, &type, ZRF_DT_ASCII_STRING, -1) || type == nullptr)
        return nullptr;
    // If this gives null, nothing counts as kept and the next call repeats the look-up; callers
    // treat null as a failed conversion.
    kept = type->AsCustomDateTime();
    keptAt = clears;
    return kept;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and registry

ZRFCustomDateTimeDecorator::ZRFCustomDateTimeDecorator(int typeId, ZRFDataType* base, int attributeKey,
                                                       int scope)
    : ZRFDataTypeDecorator(typeId, NameFor(typeId), base, attributeKey), m_scope(scope) {
    // -1 means that the token does not occur in the pattern. ParsePattern relies on this start
    // state, because it refuses a second occurrence by finding a position that is already set.
    for (int& p : m_positions) p = -1;
    std::string pattern;
    const bool found = SourcePattern(typeId, attributeKey, scope, pattern);
    // The text as found, kept even if it does not parse or is empty. GetDecoratedDataType compares
    // it when it looks for a decorator set aside by a clear, so one with an unusable pattern is
    // found again as well.
    m_source = pattern;
    if (found && ParsePattern(pattern.c_str())) {
        m_pattern = pattern.c_str();
    } else {
        // ParsePattern may have set some positions before it met the bad letter, so they are reset
        // together with the pattern. An empty pattern marks the decorator as unusable: validation
        // and conversion through it then return 0.
        m_pattern.clear();
        for (int& p : m_positions) p = -1;
    }
    // Must follow the parsing, since the steps are derived from the final pattern and positions.
    CompileSteps();
    if (s_registryGone) return;  // process exit: nobody will look it up again
    DecoratorRegistry& registry = Registry();
    WriteGuard guard(registry.lock);
    // From here the registry owns the decorator and deletes it at process exit, so whoever
    // receives the pointer must not delete it.
    registry.list.push_back(this);
}

ZRFCustomDateTimeDecorator::~ZRFCustomDateTimeDecorator() {}

// Gives a repository key its number, handing out the next one on first sight. Entries are never
// removed, so size + 1 cannot repeat a number: the first key gets 1, the second 2, and each keeps
// its number until the process ends. An empty key gives 0.
int DateTimeScope(const std::string& repositoryKey) {
    if (repositoryKey.empty()) return 0;
    ScopeTable& table = Scopes();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.scopes.find(repositoryKey);
    if (found != table.scopes.end()) return found->second;
    const int scope = static_cast<int>(table.scopes.size()) + 1;
    table.scopes.emplace(repositoryKey, scope);
    return scope;
}

// Finds or builds a decorator in three stages: the current list under a read lock, then those set
// aside by a clear under a write lock, then a new one. The first stage does not compare patterns,
// so a pattern changed by SetDateTimePattern shows only after ClearDateTimeDecorators. On failure
// the result is 0 and, unless out itself is null, a null pointer there.
int GetDecoratedDataType(int id, int baseId, ZRFDataType** out, int attributeId, int scope) {
    if (out == nullptr) return 0;
    if (id < ZRF_DT_DEFAULT_DATETIME || id > ZRF_DT_CUSTOM_DATETIME) {
        *out = nullptr;
        ZR_ENGINE_REPORT(1064, "zrfdatatypes", static_cast<int32_t>(id));
        return 0;
    }
    if (s_registryGone) {
        *out = nullptr;
        return 0;
    }
    DecoratorRegistry& registry = Registry();
    {
        ReadGuard guard(registry.lock);
        for (ZRFCustomDateTimeDecorator* d : registry.list) {
            if (d->GetBaseId() == baseId && d->GetAttributeId() == attributeId && d->GetScope() == scope) {
                *out = d;
                return 1;
            }
        }
    }
    // The base is looked up between the two locked parts, with the registry lock released.
    ZRFDataType* base = nullptr;
    if (!GetDataTypeChecked(baseId, &base, 0) || base == nullptr) {
        *out = nullptr;
        return 0;
    }
    // One set aside by a clear, built from the same pattern, is the same as a new one would be.
    std::string pattern;
    // The result is not needed: without a pattern the string stays empty and matches a decorator
    // whose source was empty too.
    SourcePattern(id, attributeId, scope, pattern);
    {
        WriteGuard guard(registry.lock);
        for (auto it = registry.cleared.begin(); it != registry.cleared.end(); ++it) {
            ZRFCustomDateTimeDecorator* d = *it;
            if (d->GetId() == id && d->GetBaseId() == baseId && d->GetAttributeId() == attributeId &&
                d->GetScope() == scope && d->GetSourcePattern() == pattern) {
                // Moved, not copied, from one vector to the other. Being in both would make the
                // registry delete it twice at exit.
                registry.cleared.erase(it);
                registry.list.push_back(d);
                *out = d;
                return 1;
            }
        }
    }
    // Built after the guard's scope has ended, because the constructor takes the same lock to
    // enter the decorator in the list.
    ZRFCustomDateTimeDecorator* made =
        new (std::nothrow) ZRFCustomDateTimeDecorator(id, base, attributeId, scope);
    *out = made;
    return made != nullptr ? 1 : 0;
}

// Needed after a pattern change, so that the next request builds or takes back a decorator for the
// new pattern. Pointers handed out earlier stay valid but go on using their old pattern.
void ClearDateTimeDecorators() {
    if (s_registryGone) return;
    DecoratorRegistry& registry = Registry();
    WriteGuard guard(registry.lock);
    // Raised under the write lock, together with emptying the list. Threads that kept a canonical
    // decorator see the new count on their next conversion and look it up again.
    s_registryClears.fetch_add(1);
    registry.cleared.insert(registry.cleared.end(), registry.list.begin(), registry.list.end());
    registry.list.clear();
}

// A caller that keeps a decorator can remember this count with it and ask for the decorator again
// once the count has changed.
unsigned GetDateTimeDecoratorGeneration() {
    return s_registryClears.load();
}

// Reports what is cached and does not fall back to a default, so even a default type gives false
// until a pattern was stored or a decorator built for it in that scope. A null pattern just asks
// whether there is one; on false the caller's string is unchanged.
bool GetDateTimePattern(int typeId, int attributeId, std::string* pattern, int scope) {
    std::string copy;
    if (!ReadPattern(scope, KeyFor(typeId, attributeId), copy)) return false;
    if (pattern != nullptr) pattern->swap(copy);
    return true;
}

// Stores a copy but returns the caller's own pointer as the sign of success, null on failure. The
// text is not parsed here; a bad pattern shows when a decorator is built from it and stays
// unusable.
const char* SetDateTimePattern(int typeId, int attributeId, const char* text, int scope) {
    return StorePattern(scope, KeyFor(typeId, attributeId), text) ? text : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Patterns

int ZRFCustomDateTimeDecorator::ParsePattern(const char* pattern) {
    const size_t n = std::strlen(pattern);
    if (n < 2 || n > kMaxPatternLength) return 0;
    int* pos = m_positions;
    bool monthSeen = false;
    size_t i = 0;
    while (i < n) {
        const char c = pattern[i];
        if (IsSeparator(c)) {
            ++i;
            continue;
        }
        if (c < 'A' || c > 'Y') return 0;
        const char next = i + 1 < n ? pattern[i + 1] : '\0';
        const int at = static_cast<int>(i);
        switch (c) {
            case 'A':
            case 'P':
                // AM and PM in a pattern mean the same, a place for either marker, so one excludes
                // the other.
                if (pos[ZRF_TOK_AM] >= 0 || pos[ZRF_TOK_PM] >= 0 || next != 'M') return 0;
                pos[c == 'A' ? ZRF_TOK_AM : ZRF_TOK_PM] = at;
                i += 2;
                break;
            case 'D':
                // Day of month and day of year exclude each other, whichever comes first.
                if (pos[ZRF_TOK_DD] >= 0 || pos[ZRF_TOK_JJJ] >= 0 || next != 'D') return 0;
                pos[ZRF_TOK_DD] = at;
                i += 2;
                break;
            case 'H':
                if (pos[ZRF_TOK_HH] >= 0 || next != 'H') return 0;
                pos[ZRF_TOK_HH] = at;
                i += 2;
                break;
            case 'J':
                // The third letter is not examined, but it must be there.
                if (pos[ZRF_TOK_DD] >= 0 || pos[ZRF_TOK_JJJ] >= 0 || next != 'J' || i + 2 >= n) return 0;
                pos[ZRF_TOK_JJJ] = at;
                i += 3;
                break;
            case 'M': {
                // M starts three tokens: MN is the month as a number, MON the month by name and MM
                // the minutes. Once a month has been seen, a further M can only be minutes, so one
                // pattern cannot hold both MN and MON.
                const char after = i + 2 < n ? pattern[i + 2] : '\0';
                if (!monthSeen && next == 'N') {
                    pos[ZRF_TOK_MN] = at;
                    monthSeen = true;
                    i += 2;
                } else if (!monthSeen && next != 'N' && after == 'N') {
                    pos[ZRF_TOK_MON] = at;
                    monthSeen = true;
                    i += 3;
                } else {
                    if (pos[ZRF_TOK_MM] >= 0 || next != 'M') return 0;
                    pos[ZRF_TOK_MM] = at;
                    i += 2;
                }
                break;
            }
            case 'S':
                if (pos[ZRF_TOK_SS] >= 0 || next != 'S') return 0;
                pos[ZRF_TOK_SS] = at;
                i += 2;
                break;
            case 'Y': {
                if (pos[ZRF_TOK_YY] >= 0 || pos[ZRF_TOK_YYYY] >= 0) return 0;
                // Counts at most four, so a fifth Y starts a new round and is refused there
                // because YYYY is already set.
                size_t run = 0;
                while (run < 4 && i + run < n && pattern[i + run] == 'Y') ++run;
                if (run == 2)
                    pos[ZRF_TOK_YY] = at;
                else if (run == 4)
                    pos[ZRF_TOK_YYYY] = at;
                else if (i + run < n)
                    return 0;
                i += run;
                break;
            }
            default:
                return 0;
        }
    }
    return 1;
}

int ZRFCustomDateTimeDecorator::CheckValue(const char* text, unsigned long length, int cutoff,
                                           int century) const {
    const size_t n = m_pattern.length();
    // Value and pattern must have the same length, since each token is exactly as wide in the
    // value as in the pattern. That lets one index run through both, and an empty value never
    // passes.
    if (text == nullptr || n == 0 || length != n) return 0;
    const char* p = m_pattern.c_str();
    bool checked = false;
    size_t i = 0;
    while (i < n) {
        const char c = p[i];
        if (IsSeparator(c)) {
            // Separators must match exactly, and at least one token must come before the first of
            // them.
            if (!checked || text[i] != c) return 0;
            ++i;
            continue;
        }
        size_t width = 2;
        switch (c) {
            case 'A':
            case 'P':
                // Either marker is accepted whichever of the two the pattern names, but only in
                // capitals.
                if (i + 2 > n || !((text[i] == 'A' || text[i] == 'P') && text[i + 1] == 'M')) return 0;
                break;
            case 'D':
            case 'H':
            case 'S': {
                if (i + 2 > n) return 0;
                const int v = ReadNumber(text + i, 2);
                const int low = c == 'D' ? 1 : 0;
                const int high = c == 'D' ? 31 : c == 'H' ? 23 : 59;
                if (v < low || v > high) return 0;
                break;
            }
            case 'J': {
                width = 3;
                if (i + 3 > n) return 0;
                const int v = ReadNumber(text + i, 3);
                if (v < 1 || v > 366) return 0;
                break;
            }
            case 'M': {
                const char next = i + 1 < n ? p[i + 1] : '\0';
                if (next == 'M' || next == 'N') {
                    // Both characters must be digits here, so the number cannot be negative and
                    // minutes need just the upper limit of 59.
                    if (i + 2 > n || !IsDigitChar(text[i]) || !IsDigitChar(text[i + 1])) return 0;
                    const int v = ReadNumber(text + i, 2);
                    if (next == 'M' ? (v > 59) : (v < 1 || v > 12)) return 0;
                } else if (next == 'O') {
                    width = 3;
                    if (i + 3 > n || MonthFromName(text + i) == 0) return 0;
                } else {
                    return 0;
                }
                break;
            }
            case 'Y':
                width = Has(ZRF_TOK_YYYY) ? 4 : 2;
                if (i + width > n) return 0;
                for (size_t k = 0; k < width; ++k)
                    if (!IsDigitChar(text[i + k])) return 0;
                break;
            default:
                return 0;
        }
        checked = true;
        i += width;
    }
    if (!checked) return 0;
    // A cutoff of -1 asks for the form alone. Validate and FromAsciiString use it, so they let a
    // 31 February through when the pattern fits.
    if (cutoff == -1) return 1;
    // The calendar is consulted when the value names a definite day: a month with a day, or a day
    // of the year. A day without a month, or a month without a day, has nothing more to check.
    const bool month = Has(ZRF_TOK_MN) || Has(ZRF_TOK_MON);
    if ((month && (Has(ZRF_TOK_DD) || Has(ZRF_TOK_JJJ))) || (Has(ZRF_TOK_JJJ) && !month))
        return CheckCalendar(text, length, cutoff, century);
    return 1;
}

int ZRFCustomDateTimeDecorator::CheckCalendar(const char* text, unsigned long length, int cutoff,
                                              int century) const {
    int positions[ZRF_TOK_COUNT];
    std::memcpy(positions, m_positions, sizeof positions);
    // The time tokens are masked in a copy of the positions, so that only the date parts are read
    // and a time cannot influence the result.
    positions[ZRF_TOK_HH] = positions[ZRF_TOK_MM] = positions[ZRF_TOK_SS] = -1;
    positions[ZRF_TOK_AM] = positions[ZRF_TOK_PM] = -1;
    ZRFDateTimeComponents c;
    if (!ParseValue(c, text, length, positions, 0, cutoff, century)) return 0;
    // The year was read without expansion, so it is expanded here, where a failure can be reported
    // with the value. This has to come before formatting, because the length of February decides
    // which date a day of the year stands for.
    if (Has(ZRF_TOK_YY)) {
        const int year = ExpandTwoDigitYear(c.year, cutoff, century);
        if (year < 0) {
            ZR_ENGINE_REPORT(1069, kSource, "Year", static_cast<int32_t>(c.year), "Date",
                             DumpEscapedText(text, length));
            return 0;
        }
        c.year = year;
    } else if (!Has(ZRF_TOK_YYYY)) {
        c.year = 4;  // a leap year, so that 29 February passes
    }
    ZRFCustomDateTimeDecorator* canonical = CanonicalDecorator();
    if (canonical == nullptr) return 0;
    char buffer[kCanonicalLength + 2] = {};
    // The capacity is one more than the canonical length so that an overlong result shows: the
    // year 10000 gives 15 characters and is refused. The buffer has 16 zeroed bytes, so the text
    // handed to initISO stays NUL-terminated.
    if (canonical->FormatValue(c, buffer, kCanonicalLength + 1) != kCanonicalLength) return 0;

    ZRMonthDayYear date;
    const int result = date.initISO(buffer);
    if (result == 0) return 1;
    const std::string value = DumpEscapedText(text, length);
    // The result of initISO selects the part named in the message. Its number is read back from
    // the canonical text, with the year at 0, the month at 4 and the day at 6.
    switch (result) {
        case -17:
            ZR_ENGINE_REPORT(1069, kSource, "Year", static_cast<int32_t>(ReadNumber(buffer, 4)), "Date",
                             value);
            break;
        case -16:
            ZR_ENGINE_REPORT(1069, kSource, "Day", static_cast<int32_t>(ReadNumber(buffer + 6, 2)), "Date",
                             value);
            break;
        case -15:
            ZR_ENGINE_REPORT(1069, kSource, "Month", static_cast<int32_t>(ReadNumber(buffer + 4, 2)), "Date",
                             value);
            break;
        default:
            ZR_ENGINE_REPORT(1069, kSource, "unknown", static_cast<int32_t>(0), "Date", value);
            break;
    }
    return 0;
}

int ZRFCustomDateTimeDecorator::ExpandTwoDigitYear(int year, int cutoff, int century) {
    if (year < 0 || year > 99) return -1;
    if (cutoff < 0 || cutoff > 100) {
        ZR_ENGINE_REPORT(1070, kSource, static_cast<int32_t>(cutoff));
        return -1;
    }
    if (century < 0 || century > 99) return -1;
    // Years below the cutoff belong to the following century. With cutoff 50 and century 19, 49
    // becomes 2049 and 50 becomes 1950; cutoff 0 puts every year into the given century, cutoff
    // 100 into the next.
    return year < cutoff ? (century + 1) * 100 + year : century * 100 + year;
}

// Reads the components from the given positions rather than from a decorator's own, so that
// callers can pass the canonical ones or a masked copy. With normalise set, a two-digit year is
// expanded and ranges are checked; without it the raw numbers come back. On 0 the components may
// be partly filled.
int ZRFCustomDateTimeDecorator::ParseValue(ZRFDateTimeComponents& c, const char* text, unsigned long length,
                                           const int* positions, int normalise, int cutoff, int century) {
    c = ZRFDateTimeComponents();
    if (text == nullptr) return 0;
    // A token must lie wholly inside the value.
    auto read = [&](int token, int width, int& into) {
        const int at = positions[token];
        if (at < 0) return true;
        if (static_cast<unsigned long>(at) + static_cast<unsigned long>(width) > length) return false;
        into = ReadNumber(text + at, width);
        return true;
    };
    if (positions[ZRF_TOK_YYYY] >= 0) {
        if (!read(ZRF_TOK_YYYY, 4, c.year)) return 0;
    } else if (positions[ZRF_TOK_YY] >= 0) {
        if (!read(ZRF_TOK_YY, 2, c.year)) return 0;
        if (normalise) {
            c.year = ExpandTwoDigitYear(c.year, cutoff, century);
            if (c.year < 0) return 0;
        }
    }
    if (positions[ZRF_TOK_MN] >= 0) {
        if (!read(ZRF_TOK_MN, 2, c.month)) return 0;
    } else if (positions[ZRF_TOK_MON] >= 0) {
        const int at = positions[ZRF_TOK_MON];
        if (static_cast<unsigned long>(at) + 3 > length) return 0;
        // An unknown name gives month 0, which the range check below accepts as "no month".
        c.month = MonthFromName(text + at);
    }
    if (!read(ZRF_TOK_DD, 2, c.day) || !read(ZRF_TOK_JJJ, 3, c.dayOfYear) || !read(ZRF_TOK_HH, 2, c.hour) ||
        !read(ZRF_TOK_MM, 2, c.minute) || !read(ZRF_TOK_SS, 2, c.second))
        return 0;
    // The letter in the value decides, not the token in the pattern. "12" with AM becomes hour 0,
    // "12" with PM stays 12 and "01" with PM becomes 13.
    const int marker = positions[ZRF_TOK_PM] >= 0 ? positions[ZRF_TOK_PM] : positions[ZRF_TOK_AM];
    if (marker >= 0) {
        if (static_cast<unsigned long>(marker) >= length) return 0;
        if (text[marker] == 'P') {
            if (c.hour != 12) c.hour += 12;
        } else if (c.hour == 12) {
            c.hour = 0;
        }
    }
    // Ranges are checked after the AM/PM shift, so "13:00 PM" cannot become hour 25.
    if (normalise && (c.year < 0 || c.year > 9999 || c.month < 0 || c.month > 12 || c.day < 0 || c.day > 31 ||
                      c.dayOfYear < 0 || c.dayOfYear > 366 || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
                      c.minute > 59 || c.second < 0 || c.second > 59))
        return 0;
    return 1;
}

// Runs through the compiled steps and returns the number of characters kept, at most capacity. No
// NUL is added. It may fill in month and day of the caller's components, so these are not
// constant.
int ZRFCustomDateTimeDecorator::FormatValue(ZRFDateTimeComponents& c, char* buffer, int capacity) const {
    if (buffer == nullptr || capacity <= 0) return 0;
    const bool twelveHour = Has(ZRF_TOK_AM) || Has(ZRF_TOK_PM);
    // Derives month and day from the day of the year. Day 60 of 2024 leaves 29 after January and
    // is 29 February; in 2023 that exceeds 28, leaves 1 and is 1 March. The loop stops at
    // December, so day 366 of 2023 becomes day 32, which CheckCalendar leaves to initISO.
    if ((Has(ZRF_TOK_MN) || Has(ZRF_TOK_MON)) && c.month == 0 && c.dayOfYear > 0) {
        int remaining = c.dayOfYear;
        int month = 1;
        while (month < 12 && remaining > MonthLength(month, c.year)) {
            remaining -= MonthLength(month, c.year);
            ++month;
        }
        c.month = month;
        c.day = remaining;
    }
    int written = 0;
    auto putText = [&](const char* text, int count) {
        for (int k = 0; k < count; ++k, ++written)
            if (written < capacity) buffer[written] = text[k];
    };
    for (const Step& step : m_steps) {
        int number = 0;
        int digits = 2;
        switch (step.token) {
            case ZRF_TOK_AM: {
                // Builds the time as HHMMSS, so 11:59:59 is 115959 and shows AM, while noon is
                // 120000 and shows PM.
                const long timeOfDay = static_cast<long>(c.hour) * 10000 + c.minute * 100 + c.second;
                putText(timeOfDay < 120000 ? "AM" : "PM", 2);
                continue;
            }
            case ZRF_TOK_MON: {
                char name[8] = {};
                // An unknown month keeps its three places, so the value fails any later check.
                putText(ZRMonth(c.month).putStr(name, sizeof name) == 3 ? name : "???", 3);
                continue;
            }
            case ZRF_TOK_HH:
                number = c.hour;
                // Hour 0 shows as 12 and 13 as 1; ParseValue turns this back with the help of the
                // marker.
                if (twelveHour) {
                    if (number == 0)
                        number = 12;
                    else if (number > 12)
                        number -= 12;
                }
                break;
            case ZRF_TOK_JJJ:
                number = c.dayOfYear;
                if (number == 0) {
                    // Adds up the months before this one: 1 March 2024 is 31 + 29 + 1 = 61.
                    for (int m = 1; m < c.month && m <= 12; ++m) number += MonthLength(m, c.year);
                    number += c.day;
                }
                digits = 3;
                break;
            case ZRF_TOK_DD:
                number = c.day;
                break;
            case ZRF_TOK_MM:
                number = c.minute;
                break;
            case ZRF_TOK_MN:
                number = c.month;
                break;
            case ZRF_TOK_SS:
                number = c.second;
                break;
            case ZRF_TOK_YYYY:
                number = c.year;
                digits = 4;
                break;
            case ZRF_TOK_YY:
                // The second remainder keeps a negative year within 0 to 99, so two places are
                // always enough.
                number = ((c.year % 100) + 100) % 100;
                break;
            default:
                putText(&step.character, 1);
                continue;
        }
        written = PutNumber(buffer, written, capacity, number, digits);
    }
    return written < capacity ? written : capacity;
}

// Turns pattern and positions into a list that FormatValue can follow without parsing again.
// "DD/MN" gives the step DD, the character '/' and the step MN. A place where no token starts is
// copied as a character.
void ZRFCustomDateTimeDecorator::CompileSteps() {
    m_steps.clear();
    const char* p = m_pattern.c_str();
    const int n = static_cast<int>(m_pattern.length());
    // The token that starts at each place, with the width it covers.
    struct Start {
        int token;
        int width;
    };
    const Start starts[] = {{ZRF_TOK_AM, 2}, {ZRF_TOK_PM, 2},   {ZRF_TOK_DD, 2}, {ZRF_TOK_HH, 2},
                            {ZRF_TOK_JJJ, 3}, {ZRF_TOK_MM, 2}, {ZRF_TOK_MN, 2}, {ZRF_TOK_MON, 3},
                            {ZRF_TOK_SS, 2}, {ZRF_TOK_YYYY, 4}, {ZRF_TOK_YY, 2}};
    int i = 0;
    while (i < n) {
        const Start* found = nullptr;
        for (const Start& start : starts) {
            if (m_positions[start.token] == i) {
                found = &start;
                break;
            }
        }
        if (found == nullptr) {
            m_steps.push_back({-1, p[i]});
            ++i;
            continue;
        }
        // PM is stored as AM, so that FormatValue needs a single case for the marker.
        m_steps.push_back({found->token == ZRF_TOK_PM ? ZRF_TOK_AM : found->token, '\0'});
        i += found->width;
    }
}

// ---------------------------------------------------------------------------------------------
// Validation and conversion

int ZRFCustomDateTimeDecorator::Validate(const ZRFByte* data, int length) {
    return ValidateValue(data, length, -1, 0);
}

int ZRFCustomDateTimeDecorator::ValidateDateTime(const ZRFByte* data, int length, int cutoff, int century) {
    // The cutoff matters only for two-digit years, so it is checked just for patterns that have
    // one. With other patterns -1 gets through and switches the calendar check off.
    if (Has(ZRF_TOK_YY) && (cutoff < 0 || cutoff > 100)) {
        ZR_ENGINE_REPORT(1070, kSource, static_cast<int32_t>(cutoff));
        return 0;
    }
    return ValidateValue(data, length, cutoff, century);
}

int ZRFCustomDateTimeDecorator::ValidateValue(const ZRFByte* data, int length, int cutoff, int century) {
    if (length < 0 || m_base == nullptr || m_pattern.isEmpty()) return 0;
    if (data == nullptr && length != 0) return 0;
    // The base type judges the raw bytes first; the pattern is then compared with their text form.
    if (!m_base->Validate(data, length)) return 0;
    // Text needs no converted copy.
    if (m_base->GetId() == ZRF_DT_ASCII_STRING)
        return CheckValue(data != nullptr ? reinterpret_cast<const char*>(data) : "",
                          static_cast<unsigned long>(length), cutoff, century);
    ZRFDataType* ascii = AsciiStringType();
    if (ascii == nullptr) return 0;
    ZRFByte* text = nullptr;
    unsigned long textLength = 0;
    if (!ascii->Convert(m_base->GetId(), data, static_cast<unsigned long>(length), &text, &textLength, 0, 0,
                        0))
        return 0;
    // The converted text is an array that belongs to this call and is deleted on return.
    std::unique_ptr<ZRFByte[]> owner(text);
    return CheckValue(reinterpret_cast<const char*>(text), textLength, cutoff, century);
}

int ZRFCustomDateTimeDecorator::ToDefaultDateTime(ZRFByte** value, unsigned long* length, int cutoff,
                                                  int century) {
    if (value == nullptr || length == nullptr) return 0;
    // Takes over the caller's array, which must come from new[], and frees it on success and
    // failure alike. After a failure the caller holds null and length 0; only when one of the two
    // arguments is null does the array stay with the caller.
    std::unique_ptr<ZRFByte[]> given(*value);
    const unsigned long givenLength = *value != nullptr ? *length : 0;
    *value = nullptr;
    *length = 0;

    char local[kMaxValueBytes + 1];
    const unsigned long n = givenLength < kMaxValueBytes ? givenLength : kMaxValueBytes;
    if (n != 0) std::memcpy(local, given.get(), n);
    local[n] = '\0';
    given.reset();

    if (m_pattern.isEmpty()) return 0;
    ZRFDateTimeComponents c;
    if (!ParseValue(c, local, n, m_positions, 1, cutoff, century)) return 0;
    ZRFCustomDateTimeDecorator* canonical = CanonicalDecorator();
    if (canonical == nullptr) return 0;
    char buffer[kCanonicalLength + 2] = {};
    if (canonical->FormatValue(c, buffer, kCanonicalLength + 1) != kCanonicalLength) return 0;
    // One zeroed byte more than the length reported, so the result can also be read as a C string.
    ZRFByte* result = new (std::nothrow) ZRFByte[kCanonicalLength + 1]();
    if (result == nullptr) return 0;
    std::memcpy(result, buffer, kCanonicalLength);
    *value = result;
    *length = kCanonicalLength;
    return 1;
}

int ZRFCustomDateTimeDecorator::FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                                  unsigned long* outLength) {
    if (out == nullptr || outLength == nullptr) return 0;
    // Goes straight to the Ascii_String type; neither the pattern nor the base type takes part.
    ZRFDataType* ascii = AsciiStringType();
    return ascii != nullptr ? ascii->FromNotApplicable(data, length, out, outLength) : 0;
}

// Takes canonical text, brings it into this pattern and lets the base type convert the outcome.
// With "DD.MN.YYYY HH:MM", "20240315140530" becomes "15.03.2024 14:05".
int ZRFCustomDateTimeDecorator::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                                unsigned long* outLength, int attributeId) {
    if (out == nullptr || outLength == nullptr) return 0;
    *out = nullptr;
    *outLength = 0;
    if (m_base == nullptr || m_pattern.isEmpty() || (data == nullptr && length != 0)) return 0;
    char local[kMaxValueBytes + 1];
    const unsigned long n = length < kMaxValueBytes ? length : kMaxValueBytes;
    if (n != 0) std::memcpy(local, data, n);
    local[n] = '\0';

    ZRFCustomDateTimeDecorator* canonical = CanonicalDecorator();
    if (canonical == nullptr) return 0;
    ZRFDateTimeComponents c;
    // Read at the canonical positions and without range checks; CheckValue judges the formatted
    // text further down. A value too short for one of the tokens fails here.
    if (!ParseValue(c, local, n, canonical->m_positions, 0, 0, 0)) return 0;
    // The 12-hour clock would show an hour beyond the day as a valid-looking one (25 as "01 PM").
    if ((Has(ZRF_TOK_AM) || Has(ZRF_TOK_PM)) && (c.hour < 0 || c.hour > 23)) return 0;
    char text[kMaxValueBytes + 1] = {};
    // One byte of the zeroed buffer is held back for the closing NUL. A pattern longer than 120
    // characters gives a cut result whose length differs from the pattern's, so CheckValue refuses
    // it.
    const int written = FormatValue(c, text, static_cast<int>(kMaxValueBytes));
    // An empty result is no value of this pattern.
    if (written <= 0 || !CheckValue(text, static_cast<unsigned long>(written), -1, 0)) return 0;
    return m_base->FromAsciiString(reinterpret_cast<const ZRFByte*>(text),
                                   static_cast<unsigned long>(written), out, outLength, attributeId);
}

int ZRFCustomDateTimeDecorator::FromDateTime(int, const ZRFByte* data, unsigned long length, ZRFByte** out,
                                             unsigned long* outLength, int, int attributeId) {
    // The source type is ignored: the data is taken to be canonical date/time text whatever type
    // it is said to have.
    return FromAsciiString(data, length, out, outLength, attributeId);
}
