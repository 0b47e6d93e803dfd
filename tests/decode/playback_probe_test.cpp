// The two probes: picture sizes against ffprobe, packetised fixtures built from the packet
// header layout, and every truncation of each fixture read from an exact-size copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "decode/playback_codecs.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

// The bytes in a heap block of exactly their size, so AddressSanitizer sees any read past them.
struct Exact {
    // `n` may be less than `bytes.size()` to get a cut copy, but never more, since the copy reads
    // `n` bytes from `bytes`. With `n` = 0 the block still holds one byte while `size` says 0, so
    // the probe gets a real pointer and an empty length.
    explicit Exact(const std::vector<uint8_t>& bytes, size_t n)
        : data(std::make_unique<uint8_t[]>(n ? n : 1)), size(static_cast<int>(n)) {
        // An empty vector may hand out a null `data()`, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(data.get(), bytes.data(), n);
    }
    std::unique_ptr<uint8_t[]> data;
    int size;
};

// `csv=p=0` drops the section name, so the output begins with the numbers, as in "176,144". If
// nothing can be parsed both values stay 0, and the caller's check of the width then fails.
std::pair<int, int> ffprobeSize(const std::string& path) {
    std::string out = decode_test::runCached("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path);
    int w = 0, h = 0;
    std::sscanf(out.c_str(), "%d,%d", &w, &h);
    return {w, h};
}

// A progressive JPEG of a grey picture, made with libjpeg.
std::vector<uint8_t> progressiveJpeg(int width, int height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a fatal libjpeg error, so no error path is needed
    // below.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and may replace the buffer as it grows. `buffer` and `size` hold the final
    // picture only after jpeg_finish_compress, and the block is then ours to free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. The progressive script
    // comes after them because the defaults would put the sequential mode back.
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width), 128);
    // jpeg_write_scanlines advances `next_scanline`, which ends the loop. The same row of 128s
    // serves for the whole picture.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

TEST(PlaybackProbes, SizesAgreeWithFfprobe) {
    struct Case {
        const char* codec;
        int streamType;
        int width, height;
    };
    const Case cases[] = {
        {"mpeg4", 1, 176, 144}, {"mpeg4", 1, 352, 288}, {"h264", 8, 176, 144},
        {"h264", 8, 640, 360},  {"mjpeg", 2, 176, 144}, {"mjpeg", 2, 320, 240},
        {"h265", 12, 176, 144}, {"h265", 12, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const decode_test::Clip& clip = decode_test::clip(c.codec, c.width, c.height, 2);
        auto [w, h] = ffprobeSize(clip.path);
        // A wrong width here means the clip or ffprobe failed, not the probe under test, so the
        // test stops instead of going on to the next case.
        ASSERT_EQ(w, c.width);
        // Only the first unit is handed over, so the size has to be found in the headers it
        // carries.
        const auto& frame = clip.units[0].data;
        Exact exact(frame, frame.size());
        int width = 0, height = 0;
        EXPECT_EQ(GetDimensionFromBitstream(c.streamType, exact.data.get(), exact.size, &width, &height), 1);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        if (c.streamType == 2) {
            // Cleared so that the sizes left by the first probe can't satisfy the checks of the
            // second.
            width = height = 0;
            EXPECT_EQ(ZKV_GetJPEGInfo(2, exact.data.get(), exact.size, nullptr, &width, &height), 1);
            EXPECT_EQ(width, w);
            EXPECT_EQ(height, h);
        }
    }
}

TEST(PlaybackProbes, DimensionResultsTable) {
    const std::vector<uint8_t> progressive = progressiveJpeg(48, 32);
    // Guards the first table row: an empty or broken encoding could also be refused, but for the
    // wrong reason.
    ASSERT_GT(progressive.size(), 100u);
    // After the marker come the length, the precision 8, then height before width: 0x0120 = 288
    // and 0x0160 = 352. The array ends with the last byte of the width, so losing even one byte
    // loses the size.
    const std::vector<uint8_t> sof0 = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x01, 0x20, 0x01, 0x60};  // 352 x 288
    struct Case {
        int type;
        std::vector<uint8_t> bytes;
        int result, width, height;
        const char* name;
    };
    const Case cases[] = {
        {2, progressive, -2, 0, 0, "progressive JPEG: no baseline frame header"},
        {2, sof0, 1, 352, 288, "baseline frame header right after the start"},
        {2, {0xFF, 0xD9, 0xFF, 0xC0, 0, 11, 8, 1, 0x20, 1, 0x60}, -3, 0, 0, "no FF D8"},
        {2, {0xFF, 0xD8, 0xFF, 0xC0}, -2, 0, 0, "under 5 bytes"},
        {2, {0xFF}, -3, 0, 0, "one byte"},
        {12, sof0, 0, 0, 0, "H.265 without start code"},
        {12, {0, 0, 0, 1, 0x26, 0x01, 0xAF}, 0, 0, 0, "H.265 without SPS"},
        {3, sof0, -1, 0, 0, "type 3"},
        {8, {0, 0, 0, 1, 0x65, 0x88}, 0, 0, 0, "H.264 without SPS"},
    };
    for (const Case& c : cases) {
        Exact exact(c.bytes, c.bytes.size());
        // Zeros going in, so a row that expects 0 x 0 also checks that a failed probe leaves no
        // size behind.
        int w = 0, h = 0;
        EXPECT_EQ(GetDimensionFromBitstream(c.type, exact.data.get(), exact.size, &w, &h), c.result) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
    // Every cut of the baseline header short of its width is "not found".
    for (size_t n = 0; n < sof0.size(); ++n) {
        Exact exact(sof0, n);
        int w = 0, h = 0;
        // With 0 or 1 bytes FF D8 can't be there, hence -3. From 2 to 10 bytes the start is
        // present but the size is incomplete, hence -2.
        EXPECT_EQ(GetDimensionFromBitstream(2, exact.data.get(), exact.size, &w, &h), n < 2 ? -3 : -2) << n;
    }
}

// --- Packetised fixtures, from the packet header layout: 00 00 01, stream id, 16-bit length,
// a flags byte, the time flags (top two bits), the header length, then PTS and DTS of 5 bytes.

void putTime(std::vector<uint8_t>& out, int prefix, uint64_t t) {
    out.push_back(static_cast<uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 1));
    out.push_back(static_cast<uint8_t>(t >> 22));
    out.push_back(static_cast<uint8_t>(((t >> 14) & 0xFE) | 1));
    out.push_back(static_cast<uint8_t>(t >> 7));
    out.push_back(static_cast<uint8_t>(((t << 1) & 0xFE) | 1));
}

