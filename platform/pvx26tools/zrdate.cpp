/*
 * Moves a date and time of day between the system clock, text and the members m_date and m_time.
 * putISO writes separators, while initISO takes 14 packed digits, so it does not read back what
 * putISO writes.
 */
#include "pvx26tools/zrdate.h"

#include <cstdio>
#include <ctime>
#include <ostream>

void ZRDateTime::curDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900: 0 and 124 become month 1 of 2024.
    m_date = ZRMonthDayYear(ZRMonth(local.tm_mon + 1), ZRDay(local.tm_mday), ZRYear(local.tm_year + 1900));
    // A leap second reads as 60; the ISO readers stop at 59.
    m_time = ZRTime(ZRHour(local.tm_hour), ZRMinute(local.tm_min),
                    ZRSecond(local.tm_sec > 59 ? 59 : local.tm_sec));
}

void ZRDateTime::putISO(std::ostream& os) const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(m_date.getYear()),
                  static_cast<int>(m_date.getMonth()), static_cast<int>(m_date.getDay()),
                  static_cast<int>(m_time.getHour()), static_cast<int>(m_time.getMinute()),
                  static_cast<int>(m_time.getSecond()));
    os << text;
}

int ZRDateTime::initISO(const ZRString& text) {
    if (text.length() != 14) return -21;
    // Parsed into locals first, so a failure in either part leaves both members as they were.
    ZRMonthDayYear date;
    ZRTime time;
    int status = date.initISO(text.c_str());
    if (status != 0) return status;
    status = time.initISO(text.c_str() + 8);
    if (status != 0) return status;
    m_date = date;
    m_time = time;
    return 0;
}
