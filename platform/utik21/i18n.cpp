// Encodings and locales over ICU.
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "utik21internal.h"

namespace QORV {
namespace UTIK {

// The context stores its scan data as an untyped pointer, so EncodingInfo can stay local to this
// source. RegisterLocked sets that pointer and InfoOf casts it back, so both must agree on the
// type.
struct I18NContextAccess {
    static I18NEncodingContext* Make(const std::string& name, const std::string& converterName, int32_t ccsid,
                                     int32_t minBytes, int32_t maxBytes) {
        return new I18NEncodingContext(name, converterName, ccsid, minBytes, maxBytes);
    }
    static void SetScanInfo(I18NEncodingContext& ctx, const void* info) { ctx.m_scanInfo = info; }
    static const void* ScanInfo(const I18NEncodingContext& ctx) { return ctx.m_scanInfo; }
};

namespace {

// This is also the real character U+FFFD, so a text that contains it validly cannot be told apart
// from one with an invalid sequence.
constexpr int32_t kInvalidChar = 0xFFFD;

// Converters kept per thread for reuse: opening one takes ICU's global lock. Every converter stops
// at an invalid source sequence and substitutes unmappable characters.
struct ConverterPool {
    std::vector<std::pair<std::string, UConverter*>> idle;
    ~ConverterPool() {
        for (auto& e : idle) ucnv_close(e.second);
    }
};

ConverterPool& Pool() {
    return PerThread<ConverterPool>();
}

// The comma expression calls PerThreadKeyOf while static objects are initialized, drops its result
// and stores true.
const bool g_poolKeyTaken = (PerThreadKeyOf<ConverterPool>(), true);

// Bounds the idle converters of one pool; a converter handed back when 16 are already idle is
// closed instead.
constexpr size_t kPoolLimit = 16;

// A converter borrowed from the calling thread's pool, reset and handed back when done.
struct Converter {
    UConverter* conv = nullptr;
    std::string name;
    explicit Converter(const char* converterName) : name(converterName) {
        auto& idle = Pool().idle;
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->first == name) {
                conv = it->second;
                // Taking the entry out of the pool makes the loan exclusive. ConvertWithConverters
                // may borrow the same name twice at once, when source and target encoding agree,
                // and must get two separate converters.
                idle.erase(it);
                return;
            }
        }
        UErrorCode err = U_ZERO_ERROR;
        conv = ucnv_open(converterName, &err);
        if (U_FAILURE(err)) {
            if (conv) ucnv_close(conv);
            conv = nullptr;
            return;
        }
        // Set once, when the converter is opened. A pooled converter keeps its callback, since
        // ucnv_reset clears the conversion state only.
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    ~Converter() {
        if (!conv) return;
        // Drops shift states and half-read characters, so that the next borrower starts as with a
        // newly opened converter.
        ucnv_reset(conv);
        auto& idle = Pool().idle;
        if (idle.size() < kPoolLimit) {
            idle.emplace_back(std::move(name), conv);
        } else {
            ucnv_close(conv);
        }
    }
    // A copy would hand the same converter back twice, and two later borrowers would then share
    // it.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

// Per-context data that the public class does not show: the kind of scanning and, for single-byte
// encodings, the code point of every byte.
struct BytePlan;

// One exists per context and is reached through InfoOf. The table is filled for SingleByte only.
// The list of plans is mutable because it grows on first use while callers hold the context as
// const.
struct EncodingInfo {
    enum Kind { SingleByte, Utf8, Generic } kind = Generic;
    std::array<int32_t, 256> table{};
    // How this encoding converts to others byte by byte, one entry per target met so far.
    mutable std::atomic<BytePlan*> plans{nullptr};
};

// Several requests can lead to one context: "latin1" and "ISO-8859-1" are two entries in byRequest
// but share one in byConverter. The mutex guards both maps, while defaultContext is atomic and is
// read without it.
struct EncodingRegistry {
    std::mutex mutex;
    std::map<std::string, I18NEncodingContext*> byConverter;  // ICU canonical name
    std::map<std::string, I18NEncodingContext*> byRequest;    // every name or number asked for
    std::atomic<const I18NEncodingContext*> defaultContext{nullptr};
};

EncodingRegistry& Encodings() {
    static EncodingRegistry* r = new EncodingRegistry;  // contexts live to the end of the process
    return *r;
}

// Keyed by the name as ICU normalizes it, so different spellings of one locale share a context.
struct LocaleRegistry {
    std::mutex mutex;
    std::map<std::string, I18NLocaleContext*> byName;
    std::atomic<const I18NLocaleContext*> defaultContext{nullptr};
};

LocaleRegistry& Locales() {
    static LocaleRegistry* r = new LocaleRegistry;
    return *r;
}

// Registers the context for an opened converter. Caller holds the registry mutex.
I18NEncodingContext* RegisterLocked(EncodingRegistry& reg, UConverter* conv) {
    UErrorCode err = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(conv, &err);
    if (U_FAILURE(err) || !canonical) return nullptr;
    auto found = reg.byConverter.find(canonical);
    if (found != reg.byConverter.end()) return found->second;

    std::string standard;
    for (const char* std : {"MIME", "IANA"}) {
        // ICU functions do nothing when they are entered with a failure code, so the code is
        // cleared before each attempt. The MIME name is preferred, then the IANA name, then ICU's
        // own.
        err = U_ZERO_ERROR;
        const char* s = ucnv_getStandardName(canonical, std, &err);
        if (U_SUCCESS(err) && s && *s) {
            standard = s;
            break;
        }
    }
    if (standard.empty()) standard = canonical;
    err = U_ZERO_ERROR;
    int32_t ccsid = ucnv_getCCSID(conv, &err);
    if (U_FAILURE(err)) ccsid = 0;
    UConverterType type = ucnv_getType(conv);
    bool unicode = type == UCNV_UTF8 || type == UCNV_CESU8 || type == UCNV_UTF16 ||
                   type == UCNV_UTF16_BigEndian || type == UCNV_UTF16_LittleEndian || type == UCNV_UTF32 ||
                   type == UCNV_UTF32_BigEndian || type == UCNV_UTF32_LittleEndian || type == UCNV_UTF7 ||
                   type == UCNV_IMAP_MAILBOX || type == UCNV_SCSU || type == UCNV_BOCU1;
    int32_t minBytes = ucnv_getMinCharSize(conv);
    int32_t maxBytes = ucnv_getMaxCharSize(conv);
    if (unicode && maxBytes < 4) maxBytes = 4;  // a supplementary character is one character
    auto* ctx = I18NContextAccess::Make(standard, canonical, ccsid, minBytes, maxBytes);
    ctx->AddRef();  // held by the registry for good

    auto* info = new EncodingInfo;
    if (type == UCNV_UTF8) {
        info->kind = EncodingInfo::Utf8;
    } else if (maxBytes == 1) {
        info->kind = EncodingInfo::SingleByte;
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        // Each byte is converted alone from a reset converter. A byte without a mapping is stored
        // as kInvalidChar, so Scanner can later answer with a plain table access and no converter.
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            UChar out[4];
            err = U_ZERO_ERROR;
            ucnv_reset(conv);
            int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &err);
            UChar32 cp = kInvalidChar;
            // Joins a surrogate pair into one code point; if a byte yields several characters,
            // only the first is kept.
            if (U_SUCCESS(err) && n > 0) U16_GET(out, 0, 0, n, cp);
            info->table[b] = cp;
        }
    }
    reg.byConverter.emplace(canonical, ctx);
    // Published with the context under the registry mutex; read without a lock afterwards.
    I18NContextAccess::SetScanInfo(*ctx, info);
    return ctx;
}

// Finds the context for a request, or opens a converter just long enough to register it. The mutex
// is held throughout, so two threads asking for the same new name cannot both create a context.
// The open function must therefore not call back into LookUp.
const I18NEncodingContext* LookUp(const std::string& key, UConverter* (*open)(const std::string&)) {
    EncodingRegistry& reg = Encodings();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.byRequest.find(key);
    if (it != reg.byRequest.end()) return it->second;
    UConverter* conv = open(key);
    if (!conv) return nullptr;
    I18NEncodingContext* ctx = RegisterLocked(reg, conv);
    ucnv_close(conv);
    // Only successes are remembered; an unknown name is tried with ICU again on each request.
    if (ctx) reg.byRequest.emplace(key, ctx);
    return ctx;
}

UConverter* OpenByName(const std::string& key) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(key.c_str(), &err);
    if (U_FAILURE(err)) {
        if (conv) ucnv_close(conv);
        return nullptr;
    }
    return conv;
}

