/*
 * Wraps a std::string, m_text, behind an interface whose C string arguments may be null; null
 * counts as empty text, as nothing to add or, in a search, as not found. Comparisons and the
 * case-blind search go through CompareBytes, and the numeric += overloads through AppendNumber, so
 * neither depends on the locale. The modifying members return *this for chaining.
 */
#include "pvx26tools/zrstring.h"

#include <charconv>
#include <cstring>
#include <ostream>

namespace {

unsigned char UpperAscii(unsigned char c) {
    // Bytes above 127, such as parts of a UTF-8 sequence, pass through unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Byte-wise comparison of two ranges as unsigned characters, optionally ignoring ASCII case.
int CompareBytes(const char* a, size_t alen, const char* b, size_t blen, bool noCase) {
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (noCase) {
            ca = UpperAscii(ca);
            cb = UpperAscii(cb);
        }
        // Because of the unsigned casts, byte 0xE9 sorts after 'z'; as a signed char it would sort
        // before.
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // The common part is equal, so the shorter range sorts first: "ab" before "abc".
    if (alen == blen) return 0;
    return alen < blen ? -1 : 1;
}

template <class N>
void AppendNumber(std::string& s, N value) {
    char buf[64];
    // For a double this gives the shortest text that reads back as the same value. That and a
    // 20-digit integer both fit in 64 bytes. No NUL is written, so r.ptr marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    s.append(buf, r.ptr);
}

}  // namespace

ZRString::ZRString(const char* text) : m_text(text != nullptr ? text : "") {}

ZRString::ZRString(const char* text, size_t length) {
    if (text != nullptr) m_text.assign(text, length);
}

ZRString::ZRString(const std::string& text) : m_text(text) {}

ZRString& ZRString::operator=(const char* text) {
    if (text == nullptr) {
        m_text.clear();
    } else {
        m_text = text;
    }
    return *this;
}

ZRString ZRString::substr(size_t start, size_t count) const {
    // std::string::substr throws for a start beyond the size; here the result is empty. A count
    // that is too large stops at the end.
    if (start >= m_text.size()) return ZRString();
    return ZRString(m_text.substr(start, count));
}

ZRString& ZRString::toUpper() {
    for (char& c : m_text) c = static_cast<char>(UpperAscii(static_cast<unsigned char>(c)));
    return *this;
}

size_t ZRString::find(const char* text, size_t start) const {
    // A start equal to the size is allowed, and an empty text is then found there.
    if (text == nullptr || start > m_text.size()) return npos;
    size_t pos = m_text.find(text, start);
    return pos == std::string::npos ? npos : pos;
}

size_t ZRString::findNoCase(const char* text, size_t start) const {
    if (text == nullptr || start > m_text.size()) return npos;
    size_t n = std::strlen(text);
    if (n > m_text.size()) return npos;
    // In a 5-byte string, a 3-byte text is tried at 0, 1 and 2 only, so no comparison reads past
    // the end.
    for (size_t i = start; i + n <= m_text.size(); ++i) {
        if (CompareBytes(m_text.data() + i, n, text, n, true) == 0) return i;
    }
    return npos;
}

int ZRString::compare(const char* text) const {
    if (text == nullptr) text = "";
    // strlen ends text at its first NUL, while the ZRString overload also compares NULs stored
    // inside either string.
    return CompareBytes(m_text.data(), m_text.size(), text, std::strlen(text), false);
}

int ZRString::compare(const ZRString& other) const {
    return CompareBytes(m_text.data(), m_text.size(), other.m_text.data(), other.m_text.size(), false);
}

int ZRString::compareNoCase(const char* text) const {
    if (text == nullptr) text = "";
    return CompareBytes(m_text.data(), m_text.size(), text, std::strlen(text), true);
}

ZRString& ZRString::append(const char* text) {
    if (text != nullptr) m_text.append(text);
    return *this;
}

ZRString& ZRString::append(const char* text, size_t length) {
    if (text != nullptr) m_text.append(text, length);
    return *this;
}

ZRString& ZRString::operator+=(char c) {
    m_text.push_back(c);
    return *this;
}

ZRString& ZRString::operator+=(int value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(unsigned int value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(long value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(unsigned long value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(long long value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(unsigned long long value) {
    AppendNumber(m_text, value);
    return *this;
}
ZRString& ZRString::operator+=(double value) {
    AppendNumber(m_text, value);
    return *this;
}

std::ostream& operator<<(std::ostream& os, const ZRString& s) {
    return os.write(s.data(), s.length());
}
