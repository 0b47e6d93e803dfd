// The frame scan of H264Common: frame types against ffprobe over x264 streams, and the devices'
// in-band tags as hand-made frames around real slices.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "decode/H264Common.h"
#include "tests/decode/BitstreamTestSupport.h"

using namespace bitstream_test;

namespace {

void le32(Bytes& b, uint32_t v) {
    // Low byte first whatever the host's byte order: 250000 (0x0003D090) goes out as 90 D0 03 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 0x0F07 tag behind a four-byte start code: header byte, id, a spare byte, the video word,
// status, channel, time and, in the extended form, the second time.
Bytes videoTag(uint16_t word, uint8_t status, uint8_t channel, uint32_t seconds, uint32_t micros,
               bool extended = false, uint32_t seconds2 = 0, uint32_t micros2 = 0, uint8_t header = 0x1E) {
    // The id is written high byte first, the video word low byte first, so 0x1234 becomes 34 12.
    // With the two times the tag ends at offset 20, or at 28 in the extended form; the tests take
    // both as the place of the next start code.
    Bytes b = {0, 0, 0, 1, header, 0x0F, 0x07, 0xEE, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), status,
               channel};
    le32(b, seconds);
    le32(b, micros);
    if (extended) {
        le32(b, seconds2);
        le32(b, micros2);
    }
    return b;
}

// Builds an audio tag: start code, header byte, id high byte first, channel, then payload length,
// seconds and microseconds low byte first. That makes 20 bytes before the payload. The 0xAA filler
// holds no zero byte, so a scan can't find a start code in it.
Bytes audioTag(uint16_t id, uint8_t channel, uint32_t length, uint32_t seconds, uint32_t micros) {
    Bytes b = {0, 0, 0, 1, 0x1F, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), channel};
    le32(b, length);
    le32(b, seconds);
    le32(b, micros);
    b.insert(b.end(), length, 0xAA);
    return b;
}

// Everything a scan can write, set to values no scan writes.
struct Outputs {
    // A field that still holds its odd value after a scan was not written, which lets a test tell
    // "left alone" from "set to 0". Expectations of -7, 0xEE or 0xBEEF further down all mean this.
    int width = -7, height = -7;
    uint8_t type = 0xEE;
    int audioLength = -7, isVideo = -7;
    SYSTEMTIMERec time{-7, -7, -7, -7, -7, -7, -7, -7};
    SYSTEMTIMERec secondTime{-7, -7, -7, -7, -7, -7, -7, -7};
    uint32_t msStamp = 0xDEADBEEF;
    uint16_t videoWord = 0xBEEF;
    uint8_t channel = 0xEE, status = 0xEE;
    int nalOffset = -7, audioKind = -7;
    int result = -7;
};

// Compares raw bytes, so the day of the week counts as well, a field the scans are expected to
// leave alone.
bool sameTime(const SYSTEMTIMERec& a, const SYSTEMTIMERec& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const Outputs& a, const Outputs& b) {
    return a.width == b.width && a.height == b.height && a.type == b.type && a.audioLength == b.audioLength &&
           a.isVideo == b.isVideo && sameTime(a.time, b.time) && sameTime(a.secondTime, b.secondTime) &&
           a.msStamp == b.msStamp && a.videoWord == b.videoWord && a.channel == b.channel && a.status == b.status &&
           a.nalOffset == b.nalOffset && a.audioKind == b.audioKind && a.result == b.result;
}