UConverter* OpenByNumber(const std::string& key) {
    UErrorCode err = U_ZERO_ERROR;
    // The key is "#" followed by the number, so "#37" is read from its second character and gives
    // 37.
    int32_t ccsid = std::atoi(key.c_str() + 1);
    UConverter* conv = ucnv_openCCSID(ccsid, UCNV_IBM, &err);
    if (U_FAILURE(err)) {
        if (conv) ucnv_close(conv);
        return nullptr;
    }
    return conv;
}

const EncodingInfo& InfoOf(const I18NEncodingContext& ctx) {
    return *static_cast<const EncodingInfo*>(I18NContextAccess::ScanInfo(ctx));
}

// Steps through the characters of a text in one encoding.
class Scanner {
  public:
    explicit Scanner(const I18NEncodingContext& ctx) : m_info(InfoOf(ctx)) {
        if (m_info.kind == EncodingInfo::Generic) {
            m_conv = std::make_unique<Converter>(ctx.GetConverterName());
        }
    }

    // Bytes of the character at p (length > 0); its code point in cp.
    size_t Next(const char* p, size_t length, int32_t& cp) {
        const auto* u = reinterpret_cast<const uint8_t*>(p);
        switch (m_info.kind) {
            case EncodingInfo::SingleByte:
                cp = m_info.table[u[0]];
                return 1;
            case EncodingInfo::Utf8: {
                int32_t i = 0;
                // No UTF-8 character is longer than four bytes. The cap also keeps a large size_t
                // length within the 32-bit index that U8_NEXT works with.
                int32_t len = length > 4 ? 4 : static_cast<int32_t>(length);
                UChar32 c;
                U8_NEXT(u, i, len, c);
                // U8_NEXT gives a negative value for an ill-formed sequence and has then moved
                // past the bytes it rejected, which count as one invalid character.
                cp = c < 0 ? kInvalidChar : c;
                return static_cast<size_t>(i > 0 ? i : 1);
            }
            case EncodingInfo::Generic:
                break;
        }
        if (!m_conv || !m_conv->conv) {
            cp = kInvalidChar;
            return 1;
        }
        UErrorCode err = U_ZERO_ERROR;
        const char* src = p;
        UChar32 c = ucnv_getNextUChar(m_conv->conv, &src, p + length, &err);
        size_t used = static_cast<size_t>(src - p);
        if (U_FAILURE(err) || used == 0) {
            // After an error the converter may still hold part of the bad sequence. It is reset,
            // and a single byte is skipped as one invalid character, so scanning resumes at the
            // next byte.
            ucnv_resetToUnicode(m_conv->conv);
            cp = kInvalidChar;
            return 1;
        }
        cp = c;
        return used;
    }

