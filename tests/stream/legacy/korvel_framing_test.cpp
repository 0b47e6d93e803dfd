// The legacy stream's unit framing: units of both header forms fed in pieces of any size come
// out as the source frames, byte for byte; header values reach the frame information; a bad
// unit is reported and the framing finds the next good one.
#include <poll.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "compat/Poll.h"
#include "stream/legacy/CKorvelStream.h"
#include "tests/support/DevSim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first and drops any bits above 16, so 0x1234 becomes 34 12.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, which makes the whole value little-endian: 0x00FFFFF0 goes out as F0 FF FF 00.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Second and minute take 6 bits each, hour and day 5 each, month 4, and the years since 2000 sit
// on top. 2015-06-30 12:34:56 packs to 0x3DBCC8B8. Nothing is masked, so an out-of-range part
// would spill into its neighbour.
uint32_t packedDate(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>((year - 2000) << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second);
}

// The 64-bit types keep -1 apart from every 32-bit value a header can hold. Zero counts as
// carried: it sets the flag and writes the field.
struct Fields {
    int64_t timeCounter = -1;  // -1: not carried
    int64_t date = -1;
    int quality = -1;
};

// The fixed part is 8 bytes, flags then data length, and the optional fields follow as quality,
// time counter, date. A unit with only a time counter therefore has flags 0x21 and a 12-byte
// header. Passing dataLength makes the header disagree with the data that follows; UINT32_MAX
// means the true size.
Bytes oldUnit(const Bytes& data, const Fields& f = {}, uint32_t dataLength = UINT32_MAX) {
    Bytes b;
    uint32_t flags = 0x1;
    if (f.quality >= 0) flags |= 0x10;
    if (f.timeCounter >= 0) flags |= 0x20;
    if (f.date >= 0) flags |= 0x2000;
    put32(b, flags);
    put32(b, dataLength == UINT32_MAX ? static_cast<uint32_t>(data.size()) : dataLength);
    if (f.quality >= 0) b.push_back(static_cast<uint8_t>(f.quality));
    if (f.timeCounter >= 0) put32(b, static_cast<uint32_t>(f.timeCounter));
    if (f.date >= 0) put32(b, static_cast<uint32_t>(f.date));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The fixed part is 12 bytes, with the flags at its end and only 16 bits wide. Both the flag bits
// and the field order differ from the old form: here time counter and date come before quality.
// Date plus quality gives flags 0x140.
Bytes newUnit(const Bytes& data, const Fields& f = {}, uint32_t dataLength = UINT32_MAX, uint16_t version = 2) {
    Bytes b;
    put16(b, version);
    put16(b, 0);
    put32(b, dataLength == UINT32_MAX ? static_cast<uint32_t>(data.size()) : dataLength);
    b.push_back(0x13);  // value D 3
    b.push_back(0);
    uint16_t flags = 0;
    if (f.timeCounter >= 0) flags |= 0x20;
    if (f.date >= 0) flags |= 0x40;
    if (f.quality >= 0) flags |= 0x100;
    put16(b, flags);
    if (f.timeCounter >= 0) put32(b, static_cast<uint32_t>(f.timeCounter));
    if (f.date >= 0) put32(b, static_cast<uint32_t>(f.date));
    if (f.quality >= 0) b.push_back(static_cast<uint8_t>(f.quality));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A JPEG-like picture of `size` bytes (at least 24) with its SOF0 size.
Bytes jpeg(size_t size, int width = 320, int height = 240, uint8_t fill = 0x5A) {
    // These 17 bytes hold the start marker, a small segment and the SOF0 with height before width,
    // high byte first, so 640 is written as 02 80.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x10, 0x20, 0xFF, 0xC0, 0x00, 0x11, 0x08,
               static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
               static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
    // Filler stops two bytes short to leave room for the end marker. Each filler byte is 7 above
    // the last, modulo 256, so an FF among them is followed by 06 and cannot form a second start
    // or SOF0. Writing i + 2 < size avoids the unsigned wrap that size - 2 would give for tiny
    // sizes.
    for (size_t i = b.size(); i + 2 < size; ++i) b.push_back(static_cast<uint8_t>(fill + i * 7));
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

struct Frame {
    Bytes data;
    tagStreamFrameInfo info;
};

// Feeds `stream` in pieces of `piece` bytes through the receive buffer; the frames and the
// error results that came out.
struct Fed {
    std::vector<Frame> frames;
    std::vector<int> errors;
};

// Plays the part of the socket: each piece is written to the session's receive buffer, announced
// with SetRecvLength, and drained before the next piece overwrites it. The piece must fit that
// buffer and must not be 0, or the loop would never advance.
Fed feed(CKorvelStream& stream, const Bytes& bytes, size_t piece) {
    Fed out;
    tagStreamSession* s = stream.session();
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        std::memcpy(s->frame.receive, bytes.data() + at, n);
        stream.SetRecvLength(static_cast<int>(n));
        // One piece can complete several units, so GetFrame is called until it returns 0. An error
        // does not end the loop, because good units may follow in the same piece.
        for (;;) {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            tagStreamFrameInfo info;
            const int result = stream.GetFrame(&data, &length, &info);
            if (result == 0) break;
            if (result < 0) {
                out.errors.push_back(result);
                continue;
            }
            // The bytes are copied out at once, so a stored frame does not depend on the returned
            // pointer surviving the next GetFrame call.
            out.frames.push_back({Bytes(data, data + length), info});
        }
    }
    return out;
}

Bytes join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A stream ready for framing without a connection: the format and header form are set directly on
// the prepared session. The cast relies on the factory returning a CKorvelStream.
struct FramedStream {
    CKorvelStream* stream = static_cast<CKorvelStream*>(CreateIKorvelStream());
    explicit FramedStream(bool newHeader, int format = 3) {
        stream->PrepareStream(format).newHeader = newHeader ? 1 : 0;
    }
    ~FramedStream() { stream->Release(); }
};

TEST(KorvelFramingTest, PiecesOfAnySizeGiveTheSourceFrames) {
    const std::vector<Bytes> pictures = {jpeg(30), jpeg(1500), jpeg(5000, 640, 480), jpeg(24), jpeg(60000),
                                         jpeg(2100)};
    const Bytes notAFrame(40, 0x11);  // data without a frame start: dropped
    for (const bool newHeader : {false, true}) {
        std::vector<Bytes> units;
        for (size_t i = 0; i < pictures.size(); ++i) {
            units.push_back(newHeader ? newUnit(pictures[i]) : oldUnit(pictures[i]));
            // The unit without a frame start goes between the third and fourth pictures. It must
            // add neither a frame nor an error, so frame indices still match picture indices.
            if (i == 2) units.push_back(newHeader ? newUnit(notAFrame) : oldUnit(notAFrame));
        }
        const Bytes stream = join(units);
        // The small sizes split header fields across pieces, while 2000 can carry the end of one
        // unit and the whole of another. A new stream for each size keeps leftovers of one run out
        // of the next.
        for (const size_t piece : {1, 2, 13, 700, 2000}) {
            FramedStream holder(newHeader);
            const Fed fed = feed(*holder.stream, stream, piece);
            EXPECT_TRUE(fed.errors.empty()) << "piece " << piece;
            ASSERT_EQ(fed.frames.size(), pictures.size()) << "new " << newHeader << " piece " << piece;
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(fed.frames[i].data, pictures[i]) << "frame " << i << " piece " << piece;
            // The pictures before this one are 320 by 240, so a size kept from an earlier frame
            // would fail here.
            EXPECT_EQ(fed.frames[2].info.width, 640u);
            EXPECT_EQ(fed.frames[2].info.height, 480u);
            EXPECT_EQ(fed.frames[2].info.streamFormat, 3);
        }
    }
}

TEST(KorvelFramingTest, HeaderValuesReachTheFrameInformation) {
    {
        FramedStream holder(false);
        Fields f;
        f.timeCounter = 7;
        const Fed fed = feed(*holder.stream, oldUnit(jpeg(100), f), 2000);
        ASSERT_EQ(fed.frames.size(), 1u);
        EXPECT_EQ(holder.stream->session()->frame.unit.flags, 0x21u);
        EXPECT_EQ(holder.stream->session()->frame.unit.headerLength, 12u);
        // The counter value 7 must come out as 35, five milliseconds a step.
        EXPECT_EQ(fed.frames[0].info.timeCounterMs, 35u);
        EXPECT_EQ(fed.frames[0].info.hasTime, 0);
        EXPECT_EQ(fed.frames[0].info.qualityCode, 2) << "session quality 0";
    }
    {
        FramedStream holder(true);
        Fields f;
        f.date = packedDate(2015, 6, 30, 12, 34, 56);
        f.quality = 1;
        const Fed fed = feed(*holder.stream, newUnit(jpeg(100), f), 2000);
        ASSERT_EQ(fed.frames.size(), 1u);
        // 0x40 for the date and 0x100 for the quality; this form has no bit that is set in every
        // unit.
        EXPECT_EQ(holder.stream->session()->frame.unit.flags, 0x140u);
        const tagStreamFrameInfo& info = fed.frames[0].info;
        ASSERT_EQ(info.hasTime, 1);
        const SYSTEMTIMERec& t = info.time;
        // The weekday is expected as 0 although 30 June 2015 was a Tuesday: the packed date
        // carries no weekday, and none is worked out from it. Milliseconds are likewise 0.
        EXPECT_EQ((std::vector<int>{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                    t.wMilliseconds}),
                  (std::vector<int>{2015, 6, 0, 30, 12, 34, 56, 0}));
        EXPECT_EQ(info.valueD, 3);
        EXPECT_EQ(info.qualityCode, 3) << "quality 1";
    }
}

TEST(KorvelFramingTest, TheFrameRateIsTakenOnceASecond) {
    using namespace std::chrono_literals;
    compat::ManualClock clock;
    // Time moves only through advance, so all five frames of a round share one instant and the
    // rates are exact.
    compat::ScopedClock scoped(clock);
    FramedStream holder(false);
    const Bytes unit = oldUnit(jpeg(64));
    std::vector<float> rates;
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < 5; ++i) {
            for (const Frame& f : feed(*holder.stream, unit, 2000).frames) rates.push_back(f.info.framesPerSecond);
        }
        // The sixth frame is the first to see a full second gone: the starting 1, five frames and
        // itself make 7. The next measure comes at the eleventh frame and counts the four left
        // from the second round plus itself, giving 5.
        clock.advance(1000ms);
    }
    // Not measured until a second after the first frame; then the frames counted since the
    // last measure (the count starts at 1).
    EXPECT_EQ(rates, (std::vector<float>{0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 5, 5, 5, 5, 5}));
}

