#pragma once
// The Gregorian calendar rules and the fixed-width digit reading that every date and time check shares.
#include <cstddef>

inline bool ZRIsLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days in month 1..12 of year; 0 for any other month.
inline int ZRDaysInMonth(long long year, long long month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ZRIsLeapYear(year)) return 29;
    return kDays[month - 1];
}

// Reads count decimal digits at text into out; false at the first byte that is not a digit, so a NUL
// ends a terminated text safely. out is left alone on failure.
inline bool ZRReadDecimalDigits(const char* text, size_t count, int& out) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}
