// Exported value types: NameValuePair, ZRFunctionKeyPairCollection and the hexadecimal conversions.
#include <algorithm>
#include <cstring>
#include <new>

#include "xrengine/hexconv.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/zrfunctionkeypaircollection.h"

namespace {

char* NewText(int size) {
    char* text = new char[size + 1];
    text[0] = '\0';
    return text;
}

// Copies at most size characters and terminates.
void CopyBounded(char* to, const char* from, int size) {
    // MakeNull leaves both members null and Set may still run afterwards, so a null target is
    // skipped here.
    if (to == nullptr) return;
    // strnlen stops at size, so the source needs no terminator within that range. With size 3,
    // "abcdef" is stored as "abc"; a null source stores an empty text.
    size_t n = from ? strnlen(from, static_cast<size_t>(size)) : 0;
    if (n > 0) memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

NameValuePair::NameValuePair() : NameValuePair(120) {}

NameValuePair::NameValuePair(int sz) : name(nullptr), value(nullptr), size(sz < 0 ? 0 : sz) {
    name = NewText(size);
    value = NewText(size);
}

NameValuePair::NameValuePair(const NameValuePair& other) : name(nullptr), value(nullptr), size(other.size) {
    name = NewText(size);
    value = NewText(size);
    CopyBounded(name, other.name, size);
    CopyBounded(value, other.value, size);
}

NameValuePair& NameValuePair::operator=(const NameValuePair& other) {
    if (this == &other) return *this;
    // Both new buffers exist before MakeNull drops the old ones, so an allocation that throws
    // leaves this object's texts and size as they were.
    char* newName = NewText(other.size);
    char* newValue = NewText(other.size);
    CopyBounded(newName, other.name, other.size);
    CopyBounded(newValue, other.value, other.size);
    MakeNull();
    name = newName;
    value = newValue;
    size = other.size;
    return *this;
}

NameValuePair::~NameValuePair() {
    MakeNull();
}

void NameValuePair::Set(const char* n, const char* v) {
    CopyBounded(name, n, size);
    CopyBounded(value, v, size);
}

// Setting the members to null makes a second call, such as the one from the destructor, delete
// null pointers and do nothing. The size is kept.
void NameValuePair::MakeNull() {
    delete[] name;
    delete[] value;
    name = nullptr;
    value = nullptr;
}

// ---------------------------------------------------------------------------------------------

struct ZRFunctionKeyPairCollection::Registry {
    // Slots below count hold pairs sorted by key, the rest up to capacity are spare. There is no
    // destructor, so the array has to be deleted separately.
    int capacity = 100;
    int count = 0;
    Pair* pairs = nullptr;
    int growth = 100;
};

namespace {

int CompareKeys(const char* a, const char* b) {
    return strcmp(a, b);
}  // unsigned byte order

ZRFunctionKeyPairCollection::Pair* NewPairs(int capacity) {
    auto* pairs = new (std::nothrow) ZRFunctionKeyPairCollection::Pair[capacity];
    if (pairs != nullptr) {
        for (int i = 0; i < capacity; ++i) pairs[i] = {nullptr, nullptr};
    }
    return pairs;
}

}  // namespace

ZRFunctionKeyPairCollection::ZRFunctionKeyPairCollection() : registry(new (std::nothrow) Registry) {
    if (registry != nullptr) {
        registry->pairs = NewPairs(registry->capacity);
        if (registry->pairs == nullptr) {
            delete registry;
            registry = nullptr;
        }
    }
}

ZRFunctionKeyPairCollection::~ZRFunctionKeyPairCollection() {
    if (registry != nullptr) delete[] registry->pairs;
    delete registry;
}

ZRFunctionKeyPairCollection::ZRFunctionKeyPairCollection(const ZRFunctionKeyPairCollection& other)
    : registry(nullptr) {
    *this = other;
}

ZRFunctionKeyPairCollection& ZRFunctionKeyPairCollection::operator=(
    const ZRFunctionKeyPairCollection& other) {
    if (this == &other) return *this;
    Registry* copy = nullptr;
    if (other.registry != nullptr) {
        // This also copies the source's pairs pointer, which is replaced at once by a new array.
        // If that allocation fails, deleting copy frees only the record, and the source keeps its
        // array.
        copy = new (std::nothrow) Registry(*other.registry);
        if (copy != nullptr) {
            copy->pairs = NewPairs(copy->capacity);
            if (copy->pairs == nullptr) {
                delete copy;
                copy = nullptr;
            } else {
                std::copy(other.registry->pairs, other.registry->pairs + other.registry->count, copy->pairs);
            }
        }
    }
    if (registry != nullptr) delete[] registry->pairs;
    delete registry;
    registry = copy;
    return *this;
}

// Returns 1 when the pair was added and 0 when it was refused. The key pointer is stored without
// copying its text, so the text must outlive this collection and its copies.
int ZRFunctionKeyPairCollection::AddPair(ZRUserFunction* function, const char* key) {
    if (registry == nullptr || registry->pairs == nullptr || key == nullptr) return 0;
    Registry& r = *registry;
    if (r.count >= r.capacity) return 0;
    Pair* end = r.pairs + r.count;
    Pair* hit = std::lower_bound(r.pairs, end, key,
                                 [](const Pair& p, const char* k) { return CompareKeys(p.key, k) < 0; });
    // A key whose first pair has a function is refused. A first pair without one does not block
    // the key, so another pair with the same key can follow it.
    if (hit != end && CompareKeys(hit->key, key) == 0 && hit->function != nullptr) return 0;

    r.pairs[r.count++] = {function, key};
    // The binary searches here and in Lookup need sorted pairs, so order is restored after each
    // append. The stable sort keeps equal keys in order of arrival.
    std::stable_sort(r.pairs, r.pairs + r.count,
                     [](const Pair& a, const Pair& b) { return CompareKeys(a.key, b.key) < 0; });

    // The array grows as soon as it is full: the 100th pair enlarges it from 100 to 200 slots. If
    // that allocation fails, the pair stays and the next call is refused by the capacity check
    // above.
    if (r.count == r.capacity) {
        Pair* grown = NewPairs(r.capacity + r.growth);
        if (grown != nullptr) {
            std::copy(r.pairs, r.pairs + r.count, grown);
            delete[] r.pairs;
            r.pairs = grown;
            r.capacity += r.growth;
        }
    }
    return 1;
}

ZRUserFunction* ZRFunctionKeyPairCollection::Lookup(const char* key) const {
    if (registry == nullptr || registry->pairs == nullptr || key == nullptr) return nullptr;
    const Registry& r = *registry;
    const Pair* end = r.pairs + r.count;
    const Pair* hit =
        std::lower_bound(static_cast<const Pair*>(r.pairs), end, key,
                         [](const Pair& p, const char* k) { return CompareKeys(p.key, k) < 0; });
    // A pair without a function may precede one with a function under the same key.
    for (; hit != end && CompareKeys(hit->key, key) == 0; ++hit) {
        if (hit->function != nullptr) return hit->function;
    }
    return nullptr;
}

int ZRFunctionKeyPairCollection::Count() const {
    return registry ? registry->count : 0;
}
int ZRFunctionKeyPairCollection::Capacity() const {
    return registry ? registry->capacity : 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Folding to upper case first lets one offset serve both cases: 'a' becomes 'A', 65 - 48 = 17, and
// 17 - 7 = 10. Digits stay at 0 to 9.
int HexValue(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int v = c - '0';
    if (v > 9) v -= 7;
    return v;
}

}  // namespace

int hexToRaw(const char* text, char* out, int length) {
    if (text == nullptr || out == nullptr || length < 0) return 0;
    if (text[0] == '0' && text[1] == 'x') text += 2;
    // A length of 0 means the whole text: "0x1A2B" has four digits after its prefix, so length
    // becomes 2 and out receives 0x1A and 0x2B.
    if (length == 0) length = static_cast<int>(strlen(text) / 2);
    int i = 0;
    for (; i < length; ++i) {
        char hi = text[2 * i];
        if (hi == '\0') break;
        char lo = text[2 * i + 1];
        // A digit without a partner is dropped: "1A2" with length 2 writes one byte and returns 1.
        if (lo == '\0') break;
        out[i] = static_cast<char>(((HexValue(hi) << 4) | HexValue(lo)) & 0xFF);
    }
    return i;
}

// The out buffer needs 2 * length + 3 characters for prefix, digits and terminator, or 4 when
// length is 0, which gives "0x0". The bytes 0x1A and 0x0F give "0x1A0F".
void rawToHex(const unsigned char* bytes, char* out, const int& length) {
    static const char digits[] = "0123456789ABCDEF";
    if (out == nullptr) return;
    out[0] = '0';
    out[1] = 'x';
    if (length == 0) {
        out[2] = '0';
        out[3] = '\0';
        return;
    }
    int p = 2;
    if (bytes != nullptr) {
        for (int i = 0; i < length; ++i) {
            out[p++] = digits[bytes[i] >> 4];
            out[p++] = digits[bytes[i] & 0x0F];
        }
    }
    out[p] = '\0';
}

// ---------------------------------------------------------------------------------------------

#include "zrvaluetypes.h"

namespace {

// The caller owns the result and frees it with delete[]. A null source with a positive length
// gives that many zero bytes.
char* CopyBytes(const char* bytes, int length) {
    char* copy = new char[length + 1];
    if (length > 0 && bytes != nullptr) {
        memcpy(copy, bytes, static_cast<size_t>(length));
    } else if (length > 0) {
        memset(copy, 0, static_cast<size_t>(length));
    }
    copy[length] = '\0';
    return copy;
}

char* CopyText(const char* text) {
    return CopyBytes(text, text ? static_cast<int>(strlen(text)) : 0);
}

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

// The initializers rely on the declaration order in the class, where capacity comes before length.
// A negative len counts as 0.
NBinType::NBinType(int len, const char* b) : capacity(len < 0 ? 0 : len), length(capacity), bytes(nullptr) {
    bytes = CopyBytes(b, length);
}

NBinType::NBinType(int len, int outputType, int literalType, const char* b) : NBinType(len, b) {
    outputDataTypeId = outputType;
    literalDataTypeId = literalType;
}

NBinType::~NBinType() {
    delete[] bytes;
}

void NBinType::Assign(int len, const char* b) {
    if (len < 0) len = 0;
    if (len > capacity) {
        char* grown = new char[len + 1];
        delete[] bytes;
        bytes = grown;
        capacity = len;
    }
    length = len;
    // The source may overlap this buffer, hence memmove: on "abc", Assign(2, GetBytes() + 1) moves
    // the last two bytes down and leaves "bc".
    if (len > 0 && b != nullptr) memmove(bytes, b, static_cast<size_t>(len));
    bytes[length] = '\0';
}

int NBinType::Compare(const NBinType& other) const {
    if (length != other.length) return length < other.length ? -1 : 1;
    for (int i = 0; i < length; ++i) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(other.bytes[i]);
        // This is the plain byte difference, so callers can rely only on its sign: 0x01 against
        // 0x05 gives -4. The unsigned casts put 0xE9 after 0x41 even where char is signed.
        if (a != b) return a - b;
    }
    return 0;
}

NBinTypePair::NBinTypePair(int inLength, int inOutputDataTypeId, int inLiteralDataTypeId, const char* inBytes,
                           int outLength, int outOutputDataTypeId, int outLiteralDataTypeId,
                           const char* outBytes)
    : in(inLength, inOutputDataTypeId, inLiteralDataTypeId, inBytes),
      out(outLength, outOutputDataTypeId, outLiteralDataTypeId, outBytes) {}

IFmtCtrl::IFmtCtrl(const char* n, IFmtCtrlObject* o) : name(CopyText(n)), object(o) {}

IFmtCtrl::~IFmtCtrl() {
    delete[] name;
    // The flag starts at 0, so the object stays with whoever supplied it until SetOwnsObject is
    // given a nonzero value.
    if (ownsObject && object != nullptr) delete object;
}

int IFmtCtrl::Compare(const IFmtCtrl& other) const {
    return Sign(strcmp(name, other.name));
}

FieldFormat::FieldFormat(const char* n, const char* v)
    : name(CopyText(n)), value(v ? CopyText(v) : nullptr) {}

FieldFormat::~FieldFormat() {
    delete[] name;
    delete[] value;
}

void FieldFormat::SetValue(const char* text) {
    size_t n = text ? strlen(text) : 0;
    // The length of the current text stands in for the buffer size, which is not stored. After
    // "abcdef" is replaced by "ab", setting "abcd" allocates again because 4 exceeds 2. A null
    // text stores an empty value, not null.
    if (value != nullptr && n <= strlen(value)) {
        if (n > 0) memcpy(value, text, n);
        value[n] = '\0';
        return;
    }
    char* replaced = CopyBytes(text, static_cast<int>(n));
    delete[] value;
    value = replaced;
}

int FieldFormat::Compare(const FieldFormat& a, const FieldFormat& b) {
    return Sign(strcmp(a.name, b.name));
}