TEST(KorvelFramingTest, EachFormatHasItsPictureScan) {
    struct Case {
        int format;
        Bytes data;
        int frames;  // 1 a frame, 0 none, -4 a bad unit
        uint8_t codingType;
    };
    // The byte after the B6 start code holds the coding type in its top two bits: 0x10 has 00 and
    // is expected as type 1, 0x50 has 01 and is expected as type 2.
    const Bytes vopIntra = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10, 7, 7};
    const Bytes vopOther = {0, 0, 1, 0xB6, 0x50, 7, 7, 7};
    const Bytes noVop = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 7, 7, 7};
    const Bytes skipped = {0, 0, 1, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    // The data ends after the high byte of the width, so the marker is found but the size cannot
    // be read in full.
    Bytes sofAtTheEnd = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xC0, 0, 0x11, 8, 1, 0xE0, 2};  // cut short
    const Case cases[] = {
        {2, vopIntra, 1, 1}, {2, vopOther, 1, 2}, {2, noVop, -4, 0}, {2, skipped, 0, 0},
        {1, {0, 0, 0, 1, 0x67, 1, 2}, 1, 0}, {3, sofAtTheEnd, -4, 0},
    };
    for (const Case& c : cases) {
        FramedStream holder(false, c.format);
        const Fed fed = feed(*holder.stream, oldUnit(c.data), 2000);
        const tagStreamSession* s = holder.stream->session();
        if (c.frames < 0) {
            EXPECT_EQ(fed.errors, std::vector<int>{c.frames}) << c.format;
            // A refused unit is checked for its error alone; the counter and coding type below
            // apply to accepted units.
            continue;
        }
        EXPECT_TRUE(fed.errors.empty());
        ASSERT_EQ(fed.frames.size(), static_cast<size_t>(c.frames)) << c.format;
        EXPECT_EQ(s->frame.frameCounter, 1u) << "a skipped frame is counted";
        EXPECT_EQ(s->frame.codingType, c.codingType);
        if (c.frames) EXPECT_EQ(fed.frames[0].data, c.data);
    }
}