// Runs a scan over a heap copy of exactly the frame's size.
enum class Call { FrameType, Tags, TagsEx, TagsExExtended };
Outputs scan(Call call, const Bytes& frame) {
    // The exact size lets a memory checker catch a read even one byte past the frame. An empty
    // frame still gets one byte, so the scan is handed a valid pointer with length 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size() ? frame.size() : 1]);
    // An empty vector may return a null data(), which memcpy must not be given even for a size of
    // 0.
    if (!frame.empty()) std::memcpy(copy.get(), frame.data(), frame.size());
    const int len = static_cast<int>(frame.size());
    // A new object for each scan, so no result can depend on a frame scanned earlier.
    H264Common h;
    Outputs o;
    switch (call) {
    case Call::FrameType:
        o.result = h.GetFrameType(copy.get(), len, &o.width, &o.height, &o.type, &o.isVideo);
        break;
    case Call::Tags:
        o.result = h.ParseFrameTags(copy.get(), len, &o.width, &o.height, &o.type, &o.audioLength, &o.isVideo, &o.time,
                                    &o.msStamp, &o.videoWord, &o.nalOffset);
        break;
    case Call::TagsEx:
    case Call::TagsExExtended:
        // TagsEx and TagsExExtended are the same method and differ only in the flag that asks for
        // the second time.
        o.result = h.ParseFrameTagsEx(copy.get(), len, &o.width, &o.height, &o.type, &o.audioLength, &o.isVideo,
                                      &o.time, &o.msStamp, &o.videoWord, &o.channel, &o.status,
                                      call == Call::TagsExExtended ? 1 : 0, &o.secondTime, &o.nalOffset, &o.audioKind);
        break;
    }
    return o;
}

const Call kAllCalls[] = {Call::FrameType, Call::Tags, Call::TagsEx, Call::TagsExExtended};

// A key frame of x264 split into its units: SPS, PPS, SEI, IDR slice.
const std::vector<Bytes>& keyFrameUnits() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // and the stream is requested once.
    static std::vector<Bytes> units = [] {
        const Stream& s = stream("tags_320x240.264", "320x240", 4, "-c:v libx264 -preset ultrafast -bf 0 -g 4 -f h264", 8);
        return splitUnits(s.units.at(0).data);
    }();
    return units;
}
// The low five bits of a unit's first byte are its H.264 type: 5 is an IDR slice, 7 an SPS, 8 a
// PPS.
Bytes unitOfType(int type) {
    for (const Bytes& u : keyFrameUnits())
        if ((u.at(0) & 0x1F) == type) return u;
    // This records a failure without stopping the test; the caller goes on with an empty unit.
    ADD_FAILURE() << "no unit of type " << type;
    return {};
}

// A frame of a filler SEI (so that it is long enough) and a non-IDR slice whose header bits
// after first_mb_in_slice are `sliceBits`.
Bytes sliceFrame(std::initializer_list<uint8_t> sliceBytes) {
    // The 71-byte SEI with its start code takes 75 bytes, which puts the frame above the 63 bytes
    // that RefusedFramesWriteNothing expects to be refused. The 0xFF filler can't form a start
    // code.
    Bytes sei = {0x06};
    sei.insert(sei.end(), 70, 0xFF);
    // 0x41 has 1 in its low five bits, a non-IDR slice, so its picture type has to come from the
    // slice header bits and not from the unit type.
    return annexB({sei, Bytes{0x41} + Bytes(sliceBytes)});
}
constexpr int kSliceHeaderAt = 4 + 71 + 4;  // offset of the slice's header byte in sliceFrame

// Three refusals: a frame of 63 bytes, one that opens with a three-byte start code instead of a
// four-byte one, and an empty one.
TEST(H264Common, RefusedFramesWriteNothing) {
    Bytes longEnough = annexB({unitOfType(5)});
    ASSERT_GE(longEnough.size(), 64u);
    const Bytes cases[] = {
        Bytes(longEnough.begin(), longEnough.begin() + 63),
        Bytes(longEnough.begin() + 1, longEnough.end()),  // begins 00 00 01
        Bytes{},
    };
    for (Call call : kAllCalls) {
        for (const Bytes& frame : cases) {
            Outputs o = scan(call, frame);
            Outputs untouched;
            // The return value is the one thing a refused scan may change, and it must be 0.
            untouched.result = 0;
            EXPECT_TRUE(same(o, untouched)) << frame.size();
        }
    }
}

