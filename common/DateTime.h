#pragma once
// A calendar date and a time of day, as the database's DATE, TIME and TIMESTAMP hold them.
#include <compare>

struct DateTime {
    int year = 0, month = 0, day = 0;        // 0/0/0: no date
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;

    static DateTime Now();                   // local time of the host
    static bool IsValidDate(int year, int month, int day);
    auto operator<=>(const DateTime&) const = default;
};
