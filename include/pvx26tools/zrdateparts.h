#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstddef>
#include <cstdint>

// One-integer date and time components.
class PVX26TOOLS_API ZRDateComponent {
  public:
    ZRDateComponent(int32_t value = 0) : m_value(value) {}
    int32_t getValue() const { return m_value; }
    void setValue(int32_t value) { m_value = value; }
    operator int32_t() const { return m_value; }

  protected:
    int32_t m_value;
};

class PVX26TOOLS_API ZRYear : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
};

class PVX26TOOLS_API ZRMonth : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
    // Writes the three-letter name "JAN" .. "DEC" and a NUL; returns 3, or -1 (empty text when
    // there is room) for a month outside 1-12 or a buffer under 4 bytes.
    int putStr(char* buffer, size_t size) const;
    template <size_t N>
    int putStr(char (&buffer)[N]) const {
        return putStr(buffer, N);
    }
};

class PVX26TOOLS_API ZRDay : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
};

class PVX26TOOLS_API ZRHour : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
};

class PVX26TOOLS_API ZRMinute : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
};

class PVX26TOOLS_API ZRSecond : public ZRDateComponent {
  public:
    using ZRDateComponent::ZRDateComponent;
};

// A time of day.
class PVX26TOOLS_API ZRTime {
  public:
    ZRTime() = default;
    ZRTime(const ZRHour& hour, const ZRMinute& minute, const ZRSecond& second)
        : m_hour(hour), m_minute(minute), m_second(second) {}

    // Reads "HHMMSS" (the first six characters). Results: 0 valid, -18 bad hour (0-23),
    // -19 bad minute (0-59), -20 bad second (0-59). On failure the time is unchanged.
    int initISO(const char* text);
    // Writes "HHMMSS" and a NUL; returns 6, or -1 (empty text when there is room) for a time
    // out of range or a buffer under 7 bytes.
    int putStrISO(char* buffer, size_t size) const;
    template <size_t N>
    int putStrISO(char (&buffer)[N]) const {
        return putStrISO(buffer, N);
    }

    ZRHour getHour() const { return m_hour; }
    ZRMinute getMinute() const { return m_minute; }
    ZRSecond getSecond() const { return m_second; }

  private:
    ZRHour m_hour;
    ZRMinute m_minute;
    ZRSecond m_second;
};

// A calendar date (Gregorian, years 1 to 9999).
class PVX26TOOLS_API ZRMonthDayYear {
  public:
    ZRMonthDayYear() = default;
    ZRMonthDayYear(const ZRMonth& month, const ZRDay& day, const ZRYear& year)
        : m_month(month), m_day(day), m_year(year) {}

    // Reads "YYYYMMDD" (the first eight characters). Results: 0 valid, -15 bad month, -16 bad day
    // (for that month and year), -17 bad year. On failure the date is unchanged.
    int initISO(const char* text);

    ZRMonth getMonth() const { return m_month; }
    ZRDay getDay() const { return m_day; }
    ZRYear getYear() const { return m_year; }

  private:
    ZRMonth m_month;
    ZRDay m_day;
    ZRYear m_year;
};