  private:
    const EncodingInfo& m_info;
    std::unique_ptr<Converter> m_conv;
};

bool IsWhite(int32_t cp) {
    return cp != kInvalidChar && u_isUWhiteSpace(cp);
}

// Converts bytes of one encoding to UTF-16; false on an invalid source.
bool ToUnicode(const char* bytes, size_t length, const I18NEncodingContext& ctx, std::u16string& out) {
    out.clear();
    if (length == 0) return true;
    Converter c(ctx.GetConverterName());
    if (!c.conv || length > INT32_MAX / 2) return false;
    UErrorCode err = U_ZERO_ERROR;
    // Leaves room for two UTF-16 units per source byte plus two more. If a conversion needed more,
    // ICU would report an overflow and the function would return false.
    out.resize(length * 2 + 2);
    int32_t n = ucnv_toUChars(c.conv, out.data(), static_cast<int32_t>(out.size()), bytes,
                              static_cast<int32_t>(length), &err);
    if (U_FAILURE(err)) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

// The counterpart of ToUnicode. Characters that the target encoding lacks are replaced by its
// substitution character, so such text still returns true.
bool FromUnicode(const std::u16string& text, const I18NEncodingContext& ctx, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    Converter c(ctx.GetConverterName());
    if (!c.conv || text.size() > INT32_MAX / 8) return false;
    UErrorCode err = U_ZERO_ERROR;
    // The first call has no buffer and only measures, so an overflow error is the expected answer
    // here and not a failure. The second call writes into a buffer with one extra byte for ICU's
    // terminator.
    int32_t need = ucnv_fromUChars(c.conv, nullptr, 0, text.data(), static_cast<int32_t>(text.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
    err = U_ZERO_ERROR;
    out.resize(static_cast<size_t>(need) + 1);
    int32_t n = ucnv_fromUChars(c.conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err)) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

// Maps through UTF-16, since case rules need whole characters and a locale. If the text is invalid
// in its encoding, or a step fails, the original bytes come back unchanged, so a caller cannot
// tell a failure from a text without letters to change.
std::string MapCase(const char* bytes, size_t length, const I18NEncodingContext& ctx,
                    const I18NLocaleContext* locale, bool upper) {
    if (!bytes || length == 0) return {};
    std::u16string in;
    if (!ToUnicode(bytes, length, ctx, in)) return std::string(bytes, length);
    const I18NLocaleContext* loc = locale ? locale : I18NLocale::GetDefaultContext();
    const char* name = loc ? loc->GetName() : "en_US";
    // Case mapping can lengthen a text. Nine "ß" in upper case need 18 units, but the first buffer
    // has 9 + 8 = 17, so ICU reports an overflow with n = 18 and the second attempt runs with 19.
    std::u16string out(in.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                         static_cast<int32_t>(in.size()), name, &err)
                          : u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                         static_cast<int32_t>(in.size()), name, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(err)) return std::string(bytes, length);
        out.resize(static_cast<size_t>(n));
        break;
    }
    std::string result;
    if (!FromUnicode(out, ctx, result)) return std::string(bytes, length);
    return result;
}

bool ContainsString(const std::vector<std::string>& list, const char* p, size_t n) {
    for (const auto& s : list) {
        if (s.size() == n && std::memcmp(s.data(), p, n) == 0) return true;
    }
    return false;
}

// The trim characters in the text's encoding, one entry per character.
bool TrimSet(const char* characters, size_t charactersLength, const I18NEncodingContext& from,
             const I18NEncodingContext& to, std::vector<std::string>& set) {
    std::string converted;
    std::u16string u;  // also when both encodings agree: an invalid trim text is refused
    if (!ToUnicode(characters, charactersLength, from, u) || !FromUnicode(u, to, converted)) return false;
    Scanner sc(to);
    size_t pos = 0;
    while (pos < converted.size()) {
        int32_t cp;
        size_t n = sc.Next(converted.data() + pos, converted.size() - pos, cp);
        set.emplace_back(converted, pos, n);
        pos += n;
    }
    return true;
}

enum TrimSide { Left = 1, Right = 2, Both = 3 };

// Trims in place and reports the new size through length; no terminator is written. Returns 1 even
// when nothing was removed, and 0 for a null pointer with a non-zero length or for an invalid trim
// text, leaving the text and its length untouched.
int Trim(char* text, size_t& length, const I18NEncodingContext& enc, const char* characters,
         size_t charactersLength, const I18NEncodingContext& charsEnc, int side) {
    if ((!text && length > 0) || (!characters && charactersLength > 0)) return 0;
    if (length == 0 || charactersLength == 0) return 1;
    std::vector<std::string> set;
    if (!TrimSet(characters, charactersLength, charsEnc, enc, set)) return 0;
    Scanner sc(enc);
    std::vector<size_t> bounds;  // start of each character, then the end
    // The text is split from the front even for a right trim, because in a multi-byte encoding the
    // start of the last character cannot be found reliably from the end.
    size_t pos = 0;
    while (pos < length) {
        bounds.push_back(pos);
        int32_t cp;
        pos += sc.Next(text + pos, length - pos, cp);
    }
    bounds.push_back(length);
    // For "  ab " and a blank as trim character, bounds is 0 1 2 3 4 5. The left loop moves first
    // to 2 and the right loop moves last to 4, so bytes 2 and 3 remain and length becomes 2.
    size_t first = 0, last = bounds.size() - 1;  // characters [first, last)
    if (side & Left) {
        while (first < last && ContainsString(set, text + bounds[first], bounds[first + 1] - bounds[first]))
            ++first;
    }
    if (side & Right) {
        while (last > first && ContainsString(set, text + bounds[last - 1], bounds[last] - bounds[last - 1]))
            --last;
    }
    size_t start = bounds[first], end = bounds[last];
    // Source and target can overlap, hence memmove. Nothing moves when the front is unchanged or
    // no character is left.
    if (start > 0 && end > start) std::memmove(text, text + start, end - start);
    length = end - start;
    return 1;
}

// The conversion itself, through a pair of pooled converters.
int ConvertWithConverters(const char* source, uint32_t length, const I18NEncodingContext& from,
                          char* destination, uint32_t& destinationLength, const I18NEncodingContext& to) {
    uint32_t capacity = destinationLength;
    destinationLength = 0;
    Converter src(from.GetConverterName());
    Converter dst(to.GetConverterName());
    if (!src.conv || !dst.conv) return 0;
    UErrorCode err = U_ZERO_ERROR;
    UChar pivot[256];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    char* target = destination;
    const char* in = source;
    // Equal pivot pointers mean an empty pivot buffer. The two true arguments reset both
    // converters and mark the source as complete, so a character cut off at its end is an error. A
    // result that exactly fills the capacity succeeds, as the lacking terminator is just a warning
    // to ICU.
    ucnv_convertEx(dst.conv, src.conv, &target, destination + capacity, &in, source + length, pivot,
                   &pivotSource, &pivotTarget, pivot + 256, true, true, &err);
    if (U_FAILURE(err)) return 0;
    destinationLength = static_cast<uint32_t>(target - destination);
    return 1;
}

// How the bytes of one encoding become those of another without the converters. Worked out once
// per pair from the converters themselves: every byte converted alone, then the bytes together, so
// that the result is the converters' own, refusals and substitutions included.
struct BytePlan {
    const I18NEncodingContext* to = nullptr;
    BytePlan* next = nullptr;
    bool asciiSame = false;  // bytes 00-7F convert to themselves, alone and together
    bool table = false;      // every byte converts to one byte (`bytes`) or is refused (`refused`)
    bool identity = false;   // a table where every byte converts to itself
    std::array<unsigned char, 256> bytes{};
    std::array<bool, 256> refused{};
};

std::atomic<bool> g_byteTables{true};

// Whether the converters turn `text` into the plan's bytes for each of its bytes.
bool SameTogether(const BytePlan& plan, const std::string& text, const I18NEncodingContext& from) {
    std::string out(text.size() * 4 + 16, '\0');
    uint32_t n = static_cast<uint32_t>(out.size());
    if (ConvertWithConverters(text.data(), static_cast<uint32_t>(text.size()), from, out.data(), n, *plan.to) != 1 ||
        n != text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != plan.bytes[static_cast<unsigned char>(text[i])]) return false;
    }
    return true;
}

