// Small routines of the playback engine that its pins and the readers' recording writer share
// (kept here, below the engine, so that the engine depends on the readers and not back): a
// millisecond stopwatch on the program clock, conversions between date records and second
// counts, the range-text parser of the download block, a version splitter, a sample byte-order
// fix, the free-space test of the download volume and the guarded integer store. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "decode/SystemTimeRec.h"

// Seconds from 1900-01-01 to 1970-01-01.
constexpr uint32_t kSeconds1900To1970 = 2208988800u;

struct ZKV_Stopwatch {
    int64_t startSec, startUsec;
    int64_t lastSec, lastUsec;
};

void ZKV_StopwatchInit(ZKV_Stopwatch* watch);
void ZKV_StopwatchRelease(ZKV_Stopwatch* watch);
// `restart` 1 starts it anew and answers 1. Otherwise the milliseconds since the start (a
// stopwatch never started starts now), truncated to 32 bits.
uint32_t ZKV_StopwatchElapsedMs(ZKV_Stopwatch* watch, int restart);

// Seconds since 1970 of the record taken as UTC, whatever the local zone; 0 for a year below
// 1900 or month 0. Day of week and milliseconds are ignored.
uint32_t ZKV_SystemTimeToUTC(const SYSTEMTIMERec* time);
// out[0] = 0, out[1] = seconds since 1900-01-01 00:00:00 modulo 2^32.
void ZKV_SystemTimeToSeconds1900(const SYSTEMTIMERec* time, uint32_t out[2]);
// The inverse; also sets the day of week (0 = Sunday). Milliseconds stay as they were.
void ZKV_SecondsToSystemTime(const uint32_t seconds[2], SYSTEMTIMERec* time);
// "yyyy/MM/dd HH:mm:ss" into year..second: 1 when all six parts were found, 0 when a separator
// is missing (the parts read so far stay set).
int ZKV_ParseDateTime(const char* text, SYSTEMTIMERec* time);
// Each `separators`-delimited decimal part of `text` as one byte of `out` (`length` bytes,
// zeroed first; parts beyond it are dropped). Answers 1.
int ZKV_SplitVersion(const char* text, uint8_t* out, int length, const char* separators);
// Swaps the bytes of each 16-bit half of every whole 4-byte word. Answers 1.
int ZKV_SwapBytes16(uint8_t* buffer, int length);
// 1 when the volume of `path` has more than `limitMB` whole megabytes available, else 0.
int ZKV_CheckDiskSpace(const char* path, uint32_t limitMB);
// Stores a value that another thread reads.
void ZKV_SetIntLocked(std::atomic<int32_t>* address, int32_t value);