// Gives 9 bytes without times, 14 with a PTS and 19 with both. A DTS needs a PTS beside it,
// because the flags are chosen from the PTS first. The 16-bit length stays 0.
std::vector<uint8_t> packetHeader(uint8_t id, const uint64_t* pts, const uint64_t* dts) {
    std::vector<uint8_t> out = {0, 0, 1, id, 0, 0, 0x80};
    const int flags = pts && dts ? 3 : pts ? 2 : 0;
    out.push_back(static_cast<uint8_t>(flags << 6));
    out.push_back(static_cast<uint8_t>(flags == 3 ? 10 : flags == 2 ? 5 : 0));
    // The prefix of the PTS repeats the flags: 2 when it stands alone, 3 when a DTS follows.
    if (pts) putTime(out, dts ? 3 : 2, *pts);
    if (dts) putTime(out, 1, *dts);
    return out;
}

// A JPEG start cut right after the width of its baseline frame header.
const std::vector<uint8_t> kJpegHead = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x00, 0xF0, 0x01, 0x40};  // 320 x 240

// `size` must not be below the length of `v`, or the resize would cut the header instead of
// padding it.
std::vector<uint8_t> padTo(std::vector<uint8_t> v, size_t size) {
    v.resize(size, 0xFF);
    return v;
}

// `sizeAsked` decides whether the probe gets size pointers or nulls. Without them `width` and
// `height` are 0, as the test's own variables stay untouched.
struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sizeAsked;
    uint32_t time;
    int width, height;
};