// Tries all 256 bytes one by one and then the accepted ones in a single run. The plan starts with
// every shortcut off, and a shortcut is switched on only when both tests agree.
BytePlan* BuildPlan(const I18NEncodingContext& from, const I18NEncodingContext& to) {
    auto* plan = new BytePlan;
    plan->to = &to;
    // Where a character takes at least two bytes, converting single bytes says nothing, so the
    // plan stays empty and the converters do the work.
    if (from.GetMinBytesPerChar() != 1 || to.GetMinBytesPerChar() != 1) return plan;
    bool table = from.GetMaxBytesPerChar() == 1 && to.GetMaxBytesPerChar() == 1;
    bool ascii = true;
    bool identity = true;
    std::string accepted;
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        char out[16];
        uint32_t n = sizeof out;
        if (ConvertWithConverters(&in, 1, from, out, n, to) != 1) {
            plan->refused[b] = true;
            // Trouble with a byte from 80 up does not spoil the ASCII shortcut. The UTF-8 lead
            // byte C3 is refused when alone, yet UTF-8 to ISO-8859-1 can still copy pure ASCII
            // text.
            ascii = ascii && b >= 0x80;
            identity = false;
            continue;
        }
        // One byte may become several: E9 in ISO-8859-1 gives C3 A9 in UTF-8, so n is 2 and a
        // byte-for-byte table is impossible.
        if (n != 1) {
            table = false;
            ascii = ascii && b >= 0x80;
            identity = false;
            continue;
        }
        plan->bytes[b] = static_cast<unsigned char>(out[0]);
        if (out[0] != in) {
            ascii = ascii && b >= 0x80;
            identity = false;
        }
        accepted += in;
    }
    // If ascii still holds, 00-7F were all accepted, in order, so the first 128 accepted bytes are
    // exactly those.
    plan->asciiSame = ascii && SameTogether(*plan, accepted.substr(0, 0x80), from);
    plan->table = table && SameTogether(*plan, accepted, from);
    plan->identity = plan->table && identity;
    return plan;
}

