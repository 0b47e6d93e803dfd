// The engine utilities and the readers' leaf helpers: date conversions that must not move with
// the local zone, the range-text parser, byte order, the free-space test, Base64 against the
// system's base64 and the mu-law table.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "stream/readers/ZKVSocket.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVUtil.h"

namespace {

using readerstest::date;

// Puts a time zone in force for the scope.
class ScopedZone {
public:
    // TZ belongs to the whole process, and the C library takes up a change when tzset() runs. The
    // old value is copied into a string first, since setenv() may invalidate the pointer that
    // getenv() returned.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // A variable that was not set before is removed again rather than set to an empty value, which
    // is why hadPrevious_ is kept beside the text.
    ~ScopedZone() {
        if (hadPrevious_) setenv("TZ", previous_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// One row per conversion; every row must give the same answer in every zone.
struct DateCase {
    const char* name;
    SYSTEMTIMERec time;
    uint32_t utc;
    uint32_t since1900;
};
// 2208988800 is the number of seconds in the 25567 days from 1900-01-01 to 1970-01-01, so it links
// the two result columns. The UTC value for the start of 1900 is negative and wraps modulo 2^32 to
// 2085978496. A year before 1900 or a month of 0 gives a UTC result of 0.
const DateCase kDates[] = {
    {"epoch", date(1970, 1, 1), 0, 2208988800u},
    {"start of 1900", date(1900, 1, 1), uint32_t(-2208988800LL), 0},
    {"leap day", date(2024, 2, 29, 23, 59, 58), 1709251198u, 1709251198u + 2208988800u},
    {"year 1899", date(1899, 12, 31, 23, 59, 59), 0, uint32_t(-1)},
    {"month 0", date(2024, 0, 10), 0, 3913833600u},
};

void checkDates() {
    for (const DateCase& c : kDates) {
        EXPECT_EQ(ZKV_SystemTimeToUTC(&c.time), c.utc) << c.name;
        // Filled with 7 so that a missing write shows. The first element must come back as 0 and
        // the second carries the seconds.
        uint32_t pair[2] = {7, 7};
        ZKV_SystemTimeToSeconds1900(&c.time, pair);
        EXPECT_EQ(pair[0], 0u) << c.name;
        // For the year 1899 and month 0 rows the seconds are not compared, so their last column is
        // not a promise about the result.
        if (c.time.wYear >= 1900 && c.time.wMonth != 0) {
            EXPECT_EQ(pair[1], c.since1900) << c.name;
        }
    }
    const uint32_t epoch[2] = {0, 2208988800u};
    SYSTEMTIMERec back{};
    back.wMilliseconds = 123;
    ZKV_SecondsToSystemTime(epoch, &back);
    EXPECT_EQ(back.wYear, 1970);
    EXPECT_EQ(back.wMonth, 1);
    EXPECT_EQ(back.wDay, 1);
    // Days count from Sunday as 0, which makes Thursday 4.
    EXPECT_EQ(back.wDayOfWeek, 4) << "1970-01-01 was a Thursday";
    EXPECT_EQ(back.wMilliseconds, 123) << "milliseconds are left alone";
    const uint32_t leap[2] = {0, 1709251198u + 2208988800u};
    ZKV_SecondsToSystemTime(leap, &back);
    EXPECT_EQ(back.wDayOfWeek, 4) << "2024-02-29 was a Thursday";
    EXPECT_EQ(back.wHour * 3600 + back.wMinute * 60 + back.wSecond, 23 * 3600 + 59 * 60 + 58);
}

TEST(EngineUtilities, DateConversionsIgnoreTheLocalZone) {
    // Auckland runs 12 or 13 hours ahead of UTC, so a conversion that went through local time
    // would be off by at least 43200 seconds there.
    for (const char* zone : {"UTC", "Pacific/Auckland"}) {
        SCOPED_TRACE(zone);
        ScopedZone scoped(zone);
        checkDates();
    }
}

// Fields are stored as they are read, and a wrong separator stops the parse with 0. With
// "2024/02/29 23-59-58" the date is therefore already in the record when the call fails, while a
// wrong separator after the year leaves even the year at 0. Callers must check the result before
// using the record.
TEST(EngineUtilities, ParseDateTimeReadsTheDownloadForm) {
    struct Case {
        const char* text;
        int result;
        SYSTEMTIMERec expected;
    } const cases[] = {
        {"2024/02/29 23:59:58", 1, date(2024, 2, 29, 23, 59, 58)},
        {"2024/2/3 4:5:6", 1, date(2024, 2, 3, 4, 5, 6)},
        {"2024-02-29 23:59:58", 0, date(0, 0, 0)},
        {"2024/02/29 23-59-58", 0, date(2024, 2, 29)},
        {"", 0, date(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SYSTEMTIMERec t{};
        t.wDayOfWeek = 6;
        EXPECT_EQ(ZKV_ParseDateTime(c.text, &t), c.result) << c.text;
        EXPECT_EQ(t.wYear, c.expected.wYear) << c.text;
        EXPECT_EQ(t.wMonth, c.expected.wMonth) << c.text;
        EXPECT_EQ(t.wDay, c.expected.wDay) << c.text;
        EXPECT_EQ(t.wHour, c.expected.wHour) << c.text;
        // After a refusal the seconds are left unchecked.
        if (c.result) {
            EXPECT_EQ(t.wSecond, c.expected.wSecond) << c.text;
        }
        EXPECT_EQ(t.wDayOfWeek, 6) << "day of week untouched: " << c.text;
    }
    SYSTEMTIMERec t{};
    EXPECT_EQ(ZKV_ParseDateTime(nullptr, &t), 0);
}

TEST(EngineUtilities, ByteOrderAndVersionHelpers) {
    uint8_t samples[] = {1, 2, 3, 4, 5};
    // Bytes are swapped in pairs, so with an odd length the last one stays where it is: 1 2 3 4 5
    // becomes 2 1 4 3 5.
    EXPECT_EQ(ZKV_SwapBytes16(samples, 5), 1);
    EXPECT_EQ(std::vector<uint8_t>(samples, samples + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));

    uint8_t version[4] = {9, 9, 9, 9};
    // The last argument is a set of separator characters. The upper-case V also matches the
    // leading v, which yields no empty part, so the numbers are 1, 20 and 3. The fourth byte keeps
    // its 9 because the room given is three.
    EXPECT_EQ(ZKV_SplitVersion("v1.20.3", version, 3, "V."), 1);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{1, 20, 3, 9}));
    std::memset(version, 9, sizeof version);
    EXPECT_EQ(ZKV_SplitVersion("1.2.3.4.5", version, 2, "."), 1) << "parts beyond the room are dropped";
    EXPECT_EQ(std::vector<uint8_t>(version, version + 3), (std::vector<uint8_t>{1, 2, 9}));

    uint8_t le[4] = {};
    ZKV_PutLE32(le, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(le, le + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    ZKV_PutLE16(le, 0xA1B2);
    EXPECT_EQ(le[0], 0xB2);
    EXPECT_EQ(le[1], 0xA1);
    const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ZKV_GetBE32(be), 0x12345678u);
    EXPECT_EQ(ZKV_GetBE16(be), 0x1234);
    char text[] = "abc-Z9";
    ZKV_ToUpper(text, 3);
    EXPECT_STREQ(text, "ABC-Z9");
}

TEST(EngineUtilities, CheckSystemTimeLimits) {
    auto check = [](SYSTEMTIMERec t) { return ZKV_CheckSystemTime(&t); };
    // The upper limits are inclusive and looser than a real clock: hour 24, minute 60 and second
    // 60 all pass.
    EXPECT_EQ(check(date(2024, 12, 31, 24, 60, 60)), 1);
    EXPECT_EQ(check(date(1969, 12, 31, 0, 0, 0)), 0);
    EXPECT_EQ(check(date(2501, 1, 1)), 0);
    EXPECT_EQ(check(date(2024, 13, 1)), 0);
    EXPECT_EQ(check(date(2024, 1, 0)), 0);
}

// Mu-law bytes are stored inverted. 0x00 becomes 0xFF: sign set, exponent 7, mantissa 15, hence
// ((15 * 8 + 132) << 7) - 132 = 32124, made negative. 0x80 differs only in the sign, and 0xFF
// inverts to zero.
TEST(EngineUtilities, MuLawExpansion) {
    EXPECT_EQ(ZKV_ULawToPCM16(0xFF), 0);
    EXPECT_EQ(ZKV_ULawToPCM16(0x00), -32124);
    EXPECT_EQ(ZKV_ULawToPCM16(0x80), 32124);
}

TEST(EngineUtilities, CheckDiskSpaceNeedsMoreThanTheLimit) {
    const std::string path = std::filesystem::temp_directory_path().string();
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(path.c_str(), &vfs), 0);
    // Other processes write to the volume meanwhile: probe around the limit until a reading
    // holds still.
    for (int attempt = 0; attempt < 5; ++attempt) {
        statvfs(path.c_str(), &vfs);
        // Whole mebibytes, rounded down, of the space open to unprivileged users. The product is
        // formed in 64 bits because a large volume's byte count does not fit in 32.
        const uint32_t available = uint32_t((uint64_t(vfs.f_bavail) * vfs.f_frsize) >> 20);
        compat::LogCapture log;
        const int atLimit = ZKV_CheckDiskSpace(path.c_str(), available);
        // On a full volume, subtracting 1 from 0 would wrap to the largest limit.
        const int below = ZKV_CheckDiskSpace(path.c_str(), available > 0 ? available - 1 : 0);
        struct statvfs again {};
        statvfs(path.c_str(), &again);
        // A different figure after the two calls means they may have seen another amount than the
        // one they were given, so the attempt is dropped.
        if (uint32_t((uint64_t(again.f_bavail) * again.f_frsize) >> 20) != available) continue;
        EXPECT_EQ(atLimit, 0) << "the limit itself is not enough";
        if (available > 0) {
            EXPECT_EQ(below, 1);
        }
        EXPECT_TRUE(log.contains("dwHDDLimitSize:")) << "a refusal says why";
        return;
    }
    GTEST_SKIP() << "the free space kept changing";
}

TEST(EngineUtilities, CheckDiskSpaceOfAMissingPathIsAnError) {
    compat::LogCapture log;
    // With a limit of 0 the refusal comes from the failed query, not from too little space. Error
    // 2 is ENOENT.
    EXPECT_EQ(ZKV_CheckDiskSpace("/nonexistent/folder/for/the/test", 0), 0);
    EXPECT_TRUE(log.contains("Error on statvfs(), errno = 2."));
}

TEST(EngineUtilities, StopwatchFollowsTheProgramClock) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    ZKV_Stopwatch watch;
    ZKV_StopwatchInit(&watch);
    EXPECT_EQ(ZKV_StopwatchElapsedMs(&watch, 0), 0u) << "a first reading starts it";
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(ZKV_StopwatchElapsedMs(&watch, 0), 1500u);
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(ZKV_StopwatchElapsedMs(&watch, 0), 1750u) << "reading does not restart it";
    // A second argument of 1 restarts the watch and returns 1 instead of the 1750 ms elapsed; the
    // next reading counts only the 30 ms since.
    EXPECT_EQ(ZKV_StopwatchElapsedMs(&watch, 1), 1u);
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(ZKV_StopwatchElapsedMs(&watch, 0), 30u);
    ZKV_StopwatchRelease(&watch);

    std::atomic<int32_t> value{0};
    ZKV_SetIntLocked(&value, 42);
    EXPECT_EQ(value.load(), 42);
}

// The bytes go through a file, since a command line cannot carry zero bytes. The failure texts
// contain spaces, which Base64 never does, so they cannot pass for a correct result. The -w0
// option stops the tool from breaking its output into lines.
std::string systemBase64(const std::string& bytes) {
    char path[] = "/tmp/zkv-base64-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "write failed";
    close(fd);
    std::string out;
    if (FILE* p = popen(("base64 -w0 " + std::string(path)).c_str(), "r")) {
        char buffer[1024];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    unlink(path);
    return out;
}

TEST(EngineUtilities, Base64EqualsTheSystemToolForEveryByte) {
    // Every byte value in each place of a three-byte group, and both padded endings.
    for (int shift = 0; shift < 3; ++shift) {
        std::string bytes;
        // The shift moves a value through the group: byte 5 sits at index 5, 4 and 3, which is its
        // third, second and first place. The lengths 256, 257 and 258 leave 1, 2 and 0 bytes over,
        // giving two padding signs, one and none.
        for (int i = 0; i < 256 + shift; ++i) bytes += char((i + shift) & 0xFF);
        EXPECT_EQ(ZKV_Base64Encode(bytes), systemBase64(bytes)) << "shift " << shift;
    }
    EXPECT_EQ(ZKV_Base64Encode("a"), "YQ==");
    EXPECT_EQ(ZKV_Base64Encode(""), "");
    // Where char is signed, bytes above 0x7F are negative, so the encoder has to treat them as
    // unsigned before shifting.
    EXPECT_EQ(ZKV_Base64Encode("\xc3\xa9t\xc3\xa9:mot"), systemBase64("\xc3\xa9t\xc3\xa9:mot")) << "UTF-8 credentials";
}

}  // namespace