TEST(KorvelFramingTest, ABadUnitIsReportedAndTheNextGoodOneFollows) {
    struct Case {
        const char* name;
        bool newHeader;
        Bytes bad;
        int error;
        size_t damaged = 0;  // good units after the bad one that it runs into
    };
    const Bytes filler(80000, 0x55);
    // The header announces 80000 bytes and the filler really follows, so the framing has to get
    // past all of it to reach the next good unit.
    Bytes oversize = newUnit({}, {}, 80000);
    oversize.insert(oversize.end(), filler.begin(), filler.end());
    Bytes cut = oldUnit(jpeg(500));
    // The header still promises 500 bytes but only 192 are left after its 8. The missing 308 are
    // taken from the next unit, which is 408 long, so reading resumes in the middle of that
    // picture.
    cut.resize(200);
    const Case cases[] = {
        {"old length past its 16 bits", false, oldUnit(jpeg(64), {}, 0x00FFFFF0), -4},
        {"new version 3", true, newUnit(jpeg(64), {}, UINT32_MAX, 3), -4},
        {"too long for the buffer, with its data", true, oversize, -5},
        {"jpeg without SOF0", false, oldUnit(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), -4},
        // A unit cut short runs into the next ones until a header does not parse.
        {"a cut unit", false, cut, -4, 2},
    };
    const std::vector<Bytes> before = {jpeg(300), jpeg(2500)};
    const std::vector<Bytes> after = {jpeg(400), jpeg(3000), jpeg(35)};
    for (const Case& c : cases) {
        std::vector<Bytes> units;
        for (const Bytes& p : before) units.push_back(c.newHeader ? newUnit(p) : oldUnit(p));
        units.push_back(c.bad);
        for (const Bytes& p : after) units.push_back(c.newHeader ? newUnit(p) : oldUnit(p));
        for (const size_t piece : {1, 2000}) {
            FramedStream holder(c.newHeader);
            const Fed fed = feed(*holder.stream, join(units), piece);
            ASSERT_FALSE(fed.errors.empty()) << c.name;
            // Only the first error is compared, since a damaged stretch may report more than one
            // before the framing recovers.
            EXPECT_EQ(fed.errors[0], c.error) << c.name;
            std::vector<Bytes> got;
            for (const Frame& f : fed.frames) got.push_back(f.data);
            std::vector<Bytes> expected = before;
            expected.insert(expected.end(), after.begin() + static_cast<long>(c.damaged), after.end());
            // The cut unit may yield mixed frames that match no source picture. Everything between
            // the leading good frames and the expected tail is removed: with 4 frames received and
            // 3 expected, the one at index 2 goes. The size check before it keeps the erase range
            // valid.
            if (c.damaged) {
                ASSERT_GE(got.size(), expected.size());
                got.erase(got.begin() + static_cast<long>(before.size()),
                          got.begin() + static_cast<long>(got.size() - expected.size() + before.size()));
            }
            EXPECT_TRUE(got == expected) << c.name << " piece " << piece << ": " << got.size() << " frames";
        }
    }
}

