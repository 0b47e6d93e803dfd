// A calendar date and time of day to seconds since the epoch, read in UTC or in the local zone
// (whose rule for that date decides daylight saving). Fields out of range roll over as mktime's.
#pragma once

#include <ctime>

namespace compat {

std::time_t composeTime(int year, int month, int day, int hour, int minute, int second, bool utc);

}  // namespace compat