// The plan of a pair: looked up without a lock, made and published on first use.
const BytePlan& PlanFor(const I18NEncodingContext& from, const I18NEncodingContext& to) {
    // Plans hang off the source encoding in a linked list that only grows at its head. Published
    // plans are not deleted here, so the returned reference stays usable and readers need no lock.
    // Acquire pairs with the release below, so a reader sees a finished plan.
    std::atomic<BytePlan*>& plans = InfoOf(from).plans;
    BytePlan* head = plans.load(std::memory_order_acquire);
    for (const BytePlan* plan = head; plan != nullptr; plan = plan->next) {
        if (plan->to == &to) return *plan;
    }
    BytePlan* made = BuildPlan(from, to);
    made->next = head;
    // A failed exchange puts the current head into made->next, so the new plan is already linked
    // for the next try. Another thread may have published the same pair meanwhile; the list is
    // searched again and the unpublished duplicate is dropped.
    while (!plans.compare_exchange_weak(made->next, made, std::memory_order_release, std::memory_order_acquire)) {
        for (const BytePlan* plan = made->next; plan != nullptr; plan = plan->next) {
            if (plan->to == &to) {
                delete made;
                return *plan;
            }
        }
    }
    return *made;
}

// Collects all bytes with OR and tests the top bits once at the end. For 41 C3 the collected value
// is C3, its bit 80 is set and the result is false. An empty text gives true.
bool SevenBit(const char* bytes, uint32_t length) {
    uint64_t any = 0;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        // Copying through memcpy allows a source at any alignment.
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < length; ++i) any |= static_cast<unsigned char>(bytes[i]);
    return (any & 0x8080808080808080ull) == 0;
}

}  // namespace

// ---- contexts ----

I18NEncodingContext::I18NEncodingContext(const std::string& name, const std::string& converterName,
                                         int32_t ccsid, int32_t minBytes, int32_t maxBytes)
    : m_name(name),
      m_converterName(converterName),
      m_ccsid(ccsid),
      m_minBytes(minBytes),
      m_maxBytes(maxBytes) {}

// Gives the bytes that stand for an ASCII character in this encoding; in CCSID 37 an 'A' becomes
// the byte C1. Input above 7F, or a failed conversion, gives an empty string.
std::string I18NEncodingContext::FromASCII(char c) const {
    if (static_cast<unsigned char>(c) > 0x7F) return {};
    std::u16string u(1, static_cast<char16_t>(static_cast<unsigned char>(c)));
    std::string out;
    if (!FromUnicode(u, *this, out)) return {};
    return out;
}

// ---- encodings ----

I18NEncoding::I18NEncoding(const I18NEncodingContext* context)
    : m_context(context ? context : GetDefaultContext()) {}

const I18NEncodingContext* I18NEncoding::GetContext(const char* name) {
    if (!name || !*name || std::strlen(name) > 128) return nullptr;
    return LookUp(name, OpenByName);
}

const I18NEncodingContext* I18NEncoding::GetContext(const StringProxy& name) {
    if (name.empty() || name.size() > 128) return nullptr;
    return GetContext(name.str().c_str());
}

const I18NEncodingContext* I18NEncoding::GetContext(int32_t ccsid) {
    if (ccsid <= 0) return nullptr;
    return LookUp("#" + std::to_string(ccsid), OpenByNumber);
}

