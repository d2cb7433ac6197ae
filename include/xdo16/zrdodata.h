#pragma once
// Typed data values of the data-object library.
//
// Every failure (a text that does not convert, a type that cannot be compared, a bad argument) is
// thrown as QORV::UTIK::UserMessageException with a message of the "Data Object Message Set".
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "xdo16/xdo16api.h"

namespace QORV {
namespace XDO {

// Type numbers of a ZRDOData.
enum ZRDODataType : int {
    ZRDO_NONE = 0,
    ZRDO_BYTES = 1,   // raw bytes, compared byte-wise
    ZRDO_STRING = 2,  // text in the value's code set
    ZRDO_CHAR = 3,
    ZRDO_UCHAR = 4,
    ZRDO_SHORT = 5,
    ZRDO_USHORT = 6,
    ZRDO_INT = 7,
    ZRDO_UINT = 8,
    ZRDO_LONG = 9,    // 64-bit
    ZRDO_ULONG = 10,  // 64-bit
    ZRDO_FLOAT = 11,
    ZRDO_DOUBLE = 12,
    ZRDO_STRING_FORM = 13,  // text form of a value, treated like a text
    ZRDO_DATETIME = 14,
    ZRDO_DATE = 15,
    ZRDO_TIME = 16,
    ZRDO_WSTRING = 17,  // text, like 2
    ZRDO_EXTENDED = 19  // holds a ZRDODataExtendedOpaque and compares through it
};

// A transformation applied to a text before it is compared or tested for emptiness.
class XDO16_API ZRDODataFilter {
  public:
    ZRDODataFilter() = default;
    virtual ~ZRDODataFilter();
    virtual ZRDODataFilter* clone() const = 0;
    // The filtered text as a new zero-terminated buffer the caller frees with delete[]; its length in
    // filteredLength. The text is in codeSet (null: the default encoding).
    virtual char* apply(const char* text, long length, long& filteredLength,
                        const UTIK::I18NEncodingContext* codeSet,
                        const UTIK::I18NLocaleContext* locale) const = 0;

  protected:
    ZRDODataFilter(const ZRDODataFilter&) = default;
    ZRDODataFilter& operator=(const ZRDODataFilter&) = default;
};

// Base of extended values (decimals, ISO dates and times). A value of type 19 holds one and
// compares through it.
class XDO16_API ZRDODataExtendedOpaque {
  public:
    ZRDODataExtendedOpaque();
    ZRDODataExtendedOpaque(const UTIK::I18NEncodingContext* codeSet, const UTIK::I18NLocaleContext* locale);
    virtual ~ZRDODataExtendedOpaque();

    // A copy with the same content, locale and code set.
    virtual ZRDODataExtendedOpaque* clone() const = 0;
    // A new value of the same class with the same locale and code set and no content.
    virtual ZRDODataExtendedOpaque* createEmpty() const = 0;
    // Names the class; values compare only with values of the same name.
    virtual const char* getTypeName() const = 0;
    // Sets the content from a text in this value's code set; throws when the text does not convert.
    virtual void setValue(const char* text, long length, int mode) = 0;
    virtual bool hasValue() const = 0;
    // The content as canonical ASCII text (empty without content).
    virtual std::string getText() const = 0;
    // Below 0, 0 or above 0; a value without content is below one with content and equal to another
    // without. Throws for a value of another class.
    virtual int compare(const ZRDODataExtendedOpaque& other) const = 0;

    virtual void setLocale(const UTIK::I18NLocaleContext* locale);
    virtual void setCodeSet(const UTIK::I18NEncodingContext* codeSet);
    // Null when none was set (the defaults apply).
    const UTIK::I18NLocaleContext* getLocale() const { return m_locale; }
    const UTIK::I18NEncodingContext* getCodeSet() const { return m_codeSet; }

  protected:
    ZRDODataExtendedOpaque(const ZRDODataExtendedOpaque&) = default;
    ZRDODataExtendedOpaque& operator=(const ZRDODataExtendedOpaque&) = default;
    // The text in this value's code set decoded to ASCII/UTF-8; throws when it does not convert.
    std::string decodeText(const char* text, long length) const;