TEST(H264Common, TaggedKeyFrame) {
    // One day, one hour, one minute and one second after the origin of 2007-12-23 00:00:00, hence
    // 24 December 01:01:01 below. The 250000 microseconds become 250 ms.
    Bytes frame = videoTag(0x1234, 0x56, 3, kDeviceTimeOrigin + 86400 + 3661, 250000) +
                  annexB({unitOfType(7), unitOfType(8), unitOfType(5)});
    // The IDR slice is the last unit, so taking its size from the frame's gives the offset of its
    // header byte. The scan returns two more than that.
    const int idrHeader = static_cast<int>(frame.size() - unitOfType(5).size());
    for (Call call : {Call::Tags, Call::TagsEx}) {
        Outputs o = scan(call, frame);
        EXPECT_EQ(o.result, idrHeader + 2);
        EXPECT_EQ(o.type, kH264FrameI);
        EXPECT_EQ(o.isVideo, 1);
        EXPECT_EQ(o.videoWord, 0x1234);
        EXPECT_EQ(o.nalOffset, 20);  // the SPS start code
        EXPECT_EQ(o.audioLength, -1);
        EXPECT_EQ(o.time.wYear, 2007);
        EXPECT_EQ(o.time.wMonth, 12);
        EXPECT_EQ(o.time.wDay, 24);
        EXPECT_EQ(o.time.wHour, 1);
        EXPECT_EQ(o.time.wMinute, 1);
        EXPECT_EQ(o.time.wSecond, 1);
        EXPECT_EQ(o.time.wMilliseconds, 250);
        // The day of the week keeps its starting value: the scan fills in the other time fields
        // but not this one.
        EXPECT_EQ(o.time.wDayOfWeek, -7);
        EXPECT_EQ(o.msStamp, (86400u + 3661u) * 1000u + 250u);
        if (call == Call::Tags) {
            // The calls differ here: Tags reports 352x240, which is not the 320x240 the stream was
            // requested at, while TagsEx reports zeros. Only TagsEx has outputs for channel and
            // status.
            EXPECT_EQ(o.width, 352);
            EXPECT_EQ(o.height, 240);
            EXPECT_EQ(o.channel, 0xEE);
        } else {
            EXPECT_EQ(o.width, 0);
            EXPECT_EQ(o.height, 0);
            EXPECT_EQ(o.channel, 3);
            EXPECT_EQ(o.status, 0x56);
        }
    }
    // Without tags the same frame is just a key frame.
    Outputs plain = scan(Call::FrameType, frame);
    EXPECT_EQ(plain.result, idrHeader + 2);
    EXPECT_EQ(plain.type, kH264FrameI);
    EXPECT_EQ(plain.videoWord, 0xBEEF);
}

TEST(H264Common, ExtendedVideoTag) {
    // The header byte is 0x1F here, the one audioTag uses, and the tag is still read as video: the
    // id decides. The second time, 1600000000, is 2020-09-13 12:26:40, and its 5000 microseconds
    // are 5 ms.
    Bytes frame = videoTag(7, 1, 2, kDeviceTimeOrigin, 0, true, 1600000000, 5000, 0x1F) + annexB({unitOfType(7), unitOfType(5)});
    Outputs o = scan(Call::TagsExExtended, frame);
    EXPECT_GT(o.result, 0);
    EXPECT_EQ(o.nalOffset, 28);  // the SPS after the 24-byte tag
    // The stamp follows the first time, which lies exactly on the origin, and not the second.
    EXPECT_EQ(o.msStamp, 0u);
    EXPECT_EQ(o.secondTime.wYear, 2020);
    EXPECT_EQ(o.secondTime.wMonth, 9);
    EXPECT_EQ(o.secondTime.wDay, 13);
    EXPECT_EQ(o.secondTime.wHour, 12);
    EXPECT_EQ(o.secondTime.wMinute, 26);
    EXPECT_EQ(o.secondTime.wSecond, 40);
    EXPECT_EQ(o.secondTime.wMilliseconds, 5);

    // A second time of zero makes the whole scan return 0, although the first time has been stored
    // by then. A caller must check the result before using the outputs.
    Bytes noSecond = videoTag(7, 1, 2, kDeviceTimeOrigin, 0, true, 0, 0) + annexB({unitOfType(7), unitOfType(5)});
    o = scan(Call::TagsExExtended, noSecond);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.time.wYear, 2007);  // written before the second stamp was found invalid
}