bool I18NEncoding::IsValid(const char* name) {
    return GetContext(name) != nullptr;
}
bool I18NEncoding::IsValid(const StringProxy& name) {
    return GetContext(name) != nullptr;
}
bool I18NEncoding::IsValid(int32_t ccsid) {
    return GetContext(ccsid) != nullptr;
}

// The first call decides: the encoding named in the environment variable if ICU knows it,
// otherwise ISO-8859-1. Later changes to the variable have no effect once a default is stored.
const I18NEncodingContext* I18NEncoding::GetDefaultContext() {
    EncodingRegistry& reg = Encodings();
    const I18NEncodingContext* ctx = reg.defaultContext.load();
    if (ctx) return ctx;
    const char* over = std::getenv("SYSTEM_ENCODING_OVERRIDE");
    if (over && *over) ctx = GetContext(over);
    if (!ctx) ctx = GetContext("ISO-8859-1");
    const I18NEncodingContext* expected = nullptr;
    // Stores the choice only if no default exists yet. A context set by another thread in the
    // meantime wins, and the reload returns that one.
    reg.defaultContext.compare_exchange_strong(expected, ctx);
    return reg.defaultContext.load();
}

// Affects I18NEncoding objects made afterwards; existing ones keep the context they took in their
// constructor.
bool I18NEncoding::SetDefaultContext(const I18NEncodingContext* context) {
    if (!context) return false;
    Encodings().defaultContext.store(context);
    return true;
}

const I18NEncodingContext* I18NEncoding::GetNativeContext() {
    static const I18NEncodingContext* native = GetContext("UTF-8");
    return native;
}

// Counts characters, not bytes: "é" in UTF-8 is two bytes and counts as 1. An invalid sequence
// counts as a character too, so the result is defined for damaged text. Single-byte encodings need
// no scan.
size_t I18NEncoding::StringLength(const char* bytes, size_t length) const {
    if (!bytes) return 0;
    if (InfoOf(*m_context).kind == EncodingInfo::SingleByte) return length;
    Scanner sc(*m_context);
    size_t count = 0, pos = 0;
    while (pos < length) {
        int32_t cp;
        pos += sc.Next(bytes + pos, length - pos, cp);
        ++count;
    }
    return count;
}

size_t I18NEncoding::CalcBufferSize(size_t characters) const {
    size_t per = static_cast<size_t>(GetMaxBytesPerChar() > 0 ? GetMaxBytesPerChar() : 1);
    // Tests before multiplying and returns SIZE_MAX where the product would wrap around. For
    // UTF-8, ten characters need 10 * 4 = 40 bytes.
    if (characters > SIZE_MAX / per) return SIZE_MAX;
    return characters * per;
}

// Returns the byte offset after count characters, or the end of the text when it holds fewer.
size_t I18NEncoding::ConsumeChars(const char* bytes, size_t length, size_t count) const {
    if (!bytes) return 0;
    Scanner sc(*m_context);
    size_t pos = 0;
    for (size_t i = 0; i < count && pos < length; ++i) {
        int32_t cp;
        pos += sc.Next(bytes + pos, length - pos, cp);
    }
    return pos;
}

size_t I18NEncoding::ConsumeWhiteSpace(const char* bytes, size_t length) const {
    if (!bytes) return 0;
    Scanner sc(*m_context);
    size_t pos = 0;
    while (pos < length) {
        int32_t cp;
        size_t n = sc.Next(bytes + pos, length - pos, cp);
        if (!IsWhite(cp)) break;
        pos += n;
    }
    return pos;
}

// Stops before the first white space. Invalid sequences are not white space, so they are stepped
// over here, while ConsumeWhiteSpace stops at them.
size_t I18NEncoding::ConsumeNonWhiteSpace(const char* bytes, size_t length) const {
    if (!bytes) return 0;
    Scanner sc(*m_context);
    size_t pos = 0;
    while (pos < length) {
        int32_t cp;
        size_t n = sc.Next(bytes + pos, length - pos, cp);
        if (IsWhite(cp)) break;
        pos += n;
    }
    return pos;
}

bool I18NEncoding::IsSpace(const char* bytes, size_t length) const {
    int32_t cp = 0;
    return GetNextChar(bytes, length, cp) > 0 && IsWhite(cp);
}

bool I18NEncoding::IsPrint(const char* bytes, size_t length) const {
    int32_t cp = 0;
    // The explicit test is needed because ICU regards U+FFFD itself as printable. Only the first
    // character of the text is judged.
    return GetNextChar(bytes, length, cp) > 0 && cp != kInvalidChar && u_isprint(cp);
}

// Returns 0 only for null or empty input, with codePoint 0. An invalid sequence returns its byte
// count with kInvalidChar, so callers that care must check the code point as well.
size_t I18NEncoding::GetNextChar(const char* bytes, size_t length, int32_t& codePoint) const {
    codePoint = 0;
    if (!bytes || length == 0) return 0;
    Scanner sc(*m_context);
    return sc.Next(bytes, length, codePoint);
}

