/*
 * Converts months, times and dates between numbers and fixed-width text. The readers check ranges
 * part by part, store nothing until all parts pass, and return a different negative code for each
 * part that fails; the writers return the length written or -1.
 */
#include "pvx26tools/zrdateparts.h"

#include <cstring>

#include "zrcommon/zrcalendar.h"

namespace {

const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Holds for 0 to 99 only, so callers check the range first; 7 gives "07".
void PutTwoDigits(char* out, int32_t v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

int ZRMonth::putStr(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return -1;
    if (m_value < 1 || m_value > 12 || size < 4) {
        buffer[0] = '\0';
        return -1;
    }
    // Four bytes take the terminator along; the returned 3 leaves it out.
    std::memcpy(buffer, kMonthNames[m_value - 1], 4);
    return 3;
}

int ZRTime::initISO(const char* text) {
    int32_t hour = 0, minute = 0, second = 0;
    // Each part is read only after the one before it was whole, so a short text is never overrun.
    if (text == nullptr || !ZRReadDecimalDigits(text, 2, hour) || hour > 23) return -18;
    if (!ZRReadDecimalDigits(text + 2, 2, minute) || minute > 59) return -19;
    if (!ZRReadDecimalDigits(text + 4, 2, second) || second > 59) return -20;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    return 0;
}

int ZRTime::putStrISO(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return -1;
    int32_t h = m_hour, m = m_minute, s = m_second;
    // Six digits and the terminator need 7 bytes.
    if (size < 7 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) {
        buffer[0] = '\0';
        return -1;
    }
    PutTwoDigits(buffer, h);
    PutTwoDigits(buffer + 2, m);
    PutTwoDigits(buffer + 4, s);
    buffer[6] = '\0';
    return 6;
}

int ZRMonthDayYear::initISO(const char* text) {
    int32_t year = 0, month = 0, day = 0;
    if (text == nullptr || !ZRReadDecimalDigits(text, 4, year) || year < 1) return -17;
    if (!ZRReadDecimalDigits(text + 4, 2, month) || month < 1 || month > 12) return -15;
    // The day comes last because its upper limit depends on the year and month just read.
    if (!ZRReadDecimalDigits(text + 6, 2, day) || day < 1 || day > ZRDaysInMonth(year, month)) return -16;
    m_year = year;
    m_month = month;
    m_day = day;
    return 0;
}
