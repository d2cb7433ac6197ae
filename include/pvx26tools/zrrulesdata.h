#pragma once
// Rules data values: exact decimals, ISO dates and times, and the right-trim filter.
#include <cstdint>
#include <string>

#include "pvx26tools/pvx26toolsapi.h"

#include "xdo16/zrdodata.h"

// An exact decimal number: sign, integer digits and up to 31 fraction digits (further digits are
// cut). No binary floating point is involved, so "10.5" equals "10.50".
class PVX26TOOLS_API ZRDODataExtendedRulesFloatV2 : public QORV::XDO::ZRDODataExtendedOpaque {
  public:
    static constexpr int kMaxFractionDigits = 31;

    ZRDODataExtendedRulesFloatV2();
    ZRDODataExtendedRulesFloatV2(const QORV::UTIK::I18NEncodingContext* codeSet,
                                 const QORV::UTIK::I18NLocaleContext* locale);

    ZRDODataExtendedOpaque* clone() const override;
    ZRDODataExtendedOpaque* createEmpty() const override;
    const char* getTypeName() const override;
    // A text [blanks][sign]digits[.digits][blanks] in this value's code set (mode 0 or 2).
    void setValue(const char* text, long length, int mode) override;
    // A whole part and the digits after the point (mode 2). The decimal text may start with "-" to
    // make a value with whole part 0 negative; a blank or empty text means no fraction.
    void setValue(int64_t wholePart, const char* decimalPart, int mode);
    bool hasValue() const override { return m_hasValue; }
    std::string getText() const override;
    int compare(const QORV::XDO::ZRDODataExtendedOpaque& other) const override;

    // Arithmetic for field functions: this += other; this /= divisor (cut after 31 digits).
    void add(const ZRDODataExtendedRulesFloatV2& other);
    void divide(uint64_t divisor);

  private:
    void setFromAscii(const std::string& text);
    bool m_hasValue = false;
    bool m_negative = false;
    std::string m_integer;   // decimal digits, no leading zeros ("" for 0)
    std::string m_fraction;  // decimal digits, no trailing zeros, at most 31
};

// Common base of the ISO date and time values: a point in time kept as a comparable number.
class PVX26TOOLS_API ZRDODataExtendedISOBase : public QORV::XDO::ZRDODataExtendedOpaque {
  public:
    using ZRDODataExtendedOpaque::ZRDODataExtendedOpaque;
    bool hasValue() const override { return m_hasValue; }
    int compare(const QORV::XDO::ZRDODataExtendedOpaque& other) const override;
    void setValue(const char* text, long length, int mode) override;
    int getYear() const { return m_year; }
    int getMonth() const { return m_month; }
    int getDay() const { return m_day; }
    int getHour() const { return m_hour; }
    int getMinute() const { return m_minute; }
    int getSecond() const { return m_second; }

  protected:
    // Parses the ASCII text into the fields; false when it is not a valid value of the class.
    virtual bool parse(const std::string& text) = 0;
    bool parseDate(const char* digits);
    bool parseTime(const char* digits);
    std::string dateText() const;
    std::string timeText() const;

    bool m_hasValue = false;
    int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
};

// An ISO date: "CCYYMMDD" or "CCYY-MM-DD"; a 14-digit date-time text gives its date part.
class PVX26TOOLS_API ZRDODataExtendedISODate : public ZRDODataExtendedISOBase {
  public:
    ZRDODataExtendedISODate() = default;
    ZRDODataExtendedISODate(const QORV::UTIK::I18NEncodingContext* codeSet,
                            const QORV::UTIK::I18NLocaleContext* locale);
    ZRDODataExtendedOpaque* clone() const override;
    ZRDODataExtendedOpaque* createEmpty() const override;
    const char* getTypeName() const override;
    std::string getText() const override;

  protected:
    bool parse(const std::string& text) override;
};

// An ISO time: "HHMMSS" or "HH:MM:SS"; a 14-digit date-time text gives its time part.
class PVX26TOOLS_API ZRDODataExtendedISOTime : public ZRDODataExtendedISOBase {
  public:
    ZRDODataExtendedISOTime() = default;
    ZRDODataExtendedISOTime(const QORV::UTIK::I18NEncodingContext* codeSet,
                            const QORV::UTIK::I18NLocaleContext* locale);
    ZRDODataExtendedOpaque* clone() const override;
    ZRDODataExtendedOpaque* createEmpty() const override;
    const char* getTypeName() const override;
    std::string getText() const override;

  protected:
    bool parse(const std::string& text) override;
};

// An ISO date and time: "CCYYMMDDhhmmss" or "CCYY-MM-DDThh:mm:ss" (also with a blank for "T").
class PVX26TOOLS_API ZRDODataExtendedISODateTime : public ZRDODataExtendedISOBase {
  public:
    ZRDODataExtendedISODateTime() = default;
    ZRDODataExtendedISODateTime(const QORV::UTIK::I18NEncodingContext* codeSet,
                                const QORV::UTIK::I18NLocaleContext* locale);
    ZRDODataExtendedOpaque* clone() const override;
    ZRDODataExtendedOpaque* createEmpty() const override;
    const char* getTypeName() const override;
    std::string getText() const override;

  protected:
    bool parse(const std::string& text) override;
};

// Removes trailing blanks, where a blank is the space character of the text's code set.
class PVX26TOOLS_API ZRDODataFilterRightTrim : public QORV::XDO::ZRDODataFilter {
  public:
    ZRDODataFilterRightTrim() = default;
    QORV::XDO::ZRDODataFilter* clone() const override;
    char* apply(const char* text, long length, long& filteredLength,
                const QORV::UTIK::I18NEncodingContext* codeSet,
                const QORV::UTIK::I18NLocaleContext* locale) const override;
};
