// The devices' broken-down time record (a frame's device time, playback times, log times).
#pragma once

#include <cstdint>

// Eight signed 16-bit fields, in this order; the size and layout cross the libraries' frame
// records, so they stay fixed.
struct SYSTEMTIMERec {
    int16_t wYear = 0;
    int16_t wMonth = 0;  // 1..12
    int16_t wDayOfWeek = 0;
    int16_t wDay = 0;
    int16_t wHour = 0;
    int16_t wMinute = 0;
    int16_t wSecond = 0;
    int16_t wMilliseconds = 0;
};
static_assert(sizeof(SYSTEMTIMERec) == 16, "SYSTEMTIMERec is eight 16-bit fields");
