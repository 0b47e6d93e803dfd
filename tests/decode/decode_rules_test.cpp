// The pure decisions of the slots, as tables.
#include <gtest/gtest.h>

#include <vector>

#include "decode/DecodeRules.h"

namespace {

using namespace decode;

// Takes ints so the tables can hold plain literals such as 0x65 without a cast on each; every
// value is cut to its low eight bits, so one outside 0 to 255 would wrap without an error.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

// The scan looks for the five bytes 0, 0, 0, 1, 1 and reports the position of the last match. In
// the second case the sixth byte is 9 and the pattern starts right after it, hence 6. A match at
// position 0 is the start of the picture itself and counts as a miss.
TEST(DecoderRules, FieldDetection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int countdown;
        // Offset 0 means no second field. The second value is the countdown after the call: a find
        // sets it back to 2, a miss takes one off, and 0 stays 0. Data too short to scan still
        // uses up a step.
        int offset, after;
    } cases[] = {
        {"no second field", bytes({0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5}), 2, 0, 1},
        {"second field at 6", bytes({0, 0, 0, 1, 0x41, 9, 0, 0, 0, 1, 1, 7}), 1, 6, 2},
        {"only at position 0: one picture, countdown 1", bytes({0, 0, 0, 1, 1, 9, 9, 9}), 2, 0, 1},
        {"at 0 and later: the later wins", bytes({0, 0, 0, 1, 1, 9, 0, 0, 0, 1, 1}), 1, 6, 2},
        {"two later matches: the last wins", bytes({0, 0, 0, 1, 0x41, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}), 2, 10, 2},
        {"match in the last five bytes", bytes({9, 0, 0, 0, 1, 1}), 2, 1, 2},
        {"detection over: not scanned", bytes({0, 0, 0, 1, 0x41, 9, 0, 0, 0, 1, 1, 7}), 0, 0, 0},
        {"shorter than five bytes: not scanned", bytes({0, 0, 0, 1}), 2, 0, 1},
    };
    for (const Case& c : cases) {
        FieldScan s = scanDecoderFields(c.data.data(), static_cast<int>(c.data.size()), c.countdown);
        EXPECT_EQ(s.secondFieldOffset, c.offset) << c.name;
        EXPECT_EQ(s.countdown, c.after) << c.name;
    }
    // Two frames in a row without a second field end the detection.
    auto one = bytes({0, 0, 0, 1, 0x65, 1, 2});
    auto two = bytes({0, 0, 0, 1, 0x41, 9, 0, 0, 0, 1, 1, 7});
    // The two misses take the countdown from 2 to 1 to 0. The last call then gets the bytes that
    // gave offset 6 in the table, so its 0 can only come from the detection having ended.
    int countdown = 2;
    countdown = scanDecoderFields(one.data(), 7, countdown).countdown;
    countdown = scanDecoderFields(one.data(), 7, countdown).countdown;
    EXPECT_EQ(scanDecoderFields(two.data(), 12, countdown).secondFieldOffset, 0);
}

// A geometry is derived once from a base frame, then each later frame is checked against it. A
// false result means that the existing buffers no longer fit the frame.
TEST(DecoderRules, GeometryKeepsBuffersUntilSomethingChanges) {
    FrameGeometry base{0x10, 1920, 1088, 1, 0, 0, 0};
    DecoderGeometry g = geometryFor(base);
    EXPECT_EQ(g.sourceHeight, 1080);
    EXPECT_EQ(g.outputWidth, 1920);
    EXPECT_EQ(g.outputHeight, 1080);
    struct Case {
        const char* name;
        // Initialised by position: flags, width, height, number of fields, wanted width, wanted
        // height, pixel format. Reordering the struct would change the meaning of these rows
        // without a compile error.
        FrameGeometry frame;
        bool keeps;
    } cases[] = {
        {"same frame", base, true},
        {"other flags", {0x50 & ~0x40, 1920, 1088, 1, 0, 0, 0}, true},
        {"bottom-up now", {0x00, 1920, 1088, 1, 0, 0, 0}, false},
        {"other width", {0x10, 1280, 1088, 1, 0, 0, 0}, false},
        {"two fields", {0x10, 1920, 1088, 2, 0, 0, 0}, false},
        {"wanted 320x240", {0x10, 1920, 1088, 1, 320, 240, 0}, false},
        {"wanted source size", {0x10, 1920, 1088, 1, 1920, 1080, 0}, true},
        {"one wanted value: source size", {0x10, 1920, 1088, 1, 320, 0, 0}, true},
        {"other pixel format", {0x10, 1920, 1088, 1, 0, 0, 4}, false},
    };
    // A wanted size counts only when both values are set, so 320 by 0 falls back to the source
    // size. Wanting 1920 by 1080 keeps the buffers because the comparison uses the shown height of
    // 1080, not the coded 1088.
    for (const Case& c : cases) EXPECT_EQ(keepsGeometry(g, c.frame), c.keeps) << c.name;
    // 1088 is 1080 rounded up to whole 16-line macroblocks, so the eight padding lines are
    // dropped. 544 is also a multiple of 16 but stays as it is.
    EXPECT_EQ(shownHeight(1088), 1080);
    EXPECT_EQ(shownHeight(1080), 1080);
    EXPECT_EQ(shownHeight(544), 544);
}