TEST(H264Common, AudioTags) {
    struct Case {
        uint16_t id;
        Call call;
        int kind;  // 0: the call does not know the tag
    } cases[] = {
        {0x0F06, Call::Tags, 7},   {0x0F0C, Call::Tags, 6},   {0x0F14, Call::Tags, 0},   {0x0F18, Call::Tags, 0},
        {0x0F06, Call::TagsEx, 7}, {0x0F0C, Call::TagsEx, 6}, {0x0F14, Call::TagsEx, 10}, {0x0F18, Call::TagsEx, 11},
        {0x0F0C, Call::FrameType, 0},
    };
    for (const Case& c : cases) {
        // One second before the origin: the clock reads 23:59:59, and the stamp is the distance of
        // 1000 ms, not a negative number wrapped round.
        Bytes frame = audioTag(c.id, 9, 320, kDeviceTimeOrigin - 1, 0);
        Outputs o = scan(c.call, frame);
        if (c.kind == 0) {
            EXPECT_EQ(o.result, 0) << std::hex << c.id;
            // With the tag unknown and no start code in the payload, nothing is found, and the
            // frame must not be reported as audio either.
            EXPECT_NE(o.isVideo, 0);
            continue;
        }
        // The result is the offset of the payload, just behind the 20 bytes of start code and tag.
        EXPECT_EQ(o.result, 20) << std::hex << c.id;
        EXPECT_EQ(o.nalOffset, 20);
        EXPECT_EQ(o.isVideo, 0);
        EXPECT_EQ(o.audioLength, 320);
        EXPECT_EQ(o.msStamp, 1000u);
        EXPECT_EQ(o.time.wSecond, 59);
        // 2 is what the video word holds when no video tag was read; UnknownTagIdIsPassedOver
        // expects the same.
        EXPECT_EQ(o.videoWord, 2);
        EXPECT_EQ(o.audioKind, c.call == Call::TagsEx ? c.kind : -7);
        EXPECT_EQ(o.channel, c.call == Call::TagsEx ? 9 : 0xEE);
    }
}

TEST(H264Common, DeviceTimes) {
    struct Case {
        uint32_t seconds, micros;
        // The fields run year, month, day of the week, day, hour, minute, second, millisecond. The
        // third is 0 in every row because the function leaves it as the zeroed struct had it.
        SYSTEMTIMERec time;
        uint32_t stamp;
    } cases[] = {
        {kDeviceTimeOrigin, 250000, {2007, 12, 0, 23, 0, 0, 0, 250}, 250},
        {kDeviceTimeOrigin - 1, 0, {2007, 12, 0, 22, 23, 59, 59, 0}, 1000},
        {1700000000, 999999, {2023, 11, 0, 14, 22, 13, 20, 999}, (1700000000u - kDeviceTimeOrigin) * 1000u + 999u},
        {kDeviceTimeOrigin + 4294968, 0, {2008, 2, 0, 10, 17, 2, 48, 0}, 704},  // the stamp wraps at 2^32 ms
        {1, 0, {1970, 1, 0, 1, 0, 0, 1, 0}, static_cast<uint32_t>((kDeviceTimeOrigin - 1ull) * 1000ull)},
        {0xFFFFFFFF, 0, {2106, 2, 0, 7, 6, 28, 15, 0}, static_cast<uint32_t>((0xFFFFFFFFull - kDeviceTimeOrigin) * 1000ull)},
    };
    for (const Case& c : cases) {
        // Zeroed first because the whole struct is compared, including the field that is not
        // written.
        SYSTEMTIMERec t{};
        uint32_t stamp = 0;
        H264DeviceTime(c.seconds, c.micros, &t, &stamp);
        EXPECT_EQ(std::memcmp(&t, &c.time, sizeof t), 0)
            << c.seconds << ": " << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute
            << ":" << t.wSecond << "." << t.wMilliseconds;
        EXPECT_EQ(stamp, c.stamp) << c.seconds;
    }
}

TEST(H264Common, TagWithTimeZeroEndsTheScan) {
    // The word is stored before the time is checked, so it survives the failed scan, while time
    // and isVideo stay untouched. The key frame behind the tag is not reached.
    Bytes frame = videoTag(0x4321, 1, 1, 0, 0) + annexB({unitOfType(7), unitOfType(5)});
    for (Call call : {Call::Tags, Call::TagsEx}) {
        Outputs o = scan(call, frame);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.videoWord, 0x4321);
        EXPECT_EQ(o.time.wYear, -7);
        EXPECT_EQ(o.isVideo, -7);
    }
    Outputs o = scan(Call::TagsEx, audioTag(0x0F06, 1, 64, 0, 0));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.time.wYear, -7);
}

