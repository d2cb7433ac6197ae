#pragma once
#include <pvx26tools/pvx26toolsapi.h>
#include <pvx26tools/zrdateparts.h>
#include <pvx26tools/zrstring.h>

#include <cstdint>
#include <iosfwd>
#include <type_traits>

// A date and time as the rules records embed it: one byte per part, then milliseconds. The pad and
// reserved bytes are never read; decoders set them to 0.
struct ZRDate {
    uint8_t century;
    uint8_t year;  // two digits
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t pad;
    uint16_t milliseconds;
    uint8_t reserved[4];
};
static_assert(sizeof(ZRDate) == 14, "records embed a 14-byte date");
static_assert(std::is_standard_layout_v<ZRDate> && std::is_trivially_copyable_v<ZRDate>);

// A calendar date with a time of day, to the second.
class PVX26TOOLS_API ZRDateTime {
  public:
    ZRDateTime() = default;

    // Sets the value to the current local time.
    void curDateTime();
    // Writes "CCYY-MM-DDThh:mm:ss".
    void putISO(std::ostream& os) const;
    // Reads exactly 14 digits "CCYYMMDDhhmmss". Results: 0 valid; the status of the first failing
    // part: -17 year, -15 month, -16 day, -18 hour, -19 minute, -20 second; -21 for any other length.
    // On failure the value is unchanged.
    int initISO(const ZRString& text);

    const ZRMonthDayYear& getDate() const { return m_date; }
    const ZRTime& getTime() const { return m_time; }

  private:
    ZRMonthDayYear m_date;
    ZRTime m_time;
};
