/*
 * Supplies time, text and disk helpers that keep no state of their own: the stopwatch's marks live
 * in the caller's struct, which ZKV_StopwatchInit zeroes before the first query. The date routines
 * move between the calendar numbering of the records and the zero-based years and months of the
 * seconds-since-1900 helpers. The text parsers convert with atoi, so a part without digits reads
 * as 0 and is not reported.
 */
#include "stream/readers/ZKVUtil.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"

namespace {

void nowParts(int64_t& sec, int64_t& usec) {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(compat::now()).count();
    sec = us / 1000000;
    usec = us % 1000000;
}

// Reads the decimal number that ends at `end` (exclusive) or at the text's end.
uint16_t number(const std::string& text, size_t begin, size_t end) {
    return static_cast<uint16_t>(std::atoi(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin).c_str()));
}

}  // namespace

void ZKV_StopwatchInit(ZKV_Stopwatch* watch) { *watch = ZKV_Stopwatch{}; }

void ZKV_StopwatchRelease(ZKV_Stopwatch*) {}

uint32_t ZKV_StopwatchElapsedMs(ZKV_Stopwatch* watch, int restart) {
    if (restart == 1) {
        nowParts(watch->startSec, watch->startUsec);
        return 1;
    }
    // Two zeros mark a stopwatch not yet started, so its first query measures from that moment.
    if (watch->startSec == 0 && watch->startUsec == 0) nowParts(watch->startSec, watch->startUsec);
    nowParts(watch->lastSec, watch->lastUsec);
    // The microsecond difference may be negative and the sum still holds: 10 s 900000 us to 12 s
    // 100000 us gives 2000 - 800 = 1200 ms.
    const int64_t ms = (watch->lastSec - watch->startSec) * 1000 + (watch->lastUsec - watch->startUsec) / 1000;
    return static_cast<uint32_t>(ms);
}

uint32_t ZKV_SystemTimeToUTC(const SYSTEMTIMERec* t) {
    if (t->wYear < 1900 || t->wMonth == 0) return 0;
    const int64_t s = seconds_since_1900(t->wYear - 1900, t->wMonth - 1, t->wDay, t->wHour, t->wMinute, t->wSecond);
    // Subtracted in 64 bits, then cut to 32: 1970-01-02 00:00:00 gives 86400, and a date before
    // 1970 wraps to a large value.
    return static_cast<uint32_t>(s - int64_t(kSeconds1900To1970));
}

void ZKV_SystemTimeToSeconds1900(const SYSTEMTIMERec* t, uint32_t out[2]) {
    out[0] = 0;
    // Month 0 counts as January here, while ZKV_SystemTimeToUTC answers 0 for it.
    const int month = t->wMonth > 0 ? t->wMonth - 1 : 0;
    out[1] = static_cast<uint32_t>(seconds_since_1900(t->wYear - 1900, month, t->wDay, t->wHour, t->wMinute, t->wSecond));
}

void ZKV_SecondsToSystemTime(const uint32_t seconds[2], SYSTEMTIMERec* t) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    datetime_from_seconds_since_1900(seconds[1], &year, &month, &day, &hour, &minute, &second);
    t->wYear = static_cast<int16_t>(year + 1900);
    t->wMonth = static_cast<int16_t>(month + 1);
    t->wDay = static_cast<int16_t>(day);
    t->wHour = static_cast<int16_t>(hour);
    t->wMinute = static_cast<int16_t>(minute);
    t->wSecond = static_cast<int16_t>(second);
    // 1900-01-01 was a Monday.
    t->wDayOfWeek = static_cast<int16_t>((seconds[1] / 86400 + 1) % 7);
}

int ZKV_ParseDateTime(const char* text, SYSTEMTIMERec* t) {
    if (!text) return 0;
    const std::string s(text, strnlen(text, 100));
    const char separators[] = {'/', '/', ' ', ':', ':'};
    int16_t* fields[] = {&t->wYear, &t->wMonth, &t->wDay, &t->wHour, &t->wMinute};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        // In "2024/03/05 14:07:09" the first slash is at 4, which gives year 2024, and the next
        // search starts at 5. Values are stored without a range test.
        const size_t end = s.find(separators[i], at);
        if (end == std::string::npos) return 0;
        *fields[i] = static_cast<int16_t>(number(s, at, end));
        at = end + 1;
    }
    t->wSecond = static_cast<int16_t>(number(s, at, std::string::npos));
    return 1;
}

int ZKV_SplitVersion(const char* text, uint8_t* out, int length, const char* separators) {
    if (length > 0) std::memset(out, 0, static_cast<size_t>(length));
    if (!text) return 1;
    std::string copy(text);
    for (char& c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char* state = nullptr;
    int i = 0;
    // Uppercasing came first, so a lower-case letter among the separators would not match. A part
    // above 255 keeps its low byte: 300 becomes 44.
    for (char* part = next_token(copy.data(), separators, &state); part && i < length;
         part = next_token(nullptr, separators, &state))
        out[i++] = static_cast<uint8_t>(std::atoi(part));
    return 1;
}

int ZKV_SwapBytes16(uint8_t* buffer, int length) {
    // Bytes 11 22 33 44 become 22 11 44 33; one to three bytes left at the end stay as they are.
    for (int i = 0; i + 4 <= length; i += 4) {
        std::swap(buffer[i], buffer[i + 1]);
        std::swap(buffer[i + 2], buffer[i + 3]);
    }
    return 1;
}

int ZKV_CheckDiskSpace(const char* path, uint32_t limitMB) {
    struct statvfs vfs {};
    const int result = statvfs(path, &vfs);
    if (result != 0) {
        // Saved at once, because the logging calls below may change errno.
        const int error = errno;
        vm_log_warning("\n\t!!!!!statfs(%s, &vfs_stat); = %d, dwH\n", path, result);
        vm_log_warning("#%d ZKVPB: Error on statvfs(), errno = %d.\n", __LINE__, error);
        return 0;
    }
    // Multiplied in 64 bits before the shift rounds down: 300000 blocks of 4096 bytes count as
    // 1171 MB.
    const long long megabytes =
        static_cast<long long>((static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize) >> 20);
    if (megabytes > static_cast<long long>(limitMB)) return 1;
    vm_log_warning("\n\t!!!!!statfs(%s, &vfs_stat); = %d, dwH\n", path, result);
    vm_log("f_bavail:%d f_bfree:%d f_frsize:%lu  MB:%lld, dwHDDLimitSize:%u\n", static_cast<int>(vfs.f_bavail),
           static_cast<int>(vfs.f_bfree), static_cast<unsigned long>(vfs.f_frsize), megabytes, limitMB);
    return 0;
}

// The release order lets a thread that loads the value with acquire also see what was written
// before it.
void ZKV_SetIntLocked(std::atomic<int32_t>* address, int32_t value) { address->store(value, std::memory_order_release); }
