#pragma once
// Encodings and locales (ICU backed).
//
// Encoding contexts are known by any ICU alias or by IBM CCSID number (37 EBCDIC, 819 ISO-8859-1,
// 1208 UTF-8). Contexts are process-wide and live until the process ends. Default encoding
// ISO-8859-1 (overridden by SYSTEM_ENCODING_OVERRIDE), default locale en_US.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utik21/rcobject.h"
#include "utik21/stringproxy.h"
#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

class UTIK21_API I18NEncodingContext : public RCObject {
  public:
    // The standard name (the MIME name, else the IANA name, else ICU's), stable across runs.
    const char* GetName() const { return m_name.c_str(); }
    // The ICU converter name.
    const char* GetConverterName() const { return m_converterName.c_str(); }
    int32_t GetCCSID() const { return m_ccsid; }
    int32_t GetMinBytesPerChar() const { return m_minBytes; }
    int32_t GetMaxBytesPerChar() const { return m_maxBytes; }
    // The bytes of an ASCII character in this encoding (empty when it has none).
    std::string FromASCII(char c) const;

    bool operator==(const I18NEncodingContext& o) const { return m_converterName == o.m_converterName; }
    bool operator!=(const I18NEncodingContext& o) const { return !(*this == o); }

  private:
    // Made only by I18NEncoding::GetContext.
    I18NEncodingContext(const std::string& name, const std::string& converterName, int32_t ccsid,
                        int32_t minBytes, int32_t maxBytes);
    std::string m_name;
    std::string m_converterName;
    int32_t m_ccsid;
    int32_t m_minBytes;
    int32_t m_maxBytes;
    // How characters are stepped through; set once when the context is registered.
    const void* m_scanInfo = nullptr;
    friend struct I18NContextAccess;
};

class UTIK21_API I18NLocaleContext : public RCObject {
  public:
    explicit I18NLocaleContext(const std::string& name) : m_name(name) {}
    const char* GetName() const { return m_name.c_str(); }
    bool operator==(const I18NLocaleContext& o) const { return m_name == o.m_name; }
    bool operator!=(const I18NLocaleContext& o) const { return !(*this == o); }

  private:
    std::string m_name;
};

class UTIK21_API I18NLocale : public RCObject {
  public:
    // A locale object on a context (null: the default context).
    explicit I18NLocale(const I18NLocaleContext* context = nullptr);
    const I18NLocaleContext& GetLocaleContext() const { return *m_context; }
    const char* GetName() const { return m_context->GetName(); }
    bool operator==(const I18NLocale& o) const { return *m_context == *o.m_context; }

    // The context of a locale ICU knows ("tr_TR", "en_US"), or null.
    static const I18NLocaleContext* GetContext(const char* name);
    static const I18NLocaleContext* GetContext(const StringProxy& name);
    static bool IsValid(const char* name);
    static bool IsValid(const StringProxy& name);
    static const I18NLocaleContext* GetDefaultContext();
    static bool SetDefaultContext(const I18NLocaleContext* context);

  private:
    const I18NLocaleContext* m_context;
};

// Character operations on texts in one encoding. Lengths and positions are in bytes unless named
// characters. A byte sequence that is not a valid character counts as one character per byte.
class UTIK21_API I18NEncoding : public RCObject {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // An encoding object on a context (null: the default context).
    explicit I18NEncoding(const I18NEncodingContext* context = nullptr);
    explicit I18NEncoding(const I18NEncodingContext& context) : I18NEncoding(&context) {}
    const I18NEncodingContext& GetEncodingContext() const { return *m_context; }
    const char* GetName() const { return m_context->GetName(); }
    bool operator==(const I18NEncoding& o) const { return *m_context == *o.m_context; }
    bool operator!=(const I18NEncoding& o) const { return !(*this == o); }