TEST(H264Common, TagsCutOffByTheEndOfTheFrame) {
    // 65 bytes of lead, so these frames are not refused for their length and the scan does get to
    // the cut tag.
    Bytes lead = annexB({Bytes{0x06} + Bytes(60, 0xFF)});
    const Bytes cases[] = {
        lead + Bytes{0, 0, 1, 0x1E, 0x0F, 0x07, 0, 0x34, 0x12, 0, 0, 0x10, 0x20, 0x30},
        lead + Bytes{0, 0, 1, 0x1F, 0x0F, 0x0C, 0, 0x40, 0, 0, 0},
        lead + Bytes{0, 0, 1, 0x1E, 0x0F},
        lead + Bytes{0, 0, 1, 0x1E},
    };
    for (Call call : {Call::Tags, Call::TagsEx, Call::TagsExExtended}) {
        for (const Bytes& frame : cases) {
            Outputs o = scan(call, frame);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.time.wYear, -7);
        }
    }
    // A full 16-byte tag at the end is still too short for the extended form.
    Bytes sixteen = lead + videoTag(1, 1, 1, kDeviceTimeOrigin, 0);
    EXPECT_EQ(scan(Call::TagsExExtended, sixteen).result, 0);
    EXPECT_EQ(scan(Call::TagsEx, sixteen).time.wYear, 2007);
}

TEST(H264Common, UnknownTagIdIsPassedOver) {
    Bytes frame = annexB({Bytes{0x1E, 0x0F, 0x99} + Bytes(20, 0x55), unitOfType(5)});
    Outputs o = scan(Call::Tags, frame);
    EXPECT_GT(o.result, 0);
    EXPECT_EQ(o.type, kH264FrameI);
    EXPECT_EQ(o.videoWord, 2);
}

TEST(H264Common, TagBytesAreNotTakenForUnits) {
    // The tag's time holds 00 00 01 65; after a tag only a fresh start code starts a unit.
    Bytes frame = videoTag(1, 1, 1, 0x65010000, 0) + Bytes{0x11, 0x22} + sliceFrame({0xC0});
    Outputs o = scan(Call::Tags, frame);
    EXPECT_EQ(o.type, kH264FrameP);
}