    const UTIK::I18NEncodingContext* m_codeSet = nullptr;
    const UTIK::I18NLocaleContext* m_locale = nullptr;
};

// A typed value with a type number, a content, a locale, a code set and a text case mode.
// Texts are held in the value's code set. A value without a code set or locale uses the defaults.
class XDO16_API ZRDOData {
  public:
    ZRDOData();
    ZRDOData(const UTIK::I18NEncodingContext* codeSet, const UTIK::I18NLocaleContext* locale);
    ZRDOData(const ZRDOData& other);
    ZRDOData& operator=(const ZRDOData& other);
    ~ZRDOData();

    // Types an empty value (any type but 19, which needs an extended value); drops the content.
    void setDataType(int type);
    int getDataType() const { return m_type; }
    // Texts and bytes: their byte count; numbers: their size; dates: the length of their text form;
    // extended values: the length of their text; 0 when empty.
    long getDataLength() const;

    // Data of a kind: 1 bytes, 2 (or 17, 13) text in this value's code set; 0 a text that is
    // converted into the value's current type (a text when it has none).
    void setValue(const char* data, long length, int kind);
    // A zero-terminated text (type 2).
    void setValue(const char* text);
    void setValue(int16_t value);
    void setValue(uint16_t value);
    void setValue(int32_t value);
    void setValue(uint32_t value);
    void setValue(int64_t value);
    void setValue(uint64_t value);
    void setValue(double value);
    // A broken-down time (tm_year from 1900, tm_mon from 0) of kind 14 date and time, 15 date, 16 time.
    void setValue(const struct tm& time, int kind);
    // Another value's content, type and case mode; this value keeps its locale and code set.
    // Texts are converted into this value's code set.
    void setValue(const ZRDOData& other);
    // Holds the extended value (type 19); adopt 1 makes this value own it.
    void setValue(ZRDODataExtendedOpaque* value, int adopt);

    // The value converted to the requested form; throws when it does not convert or is out of range.
    void getValue(int16_t& value) const;
    void getValue(uint16_t& value) const;
    void getValue(int32_t& value) const;
    void getValue(uint32_t& value) const;
    void getValue(int64_t& value) const {
        // A signed integer as it is held; any other converts.
        if (m_type == ZRDO_CHAR || m_type == ZRDO_SHORT || m_type == ZRDO_INT || m_type == ZRDO_LONG) {
            value = m_int;
            return;
        }
        getConvertedValue(value);
    }
    void getValue(uint64_t& value) const;
    void getValue(double& value) const;
    void getValue(struct tm& time) const;
    // The text form in codeSet (null: this value's code set). Bytes are given as they are.
    void getValue(std::string& text, const UTIK::I18NEncodingContext* codeSet) const;
    // As above, as a new zero-terminated buffer the caller frees with delete[]; mode 2 (or 0) the
    // text form, mode 1 the stored bytes of a text or bytes value without conversion.
    void getValue(char*& text, long& length, const UTIK::I18NEncodingContext* codeSet, int mode) const;

    void setLocale(const UTIK::I18NLocaleContext* locale);
    void setCodeSet(const UTIK::I18NEncodingContext* codeSet);
    // The contexts in use (the defaults when none was set).
    const UTIK::I18NLocaleContext* getLocale() const;
    const UTIK::I18NEncodingContext* getCodeSet() const;

    // Empties the value; locale, code set and case mode stay.
    void clear(int mode = 0);

    bool isCaseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive() { m_caseSensitive = true; }
    void setCaseInsensitive() { m_caseSensitive = false; }

    // The extended value of a type-19 value (mode 2: the held object, not a copy). 1 when there is
    // one, else 0 with out null.
    int getExtendedValue(ZRDODataExtendedOpaque*& out, int mode) const;