TEST(DecoderRules, CopyLayoutAndRows) {
    struct Case {
        int flags;
        int height;
        std::vector<int> rows;  // converted row shown in buffer rows 0, 1, 2, ...
        bool mirrored;
        // Not derivable from the other two results: 0x18 and 0x15 give rows in order and
        // unmirrored, yet are not direct.
        bool direct;
    } cases[] = {
        {0x10, 4, {0, 1, 2, 3}, false, true},
        {0x00, 4, {3, 2, 1, 0}, false, false},
        {0x20, 4, {3, 2, 1, 0}, true, false},
        {0x08, 4, {0, 1, 2, 3}, true, false},
        {0x18, 4, {0, 1, 2, 3}, false, false},
        {0x28, 4, {3, 2, 1, 0}, true, false},
        // Interleave: upper half k to rows 2k, lower half j to rows 2j+1, in the orientation.
        {0x14, 4, {0, 2, 1, 3}, false, false},
        {0x04, 4, {3, 1, 2, 0}, false, false},
        {0x24, 4, {3, 1, 2, 0}, true, false},
        {0x0C, 4, {0, 2, 1, 3}, true, false},
        {0x15, 4, {0, 1, 2, 3}, false, false},  // with 0x01 the field work is done before conversion
        {0x14, 5, {0, 3, 1, 4, 2}, false, false},  // odd height: every row comes from inside
    };
    for (const Case& c : cases) {
        CopyLayout layout = copyLayoutFor(c.flags);
        std::vector<int> rows;
        // Asks for each buffer row which converted row belongs there. For 0x14 and five rows the
        // upper half rounds up to rows 0, 1, 2, which land in 0, 2, 4, while rows 3 and 4 land in
        // 1 and 3.
        for (int t = 0; t < c.height; ++t) rows.push_back(sourceRowFor(layout, t, c.height));
        EXPECT_EQ(rows, c.rows) << "flags " << c.flags;
        EXPECT_EQ(layout.mirrored, c.mirrored) << "flags " << c.flags;
        // Width 64 passes the alignment check, so the flags alone decide here.
        EXPECT_EQ(isDirectMode(c.flags, 64), c.direct) << "flags " << c.flags;
    }
    EXPECT_FALSE(isDirectMode(0x10, 322)) << "an unaligned width goes through the slot's buffer";
    EXPECT_EQ(bytesPerPixel(1), 3);
    EXPECT_EQ(bytesPerPixel(3), 4);
    EXPECT_EQ(bytesPerPixel(8), 2);
    // A format without a size gives 0, not an error, so a caller has to check before sizing a
    // buffer with it.
    EXPECT_EQ(bytesPerPixel(9), 0);
}