// Compares bytes but advances by characters, so a match can begin only where a character begins.
// In a two-byte encoding the second byte of a character may equal an ASCII needle, and a plain
// byte search would report it. The result is a byte offset; an empty needle is found at 0.
size_t I18NEncoding::FindString(const char* bytes, size_t length, const char* needle,
                                size_t needleLength) const {
    if (!bytes || !needle) return npos;
    if (needleLength == 0) return 0;
    Scanner sc(*m_context);
    size_t pos = 0;
    while (pos < length && length - pos >= needleLength) {
        if (std::memcmp(bytes + pos, needle, needleLength) == 0) return pos;
        int32_t cp;
        pos += sc.Next(bytes + pos, length - pos, cp);
    }
    return npos;
}

// Turns a range of characters into a range of bytes. For "héllo" in UTF-8 with startChar 1 and
// count 2, byteStart is 1, byteLength is 3 because "é" takes two bytes, and found is 2.
bool I18NEncoding::Substring(const char* bytes, size_t length, size_t startChar, size_t count,
                             size_t& byteStart, size_t& byteLength, size_t* found) const {
    byteStart = 0;
    byteLength = 0;
    if (found) *found = 0;
    if (!bytes && length > 0) return false;
    Scanner sc(*m_context);
    size_t pos = 0, skipped = 0;
    while (skipped < startChar && pos < length) {
        int32_t cp;
        pos += sc.Next(bytes + pos, length - pos, cp);
        ++skipped;
    }
    byteStart = pos;
    // A start exactly at the end of the text is valid and gives an empty range; a start beyond it
    // fails, with byteStart at the end.
    if (skipped < startChar) return false;
    size_t taken = 0;
    while ((count == npos || taken < count) && pos < length) {
        int32_t cp;
        pos += sc.Next(bytes + pos, length - pos, cp);
        ++taken;
    }
    byteLength = pos - byteStart;
    if (found) *found = taken;
    // When the text ends early the result is false, but byteLength and found still describe the
    // part that exists. With npos the rest of the text is taken, and that counts as success.
    return count == npos || taken == count;
}

std::string I18NEncoding::ToLower(const char* bytes, size_t length, const I18NLocaleContext* locale) const {
    return MapCase(bytes, length, *m_context, locale, false);
}

std::string I18NEncoding::ToUpper(const char* bytes, size_t length, const I18NLocaleContext* locale) const {
    return MapCase(bytes, length, *m_context, locale, true);
}

// ---- locales ----

I18NLocale::I18NLocale(const I18NLocaleContext* context)
    : m_context(context ? context : GetDefaultContext()) {}

// Normalizes the name, checks its language and country, and only then takes the mutex and looks
// the context up or creates it. Created contexts are kept by the registry, so the returned pointer
// is not the caller's to release.
const I18NLocaleContext* I18NLocale::GetContext(const char* name) {
    if (!name || !*name || std::strlen(name) >= ULOC_FULLNAME_CAPACITY) return nullptr;
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = uloc_getName(name, canonical, sizeof canonical, &err);
    // A name that fills the buffer leaves no room for a terminator. ICU reports that as a warning,
    // not a failure, yet the string functions below need the terminator, so it is refused.
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return nullptr;
    char language[ULOC_LANG_CAPACITY];
    char country[ULOC_COUNTRY_CAPACITY];
    err = U_ZERO_ERROR;
    uloc_getLanguage(canonical, language, sizeof language, &err);
    if (U_FAILURE(err) || !*language) return nullptr;
    err = U_ZERO_ERROR;
    uloc_getCountry(canonical, country, sizeof country, &err);
    if (U_FAILURE(err)) return nullptr;
    auto known = [](const char* const* list, const char* code) {
        for (; list && *list; ++list) {
            if (std::strcmp(*list, code) == 0) return true;
        }
        return false;
    };
    // uloc accepts any well-formed tag; a locale is valid only when its parts are real codes.
    if (!known(uloc_getISOLanguages(), language)) return nullptr;
    // A missing country is accepted, so "de" is as valid as "de_DE".
    if (*country && !known(uloc_getISOCountries(), country)) return nullptr;

    LocaleRegistry& reg = Locales();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.byName.find(canonical);
    if (it != reg.byName.end()) return it->second;
    auto* ctx = new I18NLocaleContext(canonical);
    ctx->AddRef();
    reg.byName.emplace(canonical, ctx);
    return ctx;
}

const I18NLocaleContext* I18NLocale::GetContext(const StringProxy& name) {
    if (name.empty() || name.size() >= ULOC_FULLNAME_CAPACITY) return nullptr;
    return GetContext(name.str().c_str());
}

bool I18NLocale::IsValid(const char* name) {
    return GetContext(name) != nullptr;
}
bool I18NLocale::IsValid(const StringProxy& name) {
    return GetContext(name) != nullptr;
}