    // Below 0, 0 or above 0 as this value is smaller than, equal to or greater than other:
    // - as the template's extended type (both values converted to it);
    // - as the given type (0: this value's own type);
    // - as this value's own type.
    // The filter is applied to both texts first; texts compare in this value's case mode, by
    // character. An empty value is below every other value. flags: pass 0.
    // A text compared as an integer type is read as far as it is a number and cut there: "12.9"
    // equals the integer 12. A text with no leading number does not compare (it throws).
    int compare(const ZRDOData& other, const ZRDODataExtendedOpaque* extendedTemplate,
                const ZRDODataFilter* filter, int flags) const;
    int compare(const ZRDOData& other, int type, const ZRDODataFilter* filter, int flags) const;
    int compare(const ZRDOData& other, const ZRDODataFilter* filter, int flags) const;

    // A text or bytes value as the number a compare in an integer type other than the character
    // types reads from it: out becomes a 64-bit integer or a whole double that every such compare
    // reads the same, so that many compares against one text read it once. False, with out
    // untouched, when the value is of another type or its text gives no number such a value holds:
    // a compare with the value itself then answers, or throws, as it always does.
    bool getCompareNumber(ZRDOData& out) const;

    // What a text compare reads of one side, taken once for many compares of the same value. It
    // points into the value, so it holds while the value is unchanged (and, unless `lasting`, while
    // the process's default code set and locale are).
    struct TextCompareForm {
        const char* data = nullptr;
        size_t size = 0;
        const UTIK::I18NEncodingContext* codeSet = nullptr;  // null: no form (not a text or bytes value)
        bool text = false;         // a text type, not bytes
        bool byteOrdered = false;  // the code set orders its bytes as its characters
        bool ascii = false;        // 7-bit bytes only
        bool caseSensitive = true;
        bool asciiFold = false;    // folding ASCII letters is the locale's own lower-casing
        bool lasting = false;      // the value has its own code set and locale
    };
    // False, with the form empty, unless this is a text or bytes value.
    bool getTextCompareForm(TextCompareForm& form) const;
    // The answer of mine.compare(other, nullptr, 0) for a text `mine` and a text or bytes `other`,
    // given their forms, when it is a compare of their bytes (one byte-ordered code set, and either
    // case-sensitive or both texts 7-bit under ASCII folding): true with result -1, 0 or 1. False
    // when the full compare must answer.
    static bool compareTextForms(const TextCompareForm& mine, const TextCompareForm& other, int& result) {
        if (!mine.text || !mine.byteOrdered || !other.codeSet) return false;
        if (!mine.caseSensitive && !(mine.asciiFold && mine.ascii && other.ascii)) return false;
        if (mine.codeSet != other.codeSet && !sameCodeSet(*mine.codeSet, *other.codeSet)) return false;
        result = compareTextBytes(mine.data, mine.size, other.data, other.size, !mine.caseSensitive);
        return true;
    }
    // Two texts by their bytes, ASCII letters folded to lower case when `fold`: -1, 0 or 1.
    static int compareTextBytes(const char* a, size_t aSize, const char* b, size_t bSize, bool fold) {
        const size_t n = aSize < bSize ? aSize : bSize;
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]);
            unsigned char y = static_cast<unsigned char>(b[i]);
            if (x == y) continue;
            if (fold) {
                if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
                if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
                if (x == y) continue;
            }
            return x < y ? -1 : 1;
        }
        return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
    }
    // Whether two code sets are the same one (the compare's own test).
    static bool sameCodeSet(const UTIK::I18NEncodingContext& a, const UTIK::I18NEncodingContext& b);

  private:
    void getConvertedValue(int64_t& value) const;
    void reset();
    void copyFrom(const ZRDOData& other);

    int m_type = ZRDO_NONE;
    bool m_caseSensitive = true;
    bool m_extOwned = false;
    const UTIK::I18NEncodingContext* m_codeSet = nullptr;
    const UTIK::I18NLocaleContext* m_locale = nullptr;
    std::string m_bytes;  // texts and bytes
    int64_t m_int = 0;    // signed integer types
    uint64_t m_uint = 0;  // unsigned integer types
    double m_double = 0;  // 11, 12
    struct tm m_time {};  // 14, 15, 16
    ZRDODataExtendedOpaque* m_ext = nullptr;
};

}  // namespace XDO
}  // namespace QORV