TEST(H264Common, SliceTypes) {
    // Both numbers are Exp-Golomb codes. The leading 1 bit is first_mb = 0 and the slice type
    // follows: 0x98 is 1 00110 00, where 00110 is 6 - 1 = 5, a P slice. 0x80 leaves only seven
    // zero bits, so its code never ends.
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> slice;  // bytes after the header byte, first bit first_mb = 0
        uint8_t type;
    } cases[] = {
        {"P (0)", {0xC0}, kH264FrameP},
        {"P (5)", {0x98}, kH264FrameP},
        {"I (2)", {0xB0}, kH264FrameI},
        {"I (7)", {0x88}, kH264FrameI},
        {"B (1)", {0xA0}, kH264FrameUnclassified},
        {"B (6)", {0x9C}, kH264FrameUnclassified},
        {"SP (3)", {0x90}, kH264FrameUnclassified},
        {"SI (9)", {0x8A}, kH264FrameUnclassified},
        {"code past the end", {0x80}, kH264FrameUnclassified},
    };
    for (const auto& c : cases) {
        Bytes frame = sliceFrame(c.slice);
        for (Call call : kAllCalls) {
            Outputs o = scan(call, frame);
            EXPECT_EQ(o.type, c.type) << c.name;
            // The result tells where the slice was found and not whether its type was recognised:
            // it is the same for unclassified slices.
            EXPECT_EQ(o.result, kSliceHeaderAt + 2) << c.name;
            EXPECT_EQ(o.isVideo, 1) << c.name;
            if (call != Call::FrameType) { EXPECT_EQ(o.nalOffset, kSliceHeaderAt - 4) << c.name; }
        }
        H264Common h;
        uint8_t type = 0xEE;
        // GetSliceType is handed the data from the slice's start code on, without the SEI, and
        // returns 1 even when the type stays unclassified.
        EXPECT_EQ(h.GetSliceType(frame.data() + kSliceHeaderAt - 4, static_cast<int>(frame.size()) - kSliceHeaderAt + 4, &type), 1);
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST(H264Common, SliceTypeBehindEitherStartCode) {
    H264Common h;
    uint8_t type = 0xEE;
    // A key frame whose IDR slice follows its parameter sets behind a three-byte start code, as
    // x264 writes it: still I.
    Bytes idrShort = annexB({unitOfType(7), unitOfType(8)}) + Bytes{0, 0, 1} + unitOfType(5);
    Outputs o = scan(Call::FrameType, idrShort);
    EXPECT_EQ(o.type, kH264FrameI);
    EXPECT_EQ(o.result, static_cast<int>(idrShort.size() - unitOfType(5).size()) + 2);
    Bytes threeByte = {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(h.GetSliceType(threeByte.data(), static_cast<int>(threeByte.size()), &type), 1);
    EXPECT_EQ(type, kH264FrameP);  // the first non-IDR slice ends the walk
    // An SPS after an IDR slice is the last thing classified.
    Bytes spsLast = annexB({{0x65, 0x88}, {0x67, 0x42}});
    EXPECT_EQ(h.GetSliceType(spsLast.data(), static_cast<int>(spsLast.size()), &type), 1);
    EXPECT_EQ(type, kH264FrameSps);
    // No 00 00 01 occurs here, though 0x65 does twice. The type is still written: it held
    // kH264FrameSps from the check before and must come back unclassified.
    Bytes none = {0, 0, 2, 0x65, 0, 1, 0x65};
    EXPECT_EQ(h.GetSliceType(none.data(), static_cast<int>(none.size()), &type), 0);
    EXPECT_EQ(type, kH264FrameUnclassified);
    // The result is one more when the type was asked for and a start code found.
    Bytes frame = sliceFrame({0xC0});
    EXPECT_EQ(h.GetFrameType(frame.data(), static_cast<int>(frame.size()), nullptr, nullptr, nullptr, nullptr),
              kSliceHeaderAt + 1);
    EXPECT_EQ(h.GetFrameType(frame.data(), static_cast<int>(frame.size()), nullptr, nullptr, &type, nullptr),
              kSliceHeaderAt + 2);
}

TEST(H264Common, FramesWithoutSlices) {
    // The long SEI gives the frame its length, so the 0 comes from the absence of a slice and not
    // from the size check.
    Bytes noSlice = annexB({unitOfType(7), unitOfType(8), Bytes{0x06} + Bytes(80, 0x80)});
    for (Call call : kAllCalls) {
        Outputs o = scan(call, noSlice);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.isVideo, -7);
        if (call != Call::FrameType) { EXPECT_EQ(o.nalOffset, 0); }  // the SPS was seen
    }
}

struct StreamCase {
    const char* name;
    const char* args;
};

class H264FrameTypes : public ::testing::TestWithParam<StreamCase> {};

// Each access unit of an x264 stream is classified as ffprobe types its picture.
TEST_P(H264FrameTypes, MatchFfprobe) {
    const StreamCase& c = GetParam();
    const Stream& s = stream(std::string("types_") + c.name + ".264", "320x240", 20,
                             std::string("-c:v libx264 -preset ultrafast ") + c.args + " -f h264", 8);
    std::string expected = pictureTypesInFileOrder(s.path);
    // Must stop the test on a mismatch, since the loop indexes both lists with the same k.
    ASSERT_EQ(expected.size(), s.units.size());
    for (size_t k = 0; k < s.units.size(); ++k) {
        const Bytes& au = s.units[k].data;
        // B pictures have no value of their own and count as unclassified, as in SliceTypes.
        const uint8_t want = expected[k] == 'I' ? kH264FrameI : expected[k] == 'P' ? kH264FrameP : kH264FrameUnclassified;
        for (Call call : {Call::FrameType, Call::Tags}) {
            Outputs o = scan(call, au);
            EXPECT_GT(o.result, 4) << k;
            EXPECT_EQ(o.type, want) << c.name << " frame " << k << " (" << expected[k] << ")";
            EXPECT_EQ(o.isVideo, 1);
        }
    }
}

const StreamCase kTypeStreams[] = {
    {"idr_and_p", "-bf 0 -g 4"},
    {"with_b_frames", "-bf 2 -g 12"},
    {"open_gop_i_frames", "-bf 2 -x264-params keyint=8:open-gop=1"},
    {"several_slices", "-bf 0 -g 5 -x264-params slices=4"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264FrameTypes, ::testing::ValuesIn(kTypeStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
