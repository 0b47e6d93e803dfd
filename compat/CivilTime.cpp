/*
 * Builds a time_t from calendar fields taken as UTC or as local time.
 */
#include "compat/CivilTime.h"

namespace compat {

std::time_t composeTime(int year, int month, int day, int hour, int minute, int second, bool utc) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    return utc ? ::timegm(&tm) : std::mktime(&tm);
}

}  // namespace compat