// The whole road against the simulated device: connect, read the socket with Recv, cut frames
// with GetFrame, in both header forms, across an extra bad unit.
TEST(KorvelDevSimTest, FramesFromTheDeviceEqualTheSourcePictures) {
    using namespace std::chrono_literals;
    // All four share one size, so the width and height checks hold for whichever frame arrives.
    const std::vector<Bytes> pictures = {jpeg(3000, 640, 480), jpeg(40, 640, 480), jpeg(9000, 640, 480),
                                         jpeg(700, 640, 480, 0x21)};
    std::string clip;
    for (const Bytes& p : pictures) clip.append(p.begin(), p.end());
    struct Case {
        const char* product;  // DA08: group A, asks for the new header
        const char* garbled;
        int error;  // what GetFrame reports of the extra unit; 0: dropped without a word
    };
    for (const Case c : {Case{"DV16", "no_start", 0}, Case{"DA08", "bad_version", -4}}) {
        // Each raw literal ends at a parenthesis followed by a quote, so the JSON quotes around
        // the product and the garbled kind are split between the literals on either side.
        const std::string scenario = std::string(R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
            "legacy": {"user": "admin", "password": "admin123", "login": {"Product-ID": ")") + c.product +
                                     R"("}, "stream": {"source": "clip.mjpeg", "pace": false, "write_size": 999,
            "garbled": [{"before": 2, "kind": ")" + c.garbled + R"("}]}}})";
        testsupport::DevSim sim(scenario, {{"clip.mjpeg", clip}});
        ASSERT_TRUE(sim.ok()) << sim.error();
        IKorvelStream* stream = CreateIKorvelStream();
        const std::string url = "avhttp://127.0.0.1:" + std::to_string(sim.port("legacy")) + "/";
        ASSERT_EQ(stream->Connect(url.c_str(), "admin", "admin123"), 1) << sim.log();
        const bool newHeader = std::string(c.product) == "DA08";
        EXPECT_EQ(static_cast<CKorvelStream*>(stream)->session()->newHeader, newHeader ? 1 : 0);

        std::vector<Bytes> frames;
        std::vector<int> errors;
        const int socket = stream->GetVideoSocket();
        // Two full rounds of the clip are required, so framing must also hold where the clip
        // starts over. The inner loop drains all that was received and may overshoot, hence the
        // modulo in the comparison below.
        while (frames.size() < 2 * pictures.size()) {
            ASSERT_GT(compat::waitFd(socket, POLLIN, compat::now() + 10s), 0) << "no data: " << sim.log();
            ASSERT_EQ(stream->Recv(socket), 1);
            // The lambda gives each GetFrame call fresh outputs and hands back its result; 0 ends
            // the loop and leads to another wait on the socket. Its checks must be EXPECT, because
            // ASSERT returns without a value and would not compile in a lambda returning int.
            for (int result; (result = [&] {
                     const uint8_t* data = nullptr;
                     uint32_t length = 0;
                     tagStreamFrameInfo info;
                     const int r = stream->GetFrame(&data, &length, &info);
                     if (r == 1) {
                         frames.emplace_back(data, data + length);
                         EXPECT_EQ(info.width, 640u);
                         EXPECT_EQ(info.height, 480u);
                         EXPECT_EQ(info.hasTime, 1);
                     }
                     return r;
                 }()) != 0;) {
                if (result < 0) errors.push_back(result);
            }
        }
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(frames[i] == pictures[i % pictures.size()]) << c.product << " frame " << i << " of " << frames[i].size() << " bytes";
        // The whole list is compared: the bad version must be reported exactly once over both
        // rounds, and the unit without a start not at all.
        EXPECT_EQ(errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.product;
        const std::vector<std::string> queries = sim.captured("legacy", "getdeviceinfo-query");
        ASSERT_EQ(queries.size(), 1u);
        // The device information query must ask for the new header exactly when the session ended
        // up using it.
        EXPECT_EQ(queries[0].find("NEWHR=2") != std::string::npos, newHeader) << queries[0];
        stream->Release();
    }
}

}  // namespace