const I18NLocaleContext* I18NLocale::GetDefaultContext() {
    LocaleRegistry& reg = Locales();
    const I18NLocaleContext* ctx = reg.defaultContext.load();
    if (ctx) return ctx;
    const I18NLocaleContext* expected = nullptr;
    // As with encodings, a default set by another thread in the meantime is kept, and the reload
    // returns it.
    reg.defaultContext.compare_exchange_strong(expected, GetContext("en_US"));
    return reg.defaultContext.load();
}

bool I18NLocale::SetDefaultContext(const I18NLocaleContext* context) {
    if (!context) return false;
    Locales().defaultContext.store(context);
    return true;
}

// ---- conversion and trimming ----

int I18NConvertEncoding(const char* source, uint32_t length, const I18NEncodingContext& from,
                        char* destination, uint32_t& destinationLength, const I18NEncodingContext& to) {
    // destinationLength carries the capacity in and the written size out. Clearing it first means
    // that each failure return reports 0 bytes.
    uint32_t capacity = destinationLength;
    destinationLength = 0;
    if ((!source && length > 0) || (!destination && capacity > 0)) return 0;
    if (length == 0) return 1;
    if (length > INT32_MAX || capacity > INT32_MAX) return 0;
    // Tries the cheap ways first: a byte table, then a plain copy for pure ASCII, and the
    // converters last. The plan was checked against the converters, so the choice changes the cost
    // and not the result.
    if (g_byteTables.load(std::memory_order_relaxed)) {
        const BytePlan& plan = PlanFor(from, to);
        if (plan.table) {
            // Only what fits is converted, then the length is compared with the capacity. A
            // refused byte or a short buffer ends in 0, though the destination may already hold
            // part of the output.
            const uint32_t n = std::min(length, capacity);
            const auto* in = reinterpret_cast<const unsigned char*>(source);
            for (uint32_t i = 0; i < n; ++i) {
                if (plan.refused[in[i]]) return 0;
                destination[i] = static_cast<char>(plan.bytes[in[i]]);
            }
            if (length > capacity) return 0;
            destinationLength = length;
            return 1;
        }
        // Reached when some byte of the pair has no one-byte result. One byte from 80 up anywhere
        // in the text sends the whole text to the converters.
        if (plan.asciiSame && SevenBit(source, length)) {
            if (length > capacity) return 0;
            std::memcpy(destination, source, length);
            destinationLength = length;
            return 1;
        }
    }
    destinationLength = capacity;
    return ConvertWithConverters(source, length, from, destination, destinationLength, to);
}

// Lets a caller skip a conversion and use the source bytes directly. True is a firm answer; false
// means only that it is not known without converting. Non-ASCII UTF-8 to UTF-8, for example, gives
// false because that pair has no table.
bool I18NConvertsToItself(const char* source, uint32_t length, const I18NEncodingContext& from,
                          const I18NEncodingContext& to) {
    if (length == 0) return true;
    if (!source || !g_byteTables.load(std::memory_order_relaxed)) return false;
    const BytePlan& plan = PlanFor(from, to);
    if (plan.identity) return true;
    return plan.asciiSame && SevenBit(source, length);
}

// Switched off, conversions of non-empty text go through the converters, and I18NConvertsToItself
// answers false for them. Plans already made are kept and used again once it is switched on.
void I18NSetByteTablesForTesting(bool on) {
    g_byteTables.store(on);
}

int I18NConvertEncoding(const char* source, uint32_t length, const I18NEncoding& from, char* destination,
                        uint32_t& destinationLength, const I18NEncoding& to) {
    return I18NConvertEncoding(source, length, from.GetEncodingContext(), destination, destinationLength,
                               to.GetEncodingContext());
}

int I18NTrimStringLeft(char* text, size_t& length, const I18NEncodingContext& encoding,
                       const char* characters, size_t charactersLength,
                       const I18NEncodingContext& charactersEncoding) {
    return Trim(text, length, encoding, characters, charactersLength, charactersEncoding, Left);
}

int I18NTrimStringRight(char* text, size_t& length, const I18NEncodingContext& encoding,
                        const char* characters, size_t charactersLength,
                        const I18NEncodingContext& charactersEncoding) {
    return Trim(text, length, encoding, characters, charactersLength, charactersEncoding, Right);
}

// Left and Right are separate bits, so Both runs both loops of Trim over one split of the text.
int I18NTrimString(char* text, size_t& length, const I18NEncodingContext& encoding, const char* characters,
                   size_t charactersLength, const I18NEncodingContext& charactersEncoding) {
    return Trim(text, length, encoding, characters, charactersLength, charactersEncoding, Both);
}

// Works on bytes and knows no encoding: only blank and tab are removed, and the new end is marked
// with a terminator inside the caller's buffer. A text of nothing but blanks becomes empty.
void TrimStringRight(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    text[n] = '\0';
}

// Same rule for a std::string, but the size comes from the string itself, so embedded zero bytes
// do not end the text early.
void TrimStringRight(std::string& text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    text.resize(n);
}

}  // namespace UTIK
}  // namespace QORV
