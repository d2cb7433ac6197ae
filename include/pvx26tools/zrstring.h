#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// A byte string. Null texts are taken as empty; positions and counts are in bytes.
class PVX26TOOLS_API ZRString {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    ZRString() = default;
    ZRString(const char* text);
    ZRString(const char* text, size_t length);
    ZRString(const std::string& text);
    ZRString(const ZRString&) = default;
    ZRString(ZRString&&) noexcept = default;
    ZRString& operator=(const ZRString&) = default;
    ZRString& operator=(ZRString&&) noexcept = default;
    ZRString& operator=(const char* text);
    ~ZRString() = default;

    const char* c_str() const { return m_text.c_str(); }
    const char* data() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    size_t length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.empty(); }
    // The byte at index, NUL past the end.
    char at(size_t index) const { return index < m_text.size() ? m_text[index] : '\0'; }

    // Up to count bytes from start; empty when start is past the end.
    ZRString substr(size_t start, size_t count = npos) const;
    // ASCII letters to upper case, in place.
    ZRString& toUpper();

    // Byte position of the first occurrence at or after start, npos when absent.
    size_t find(const char* text, size_t start = 0) const;
    // As find, with ASCII letters compared regardless of case.
    size_t findNoCase(const char* text, size_t start = 0) const;

    // Byte-wise comparison as unsigned characters: negative, 0 or positive.
    int compare(const char* text) const;
    int compare(const ZRString& other) const;
    int compareNoCase(const char* text) const;

    ZRString& append(const char* text);
    ZRString& append(const char* text, size_t length);
    ZRString& operator+=(const char* text) { return append(text); }
    ZRString& operator+=(const ZRString& other) { return append(other.data(), other.length()); }
    ZRString& operator+=(const std::string& other) { return append(other.data(), other.size()); }
    ZRString& operator+=(char c);
    // Numbers are appended as decimal text.
    ZRString& operator+=(int value);
    ZRString& operator+=(unsigned int value);
    ZRString& operator+=(long value);
    ZRString& operator+=(unsigned long value);
    ZRString& operator+=(long long value);
    ZRString& operator+=(unsigned long long value);
    ZRString& operator+=(double value);

    void clear() { m_text.clear(); }

    bool operator==(const ZRString& other) const { return m_text == other.m_text; }
    bool operator==(const char* text) const { return compare(text) == 0; }
    bool operator<(const ZRString& other) const { return compare(other) < 0; }

  private:
    std::string m_text;
};

PVX26TOOLS_API std::ostream& operator<<(std::ostream& os, const ZRString& s);