std::vector<Fixture> fixtures() {
    const uint64_t pts = 0x1A2B3C4D5ULL;  // 33 bits: the low 32 are the time
    const uint64_t dts = 0x0DEADBEEULL;
    std::vector<Fixture> f;
    {
        std::vector<uint8_t> b = packetHeader(0xD0, &pts, nullptr);
        f.push_back({"PTS only, no size asked", b, false, 0xA2B3C4D5u, 0, 0});
    }
    {
        std::vector<uint8_t> b = packetHeader(0xD0, &pts, &dts);
        // A cut at 14 bytes holds the whole PTS, yet it has to fail: the flags promise a DTS.
        f.push_back({"PTS and DTS: the DTS", b, false, 0x0DEADBEEu, 0, 0});
    }
    {
        // Header area of 32 bytes, the JPEG after it.
        std::vector<uint8_t> b = padTo(packetHeader(0xD5, &pts, nullptr), 32);
        b.insert(b.end(), kJpegHead.begin(), kJpegHead.end());
        f.push_back({"JPEG at 32", b, true, 0xA2B3C4D5u, 320, 240});
    }
    {
        // Byte 20 (top bit aside) 0x53: the JPEG starts at 104; a decoy JPEG sits before it.
        std::vector<uint8_t> b = padTo(packetHeader(0xD0, &pts, &dts), 104);
        b[20] = 0xD3;
        const std::vector<uint8_t> decoy = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16};
        // The decoy is 16 x 16, so a scan that takes the first JPEG it meets reports that size
        // instead of 320 x 240.
        std::copy(decoy.begin(), decoy.end(), b.begin() + 40);
        b.insert(b.end(), kJpegHead.begin(), kJpegHead.end());
        f.push_back({"JPEG at 104", b, true, 0x0DEADBEEu, 320, 240});
    }
    {
        // A video packet without a time, then an audio packet with one: that time ends the scan.
        std::vector<uint8_t> b = packetHeader(0xD0, nullptr, nullptr);
        // A payload byte between the two headers, so the second start code doesn't follow the
        // first header directly.
        b.push_back(0x55);
        std::vector<uint8_t> audio = packetHeader(0xC0, &pts, nullptr);
        b.insert(b.end(), audio.begin(), audio.end());
        // The size is asked for but none is found, and the probe still answers 1 with 0 x 0.
        f.push_back({"audio packet ends the scan", b, true, 0xA2B3C4D5u, 0, 0});
    }
    return f;
}

TEST(PlaybackProbes, PacketisedFixturesAndEveryTruncation) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        {
            Exact exact(f.bytes, f.bytes.size());
            uint32_t time = 0;
            int w = 0, h = 0;
            EXPECT_EQ(ZKV_GetJPEGInfo(1, exact.data.get(), exact.size, &time, f.sizeAsked ? &w : nullptr,
                                      f.sizeAsked ? &h : nullptr),
                      1);
            EXPECT_EQ(time, f.time);
            EXPECT_EQ(w, f.width);
            EXPECT_EQ(h, f.height);
        }
        // The last byte of each fixture is needed: every shorter copy is "not found".
        for (size_t n = 0; n < f.bytes.size(); ++n) {
            Exact exact(f.bytes, n);
            uint32_t time = 0;
            int w = 0, h = 0;
            EXPECT_EQ(ZKV_GetJPEGInfo(1, exact.data.get(), exact.size, &time, f.sizeAsked ? &w : nullptr,
                                      f.sizeAsked ? &h : nullptr),
                      0)
                << "cut at " << n;
        }
    }
}

TEST(PlaybackProbes, JpegInfoResultsTable) {
    const uint64_t pts = 90000;
    // The same kind of packet that ends the scan in the fixtures, here in first place, where its
    // time must not count.
    std::vector<uint8_t> audioFirst = packetHeader(0xC0, &pts, nullptr);
    std::vector<uint8_t> noTime = padTo(packetHeader(0xD0, nullptr, nullptr), 32);
    struct Case {
        int kind;
        std::vector<uint8_t> bytes;
        bool sizeAsked;
        int result;
        const char* name;
    };
    const Case cases[] = {
        {2, kJpegHead, true, 1, "plain JPEG"},
        {2, kJpegHead, false, 0, "plain JPEG without size outputs"},
        {2, {0xFF, 0xD9, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16}, true, 0, "plain: no FF D8"},
        {1, audioFirst, true, 0, "packetised must begin with a stream id D0..DF"},
        {1, noTime, true, 0, "no time, no JPEG"},
        {1, noTime, false, 0, "no time, no size asked"},
        {3, kJpegHead, true, 0, "kind 3"},
    };
    for (const Case& c : cases) {
        Exact exact(c.bytes, c.bytes.size());
        uint32_t time = 0;
        int w = 0, h = 0;
        EXPECT_EQ(ZKV_GetJPEGInfo(c.kind, exact.data.get(), exact.size, &time, c.sizeAsked ? &w : nullptr,
                                  c.sizeAsked ? &h : nullptr),
                  c.result)
            << c.name;
    }
}

}  // namespace