    // Characters in a byte range.
    size_t StringLength(const char* bytes, size_t length) const;
    // Bytes enough for a number of characters.
    size_t CalcBufferSize(size_t characters) const;
    int32_t GetMinBytesPerChar() const { return m_context->GetMinBytesPerChar(); }
    int32_t GetMaxBytesPerChar() const { return m_context->GetMaxBytesPerChar(); }
    // Bytes taken by the first `count` characters (fewer when the text ends first).
    size_t ConsumeChars(const char* bytes, size_t length, size_t count) const;
    // Bytes of the leading white space / of the leading non-white characters.
    size_t ConsumeWhiteSpace(const char* bytes, size_t length) const;
    size_t ConsumeNonWhiteSpace(const char* bytes, size_t length) const;
    // Whether the first character is white space.
    bool IsSpace(const char* bytes, size_t length) const;
    // Whether the first character is printable (not a control character).
    bool IsPrint(const char* bytes, size_t length) const;
    // Byte length of the first character (0 when the text is empty); its code point in `codePoint`
    // (0xFFFD when invalid).
    size_t GetNextChar(const char* bytes, size_t length, int32_t& codePoint) const;
    // Byte offset of the first occurrence of `needle` starting on a character boundary, or npos.
    size_t FindString(const char* bytes, size_t length, const char* needle, size_t needleLength) const;
    // The characters from `startChar`, `count` of them (npos: to the end): byte start and byte length.
    // True when all asked characters exist; otherwise false with what was found. `found` gets the
    // number of characters found.
    bool Substring(const char* bytes, size_t length, size_t startChar, size_t count, size_t& byteStart,
                   size_t& byteLength, size_t* found = nullptr) const;
    // Case mapping in a locale (null: the default locale); the result is in this encoding and may
    // differ in length.
    std::string ToLower(const char* bytes, size_t length, const I18NLocaleContext* locale = nullptr) const;
    std::string ToUpper(const char* bytes, size_t length, const I18NLocaleContext* locale = nullptr) const;

    // The process-wide contexts by name (any ICU alias) or IBM CCSID; null when unknown.
    static const I18NEncodingContext* GetContext(const char* name);
    static const I18NEncodingContext* GetContext(const StringProxy& name);
    static const I18NEncodingContext* GetContext(int32_t ccsid);
    static bool IsValid(const char* name);
    static bool IsValid(const StringProxy& name);
    static bool IsValid(int32_t ccsid);
    static const I18NEncodingContext* GetDefaultContext();
    // False (and nothing changes) for null.
    static bool SetDefaultContext(const I18NEncodingContext* context);
    static bool SetDefaultContext(const I18NEncodingContext& context) { return SetDefaultContext(&context); }
    // The encoding of the program's own texts (UTF-8).
    static const I18NEncodingContext* GetNativeContext();

  private:
    const I18NEncodingContext* m_context;
};

// Converts `length` bytes from one encoding into `destination`; `destinationLength` is the capacity on
// entry and the converted length on return. 1 on success; 0 on bad arguments, an invalid source or
// when the destination is too small (nothing is written past it).
UTIK21_API int I18NConvertEncoding(const char* source, uint32_t length, const I18NEncodingContext& from,
                                   char* destination, uint32_t& destinationLength,
                                   const I18NEncodingContext& to);
UTIK21_API int I18NConvertEncoding(const char* source, uint32_t length, const I18NEncoding& from,
                                   char* destination, uint32_t& destinationLength, const I18NEncoding& to);

// Trim characters of `characters` (in `charactersEncoding`) from a text in `encoding`, in place;
// `length` becomes the trimmed length. 1 on success, 0 on bad arguments or a failed conversion.
UTIK21_API int I18NTrimStringLeft(char* text, size_t& length, const I18NEncodingContext& encoding,
                                  const char* characters, size_t charactersLength,
                                  const I18NEncodingContext& charactersEncoding);
UTIK21_API int I18NTrimStringRight(char* text, size_t& length, const I18NEncodingContext& encoding,
                                   const char* characters, size_t charactersLength,
                                   const I18NEncodingContext& charactersEncoding);
UTIK21_API int I18NTrimString(char* text, size_t& length, const I18NEncodingContext& encoding,
                              const char* characters, size_t charactersLength,
                              const I18NEncodingContext& charactersEncoding);

// Cuts trailing blanks (spaces and tabs) in place.
UTIK21_API void TrimStringRight(char* text);
UTIK21_API void TrimStringRight(std::string& text);

}  // namespace UTIK
}  // namespace QORV