TEST(ConverterRules, OutputNamesAndTypes) {
    // 507 characters plus ".mov" make 511 bytes, the longest name accepted; one more makes 512,
    // which leaves no room for a terminator in a 512-byte buffer.
    std::string tooLong(507, 'a');
    struct Case {
        const char* name;
        std::string file;
        int video, audio;
        // 0 accepts the output, -1 rejects the arguments, -2 the extension, which must match in
        // lower case, and -3 a codec the container does not take.
        int expected;
    } cases[] = {
        {"mov", "clip.mov", 8, 6, 0},
        {"mp4", "/x/clip.mp4", 12, 11, 0},
        {"empty name", "", 8, 6, -1},
        {"video type 0", "clip.mp4", 0, 6, -1},
        {"audio type 0", "clip.mp4", 8, 0, -1},
        {"upper-case extension", "clip.MP4", 8, 6, -2},
        {"avi", "clip.avi", 8, 6, -2},
        {"too short for an extension", "mp4", 8, 6, -2},
        {"Motion JPEG into mp4", "clip.mp4", 2, 6, -3},
        {"Motion JPEG into mov", "clip.mov", 2, 6, 0},
        {"511 bytes", tooLong + ".mov", 8, 6, 0},
        {"512 bytes", tooLong + "a.mov", 8, 6, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(checkConverterOutput(c.file.c_str(), c.video, c.audio), c.expected) << c.name;
    // Kept out of the table because a std::string cannot be built from a null pointer.
    EXPECT_EQ(checkConverterOutput(nullptr, 8, 6), -1);
}

TEST(ConverterRules, DecoderConfigurationEndsAtTheFirstRandomAccessPicture) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int type;
        // The length is the position where the picture's start code begins, leading zero included:
        // two six-byte units ahead of the IDR give 12. -1 means no such picture, or nothing ahead
        // of it; 0 means the format needs no configuration, so callers must keep the two apart.
        long expected;
    } cases[] = {
        {"H.264 SPS PPS IDR", bytes({0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 0, 1, 0x65, 3}), 8, 12},
        {"H.264 IDR behind a three-byte start code", bytes({0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x65, 3}), 8, 6},
        {"H.264 IDR first", bytes({0, 0, 0, 1, 0x65, 1, 2, 3}), 8, -1},
        {"H.264 without IDR", bytes({0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x41, 2}), 8, -1},
        {"H.265 IDR_W_RADL", bytes({0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x26, 1}), 12, 12},
        {"H.265 IDR_N_LP", bytes({0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x28, 1}), 12, 6},
        {"H.265 CRA", bytes({0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x2A, 1}), 12, 6},
        {"H.265 trailing picture only", bytes({0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x02, 1}), 12, -1},
        {"MPEG-4 VOL then VOP", bytes({0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 5, 0, 0, 1, 0xB6, 7}), 1, 10},
        {"MPEG-4 VOP first", bytes({0, 0, 1, 0xB6, 7}), 1, -1},
        {"Motion JPEG has none", bytes({0xFF, 0xD8}), 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decoderConfigLength(c.data.data(), c.data.size(), c.type), c.expected) << c.name;
}

// Unlike the decoder's scan, this countdown starts at 0 and runs down through -1 to -2, and a
// match in the very last five bytes is not taken. The two scans and their countdowns are not
// interchangeable.
TEST(ConverterRules, FieldDetection) {
    auto two = bytes({0, 0, 0, 1, 0x41, 9, 0, 0, 0, 1, 1, 7, 7});
    auto one = bytes({0, 0, 0, 1, 0x41, 9, 9, 9, 9, 9, 9});
    auto atZero = bytes({0, 0, 0, 1, 1, 9, 9, 9});
    EXPECT_EQ(scanConverterFields(two.data(), 13, 0).secondFieldOffset, 6);
    EXPECT_EQ(scanConverterFields(two.data(), 13, 0).countdown, 0);
    EXPECT_EQ(scanConverterFields(one.data(), 11, 0).secondFieldOffset, 0);
    EXPECT_EQ(scanConverterFields(one.data(), 11, 0).countdown, -1);
    EXPECT_EQ(scanConverterFields(atZero.data(), 8, -1).countdown, -2);
    // Over once the countdown is below -1: no more scanning.
    EXPECT_EQ(scanConverterFields(two.data(), 13, -2).secondFieldOffset, 0);
    // The match must leave a byte after it (positions up to length - 6).
    EXPECT_EQ(scanConverterFields(two.data(), 11, 0).secondFieldOffset, 0);
}

TEST(ConverterRules, VideoSteps) {
    struct Case {
        uint32_t ts, last;
        bool first;
        // The difference is taken modulo 2^32 and read as signed: 5 after 0xFFFFFFF0 gives 21. A
        // repeat or a short reversal is replaced by 33 ms so that time still advances; a jump back
        // of 3000 ms or more is passed on raw with the problem flag.
        int32_t step;
        bool reversed, problem;
    } cases[] = {
        {1000, 1000, true, 0, false, false},     // the first frame of a file
        {1040, 1000, false, 40, false, false},
        {1040, 1040, false, 33, false, false},   // a repeat
        {1020, 1040, false, 33, true, false},    // a reversal under 3 s
        {1, 3000, false, 33, true, false},       // -2999 ms
        {1000, 4000, false, -3000, false, true}, // 3 s back: a timestamp problem
        {5, 0xFFFFFFF0u, false, 21, false, false},  // the 32-bit millisecond clock wraps forward
    };
    for (const Case& c : cases) {
        VideoStep v = videoStepFor(c.ts, c.last, c.first);
        EXPECT_EQ(v.step, c.step) << c.ts << " after " << c.last;
        EXPECT_EQ(v.reversed, c.reversed) << c.ts << " after " << c.last;
        EXPECT_EQ(v.problem, c.problem) << c.ts << " after " << c.last;
    }
}

TEST(ConverterRules, AudioVideoDrift) {
    struct Case {
        int64_t d;
        int frameMs;
        int offset;
    } cases[] = {
        {0, 40, 0},     {60, 40, 0},    {61, 40, 50},  {-61, 40, 50}, {-200, 40, 50},
        {31, 20, -31},  {-31, 20, 31},  {30, 20, 0},   {50, 20, -50}, {51, 20, 50},
    };
    // Drift up to one and a half frames is tolerated: 60 ms at 40 ms frames, 30 ms at 20 ms
    // frames. Above that, up to 50 ms gives the negated drift, and larger drift gives 50 for
    // either sign.
    for (const Case& c : cases) EXPECT_EQ(avSyncOffset(c.d, c.frameMs), c.offset) << c.d << " / " << c.frameMs;

    int32_t applied = 0;
    EXPECT_EQ(applySyncCorrection(40, 0, applied), 40);
    // Only the change against what was already applied goes into a step: 40 + 250 - 0 is 290, and
    // the same target again gives 40 + 250 - 250. Going back to 0 would give -210, which is raised
    // to 1.
    EXPECT_EQ(applySyncCorrection(40, 250, applied), 290);
    EXPECT_EQ(applied, 250);
    EXPECT_EQ(applySyncCorrection(40, 250, applied), 40);
    EXPECT_EQ(applySyncCorrection(40, 0, applied), 1);  // never below 1 ms
    EXPECT_EQ(applied, 0);

    // Eight units of the second argument make one millisecond, so this is 1193 - 1000. A lead of
    // 192 is still ignored, and with the last argument false even 500 gives no target.
    EXPECT_EQ(syncTargetFor(1000, 8 * 1193, true), 193);
    EXPECT_EQ(syncTargetFor(1000, 8 * 1192, true), 0);
    EXPECT_EQ(syncTargetFor(1000, 8 * 1500, false), 0);
}

TEST(ConverterRules, Splits) {
    struct Case {
        const char* name;
        bool problem;
        int width, height;
        int splitMB;
        // The limit is in units of 2^20 bytes and must be exceeded, not just reached; 0 sets no
        // limit. Sizes are 64-bit because 4096 such units do not fit in 32 bits.
        int64_t written;
        SplitReason reason;
    } cases[] = {
        {"nothing", false, 176, 144, 0, 5000000, SplitReason::None},
        {"timestamp problem", true, 176, 144, 0, 0, SplitReason::TimestampProblem},
        {"width", false, 352, 144, 0, 0, SplitReason::Resolution},
        {"height", false, 176, 288, 0, 0, SplitReason::Resolution},
        {"at the limit", false, 176, 144, 1, 1048576, SplitReason::None},
        {"past the limit", false, 176, 144, 1, 1048577, SplitReason::FileSize},
        {"past 2 GB", false, 176, 144, 4096, (int64_t{4096} << 20) + 1, SplitReason::FileSize},
        {"under 4 GB limit", false, 176, 144, 4096, int64_t{3} << 30, SplitReason::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitReasonFor(c.problem, c.width, c.height, 176, 144, c.splitMB, c.written), c.reason) << c.name;

    EXPECT_EQ(splitFileName("/r/clip.mp4", 7, 1, 512), "/r/clip_1.mp4");
    // The second argument is the length of the original name without its extension. Cutting there
    // drops the earlier "_1", so numbers replace each other and do not pile up as "_1_2".
    EXPECT_EQ(splitFileName("/r/clip_1.mp4", 7, 2, 512), "/r/clip_2.mp4");
    EXPECT_EQ(splitFileName("a.mov", 1, 12, 512), "a_12.mov");
    // 507 + 2 + 4 is 513 bytes, over the capacity of 512. The result is then an empty string, not
    // a shortened name, so callers must test for it.
    EXPECT_EQ(splitFileName(std::string(507, 'a') + ".mov", 507, 1, 512), "");  // would not fit
}

}  // namespace
