// The frame assembler fed directly: any split of the bytes gives the same frames, hostile
// lengths give an error and never a read past the bytes, and the tag and packet helpers'
// corner cases.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "decode/H264Common.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVAssembly.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

using ZKV::FrameAssembler;

// The wire bytes devsim's recorder would send for a recording section.
std::vector<uint8_t> wireBytes(const std::string& config, const std::string& name) {
    // The configuration goes to a JSON file, the script turns it into a .bin file, and that is
    // read back. Both files take their name from `name`, so a repeated name overwrites the earlier
    // pair.
    const std::string dir = decode_test::tempDir();
    FILE* f = std::fopen((dir + "/" + name + ".json").c_str(), "w");
    std::fputs(config.c_str(), f);
    std::fclose(f);
    // Starts at -1, so a run that never reports a status fails the check below.
    int status = -1;
    const std::string out = decode_test::run(std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/recording_stream.py " +
                                                 dir + "/" + name + ".json " + dir + "/" + name + ".bin",
                                             true, &status);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(status, 0) << out;
    return decode_test::readFile(dir + "/" + name + ".bin");
}

// The outcome of one run. `last` is the final answer of next() and shows whether the stream was
// stopped. `error` joins the texts of all answers that carry one, so tests search it instead of
// comparing it.
struct Frames {
    std::vector<ZKV::AssembledFrame> frames;
    FrameAssembler::Result last = FrameAssembler::kNeedMore;
    std::string error;  // every error text, in order
    int statuses = 0;   // server-time status reports
};

// After these two answers the stream is given up. kNoStart and kStatus are not among them: the
// assembler goes on after both.
bool stopped(FrameAssembler::Result r) { return r == FrameAssembler::kFatal || r == FrameAssembler::kBroken; }

// Feeds `bytes` in pieces of `step`, taking every frame, then ends the stream.
Frames assemble(ZKV::Framing framing, uint8_t codec, const std::vector<uint8_t>& bytes, size_t step,
                bool newTags = false, bool serverTime = false) {
    Frames out;
    FrameAssembler a(framing, codec);
    // Set before the first byte is fed, so the whole stream is read with the same tag rules.
    a.setPrivateUnits(newTags, serverTime);
    // Takes everything the bytes fed so far can give. Frames, status reports and skipped bytes
    // keep the loop going; it ends when more bytes are needed or the stream is given up.
    auto drain = [&] {
        while (true) {
            ZKV::AssembledFrame f;
            out.last = a.next(f);
            if (out.last == FrameAssembler::kFrame) {
                out.frames.push_back(std::move(f));
                continue;
            }
            // Read right after the answer it belongs to, before the next call to next() can change
            // it.
            if (out.last != FrameAssembler::kNeedMore) out.error += a.error();
            if (out.last == FrameAssembler::kStatus) {
                // A status report comes out of next() like a frame does but must bring no data.
                EXPECT_TRUE(f.data.empty());
                ++out.statuses;
                continue;
            }
            if (out.last == FrameAssembler::kNoStart) continue;  // the bad bytes are gone; go on
            return;
        }
    };
    // The last piece is cut to what is left: 5000 bytes in steps of 2000 are fed as 2000, 2000 and
    // 1000. Nothing more is fed once the stream is given up.
    for (size_t at = 0; at < bytes.size() && !stopped(out.last); at += step) {
        a.feed(std::span<const uint8_t>(bytes).subspan(at, std::min(step, bytes.size() - at)));
        drain();
    }
    // The end of the stream can itself bring out an answer, such as the "ended inside" error of a
    // frame cut short, so the assembler is drained once more. After a fatal answer that is left
    // out, and `last` keeps it.
    a.finish();
    if (!stopped(out.last)) drain();
    return out;
}

// Compares what a reader would pass on: the kind, the bytes, the time, the frame type and the
// date, the last as raw bytes. Error texts and status counts are not compared.
bool sameFrames(const Frames& a, const Frames& b) {
    if (a.frames.size() != b.frames.size()) return false;
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const auto& x = a.frames[i];
        const auto& y = b.frames[i];
        if (x.video != y.video || x.data != y.data || x.timestamp != y.timestamp || x.frameType != y.frameType ||
            std::memcmp(&x.date, &y.date, sizeof x.date) != 0)
            return false;
    }
    return true;
}

// The frames from reads of 2000 bytes are the reference. Reads of 1 byte split each header and
// length field, reads of 7 bytes shift the splits through the stream, and one read of everything
// hands over many frames at once.
TEST(Assembler, SplitReadsGiveTheSameFramesInEveryFraming) {
    const auto& mpeg4 = decode_test::clip("mpeg4", 176, 144, 12);
    const auto& h264 = decode_test::clip("h264", 176, 144, 12);
    const std::string ulaw =
        decode_test::makeFile("tone.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -f mulaw");
    // `framing` is the name the script knows and `kind` the one the assembler knows. `extra` is
    // JSON put after the last field, so it has to begin with a comma.
    struct Case {
        const char* framing;
        ZKV::Framing kind;
        uint8_t codec;
        const decode_test::Clip* clip;
        const char* extra;
        bool newTags = false;
    };
    // The h264_tags stream is read twice, once by its own framing and once by PrivateUnits with
    // newTags off, so that framing must accept the older tags too.
    const Case cases[] = {
        {"user_data", ZKV::Framing::UserData, ZKV::kCodecMpeg4, &mpeg4, ""},
        {"h264_tags", ZKV::Framing::PrivateUnits, ZKV::kCodecH264, &h264, ""},
        {"private_units", ZKV::Framing::PrivateUnits, ZKV::kCodecH264, &h264, "", true},
        {"packets", ZKV::Framing::Packets, ZKV::kCodecMpeg4, &mpeg4, ""},
        {"packets", ZKV::Framing::Packets, ZKV::kCodecMpeg4, &mpeg4, R"(, "long_header": true)"},
        {"chunked", ZKV::Framing::ChunkedPackets, ZKV::kCodecMpeg4, &mpeg4, R"(, "chunk": 1000)"},
        {"chunked", ZKV::Framing::ChunkedPackets, ZKV::kCodecMpeg4, &mpeg4, R"(, "chunk": 4096)"},
        {"h264_tags", ZKV::Framing::H264Tags, ZKV::kCodecH264, &h264, ""},
        {"rtp_ext", ZKV::Framing::RtpExtension, ZKV::kCodecH264, &h264, ""},
    };
    // Numbers the files, since "packets" and "chunked" each occur twice and the framing name alone
    // would not be unique.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.framing) + c.extra);
        const std::string codec = c.codec == ZKV::kCodecMpeg4 ? "mpeg4" : "h264";
        const auto bytes = wireBytes(std::string(R"({"framing": ")") + c.framing + R"(", "codec": ")" + codec +
                                         R"(", "video": ")" + c.clip->path + R"(", "audio": ")" + ulaw +
                                         R"(", "audio_every": 2)" + c.extra + "}",
                                     "wire" + std::to_string(n++));
        const Frames whole = assemble(c.kind, c.codec, bytes, 2000, c.newTags);
        // 12 pictures and one sound for every 2 of them: 12 + 6 = 18.
        EXPECT_EQ(whole.frames.size(), 18u) << whole.error;
        EXPECT_TRUE(whole.error.empty()) << whole.error;
        for (size_t step : {size_t(1), size_t(7), bytes.size()})
            EXPECT_TRUE(sameFrames(whole, assemble(c.kind, c.codec, bytes, step, c.newTags))) << "reads of " << step;
        // Stops here when there are no frames, as the next line reads the first one.
        ASSERT_FALSE(whole.frames.empty());
        EXPECT_TRUE(whole.frames[0].isKey());
    }
}

TEST(Assembler, EachLargeFrameIsClassifiedByItsOwnBytes) {
    // Full-HD frames pass the point where the assembler gives back the bytes it has consumed:
    // the extension framing then marked each frame with the kind of the one after it, so a
    // recording held no key frame a decoder could start at.
    const auto& big = decode_test::clip("h264", 1920, 1080, 8);
    struct Case {
        const char* framing;
        ZKV::Framing kind;
        bool newTags;
    };
    const Case cases[] = {
        {"h264_tags", ZKV::Framing::H264Tags, false},
        {"private_units", ZKV::Framing::PrivateUnits, true},
        {"rtp_ext", ZKV::Framing::RtpExtension, false},
    };
    // There is no sound in these streams, so frame i is picture i of the clip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framing);
        const auto bytes = wireBytes(std::string(R"({"framing": ")") + c.framing +
                                         R"(", "codec": "h264", "video": ")" + big.path + R"("})",
                                     std::string("wire-big-") + c.framing);
        // With reads of 2000 bytes a picture is collected over many calls. With a single read all
        // pictures lie in the buffer together, where looking at the wrong offset would find the
        // next picture's bytes.
        for (size_t step : {size_t(2000), bytes.size()}) {
            SCOPED_TRACE(step);
            const Frames got = assemble(c.kind, ZKV::kCodecH264, bytes, step, c.newTags);
            EXPECT_TRUE(got.error.empty()) << got.error;
            // Must hold before the loop, which uses the same index for the frames and for the
            // clip's units.
            ASSERT_EQ(got.frames.size(), big.units.size());
            for (size_t i = 0; i < got.frames.size(); ++i) EXPECT_EQ(got.frames[i].isKey(), big.units[i].key) << i;
        }
    }
}

// Each case holds a broken length, a bad header or plain noise. None may give a frame, and the
// error must name the cause whether the bytes come singly or in large reads.
TEST(Assembler, HostileLengthsAreRefusedWithoutReadingPastTheBytes) {
    // Builds a 32-byte packet header whose 22-bit length is spread over three bytes: bits 15 to 21
    // in byte 24, bits 11 to 14 in the upper half of byte 25, bits 8 to 10 in its lowest three
    // bits, and the rest in byte 26. For 9000 these are 0x00, 0x4B and 0x28, where the 0x08 in
    // byte 25 is a fixed mark.
    auto packet = [](uint8_t id, uint32_t length) {
        std::vector<uint8_t> p(32);
        p[2] = 1;
        p[3] = id;
        p[7] = 0x80;
        p[9] = 0x21;
        p[11] = 1;
        p[13] = 1;
        p[24] = uint8_t((length >> 15) & 0x7F);
        p[25] = uint8_t(((length >> 11) & 0xF) << 4 | 0x08 | ((length >> 8) & 7));
        p[26] = uint8_t(length);
        return p;
    };
    // Packet framing expects the two bytes of each 16-bit pair exchanged. An odd length is padded
    // with a zero first, so 1, 2, 3 becomes 2, 1, 0, 3.
    auto swapped = [](std::vector<uint8_t> v) {
        if (v.size() % 2) v.push_back(0);
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
        return v;
    };
    // The length counts itself, the tag and the value but not the 0xFF 0xFE in front, so a value
    // of 6 bytes gives 10.
    auto item = [](uint16_t tag, std::vector<uint8_t> value) {
        std::vector<uint8_t> v = {0xFF, 0xFE, uint8_t((4 + value.size()) >> 8), uint8_t(4 + value.size()),
                                  uint8_t(tag >> 8), uint8_t(tag)};
        v.insert(v.end(), value.begin(), value.end());
        return v;
    };
    // One 0x0F0B item of 12 bytes, holding the extension length and then the frame length, both
    // high byte first. An extension length of 12 covers just this item, and the 0x11 filler up to
    // 300 bytes stands for the frame.
    auto rtp = [&](uint32_t frameLength, uint16_t extLength) {
        auto v = item(0x0F0B, {uint8_t(extLength >> 8), uint8_t(extLength), uint8_t(frameLength >> 24),
                               uint8_t(frameLength >> 16), uint8_t(frameLength >> 8), uint8_t(frameLength)});
        v.resize(300, 0x11);
        return v;
    };
    // Read lowest byte first, the first four bytes are the length 0x7FFFFFFF.
    std::vector<uint8_t> chunkHead = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    // The length bytes after the tag claim far more than the 400 bytes present, so the refusal has
    // to come from the length itself.
    std::vector<uint8_t> hugeAudio = {0, 0, 0, 1, 0x1E, 0x0F, 0x0C, 0, 0xFF, 0xFF, 0xFF, 0x00, 1, 0, 0, 0x60, 0, 0, 0, 0};
    hugeAudio.resize(400, 0x22);
    // MPEG-4 user data: an audio tag (0x0F06) with its length, time 2024.
    std::vector<uint8_t> userAudio = {0, 0, 1, 0xB2, 0x0F, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0x65, 0x93, 0x7F, 0x25, 0, 0, 0, 0};
    // Filler behind the header, still far less than the tag's length claims.
    userAudio.resize(1100, 0x33);
    // Private units, offsets from the tag: picture flags at 3, codec at 18, time at 19, the
    // server part at 39 (status first).
    auto unit = [](uint16_t tag, uint8_t flags, uint8_t codec, uint8_t serverStatus, bool server) {
        std::vector<uint8_t> v = {0, 0, 0, 1, 0x1E};
        // A picture header has 39 bytes, so the server part appended below starts at offset 39
        // with its status byte. The sound header has 38.
        std::vector<uint8_t> t(tag == 0x0F07 ? 39 : 38, 0);
        t[0] = uint8_t(tag >> 8);
        t[1] = uint8_t(tag);
        // 0x0F07 is the picture tag and takes the flags and codec given. The other branch builds a
        // sound unit, which ignores them and always claims the same oversized length.
        if (tag == 0x0F07) {
            t[3] = flags;
            t[18] = codec;
            t[19] = 0x65, t[20] = 0x93, t[21] = 0x7F, t[22] = 0x25;
            if (server) t.insert(t.end(), {serverStatus, 1, 0x65, 0x93, 0x7F, 0x25, 0, 0, 0, 0});
        } else {
            t[3] = 0x00, t[4] = 0xFF, t[5] = 0xFF, t[6] = 0xFF;  // length
            t[7] = 0x65, t[8] = 0x93, t[9] = 0x7F, t[10] = 0x25;
            t[27] = 3;
        }
        v.insert(v.end(), t.begin(), t.end());
        // 300 bytes of body, so a refused header is not mistaken for one that is merely waiting
        // for more data.
        v.resize(v.size() + 300, 0x44);
        return v;
    };
    std::vector<uint8_t> noise(5000);
    // Each run of 256 bytes holds every value once: 7, 138, 13, 144 and so on. Two zeros never
    // stand together and 0xFF is followed by 0x82, so the noise has neither a start code nor an
    // item marker.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
    // `expected` is compared exactly only when it ends the stream. After kNoStart the run goes on
    // and `last` is overwritten, so such cases are judged by their error text.
    struct Case {
        const char* what;
        ZKV::Framing framing;
        std::vector<uint8_t> bytes;
        FrameAssembler::Result expected;
        const char* errorText;
        bool newTags = false, serverTime = false;
    };
    // The longest packet length, 0x3FFFFF or 4,194,303, is below the 8 MiB frame limit. It is
    // therefore not refused at once: the assembler waits for the bytes, and the end of the stream
    // gives "ended inside". Codec 2 shows how the server part changes the outcome: without it the
    // unit breaks the stream, with it the unit is skipped as a header error.
    const Case cases[] = {
        {"user-data audio beyond the audio limit", ZKV::Framing::UserData, userAudio, FrameAssembler::kFatal, "overflow"},
        {"noise, user data", ZKV::Framing::UserData, noise, FrameAssembler::kNoStart, "error"},
        {"private unit of an unknown codec", ZKV::Framing::PrivateUnits, unit(0x0F07, 0x80, 2, 0, false),
         FrameAssembler::kBroken, "error", true},
        {"private picture neither key nor other", ZKV::Framing::PrivateUnits, unit(0x0F07, 0x00, 0, 0, false),
         FrameAssembler::kBroken, "error", true},
        {"private audio beyond the audio limit", ZKV::Framing::PrivateUnits, unit(0x0F0C, 0, 0, 0, false),
         FrameAssembler::kFatal, "overflow", true},
        {"server status 19 is no frame", ZKV::Framing::PrivateUnits, unit(0x0F07, 0x80, 0, 19, true),
         FrameAssembler::kStatus, "server status 19", true, true},
        {"server-time header refused", ZKV::Framing::PrivateUnits, unit(0x0F07, 0x80, 2, 5, true),
         FrameAssembler::kNoStart, "parse header error", true, true},
        {"noise, private units", ZKV::Framing::PrivateUnits, noise, FrameAssembler::kNoStart, "error", true},
        {"video packet of the longest length, cut off by the end", ZKV::Framing::Packets,
         swapped(packet(0xE0, 0x3FFFFF)), FrameAssembler::kNoStart, "ended inside"},
        {"audio packet beyond the audio limit", ZKV::Framing::Packets, swapped(packet(0xC0, 9000)),
         FrameAssembler::kFatal, "overflow"},
        {"packet shorter than its header", ZKV::Framing::Packets, swapped(packet(0xE0, 10)), FrameAssembler::kFatal,
         "shorter"},
        {"packet cut off by the end", ZKV::Framing::Packets, swapped(packet(0xE0, 5000)), FrameAssembler::kNoStart,
         "ended inside"},
        {"chunk larger than the receive area", ZKV::Framing::ChunkedPackets, chunkHead, FrameAssembler::kFatal,
         "chunk"},
        {"tag without frame length", ZKV::Framing::RtpExtension, rtp(0, 12), FrameAssembler::kNoStart, "error"},
        {"frame length beyond the limit is dropped", ZKV::Framing::RtpExtension, rtp(0x7FFFFFFF, 12),
         FrameAssembler::kNoStart, "overflow"},
        {"frame cut off by the end", ZKV::Framing::RtpExtension, rtp(100000, 12), FrameAssembler::kNoStart,
         "ended inside"},
        {"audio tag beyond the audio limit", ZKV::Framing::H264Tags, hugeAudio, FrameAssembler::kFatal, "overflow"},
        {"noise, packets", ZKV::Framing::Packets, noise, FrameAssembler::kNoStart, "error"},
        {"noise, tags", ZKV::Framing::H264Tags, noise, FrameAssembler::kNoStart, "error"},
        {"noise, extension", ZKV::Framing::RtpExtension, noise, FrameAssembler::kNoStart, "error"},
    };
    for (const Case& c : cases) {
        // One byte at a time means that a length is at first only partly there, and it must not be
        // judged until it is complete.
        for (size_t step : {size_t(1), size_t(2000)}) {
            const Frames got = assemble(c.framing, ZKV::kCodecMpeg4, c.bytes, step, c.newTags, c.serverTime);
            EXPECT_TRUE(got.frames.empty()) << c.what;
            EXPECT_NE(got.error.find(c.errorText), std::string::npos) << c.what << ": " << got.error;
            if (stopped(c.expected)) {
                EXPECT_EQ(got.last, c.expected) << c.what;
            }
            // The status case must be reported once per stream, not once per read, and no other
            // case may report one.
            EXPECT_EQ(got.statuses, c.expected == FrameAssembler::kStatus ? 1 : 0) << c.what;
        }
    }
}

// A picture beyond the 8 MiB frame limit is dropped, and so are the pictures that need it, up
// to the next key frame; sound goes on, and so does the download.
TEST(Assembler, PicturesBeyondTheFrameLimitAreDroppedUpToTheNextKeyFrame) {
    // In both clips every fourth picture is a key picture, so losing picture 0 costs pictures 0 to
    // 3.
    const auto& h264 = decode_test::clip("h264", 176, 144, 12);
    const auto& mpeg4 = decode_test::clip("mpeg4", 176, 144, 12);
    const std::string ulaw =
        decode_test::makeFile("tone.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -f mulaw");
    // The first key picture grows past the limit: 0xFF filler holds no start code.
    auto inflated = [](const decode_test::Clip& c, const char* name) {
        // Rebuilds the clip as one stream and puts the filler between picture 0 and picture 1,
        // where it counts as part of picture 0.
        std::vector<uint8_t> es;
        for (size_t k = 0; k < c.units.size(); ++k) {
            es.insert(es.end(), c.units[k].data.begin(), c.units[k].data.end());
            // The filler alone is as long as the limit, so together with the picture's own bytes
            // it goes beyond it.
            if (k == 0) es.insert(es.end(), ZKV::kMaxVideoFrame, 0xFF);
        }
        const std::string path = decode_test::tempDir() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(es.data(), 1, es.size(), f);
        std::fclose(f);
        return path;
    };
    // Named strings, because the cases below keep pointers to these paths.
    const std::string bigH264 = inflated(h264, "big.h264"), bigMpeg4 = inflated(mpeg4, "big.m4v");
    struct Case {
        const char* framing;
        ZKV::Framing kind;
        uint8_t codec;
        const decode_test::Clip* clip;
        const std::string* path;
        bool newTags = false;
    };
    const Case cases[] = {
        {"h264_tags", ZKV::Framing::H264Tags, ZKV::kCodecH264, &h264, &bigH264},
        {"rtp_ext", ZKV::Framing::RtpExtension, ZKV::kCodecH264, &h264, &bigH264},
        {"user_data", ZKV::Framing::UserData, ZKV::kCodecMpeg4, &mpeg4, &bigMpeg4},
        {"private_units", ZKV::Framing::PrivateUnits, ZKV::kCodecH264, &h264, &bigH264, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framing);
        const std::string codec = c.codec == ZKV::kCodecMpeg4 ? "mpeg4" : "h264";
        const auto bytes = wireBytes(std::string(R"({"framing": ")") + c.framing + R"(", "codec": ")" + codec +
                                         R"(", "video": ")" + *c.path + R"(", "audio": ")" + ulaw +
                                         R"(", "audio_every": 2})",
                                     std::string("big-") + c.framing);
        // The filler alone takes 128 reads of 65,536 bytes, so the picture outgrows the limit in
        // the middle of the stream and the rest of it has to be skipped over later reads.
        const Frames got = assemble(c.kind, c.codec, bytes, 65536, c.newTags);
        // An oversized picture is reported but does not end the stream, unlike the oversized sound
        // lengths in the test above.
        EXPECT_NE(got.last, FrameAssembler::kFatal) << got.error;
        EXPECT_NE(got.error.find("overflow"), std::string::npos) << got.error;
        // Pointers into got.frames, which stays unchanged while they are in use.
        std::vector<const ZKV::AssembledFrame*> pictures;
        size_t sounds = 0;
        for (const auto& f : got.frames) {
            if (f.video) pictures.push_back(&f);
            else ++sounds;
        }
        // One sound for every 2 of the 12 pictures, including those sent between the dropped
        // pictures.
        EXPECT_EQ(sounds, 6u) << "sound is kept";
        // Pictures 1-3 need the dropped one; 4 is the next key picture.
        ASSERT_EQ(pictures.size(), 8u);
        // Of 12 pictures 4 are dropped, so entry k here is picture 4 + k of the clip.
        EXPECT_TRUE(pictures[0]->isKey());
        // How many bytes the assembled frame has beyond the picture itself. It only serves the
        // failure message.
        const size_t tag = pictures[0]->data.size() - c.clip->units[4].data.size();
        // Compared from the last byte backwards, because a frame may keep its tags in front of the
        // picture.
        for (size_t k = 0; k < pictures.size(); ++k)
            EXPECT_TRUE(std::equal(c.clip->units[4 + k].data.rbegin(), c.clip->units[4 + k].data.rend(),
                                   pictures[k]->data.rbegin()))
                << "picture " << 4 + k << " (" << tag << " bytes of tags in front)";
    }
}

TEST(Assembler, PacketHelpers) {
    struct Head {
        std::vector<uint8_t> bytes;
        int expected;
    };
    // JPEG data counts as a frame head only with certain markers after 0xFF 0xD8, and 0xE1 is not
    // one of them. 0, 0, 0xE3, 1 is the start code 0, 0, 1, 0xE3 with its byte pairs exchanged;
    // the same form with 0xB0 is refused.
    const Head heads[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, 1}, {{0xFF, 0xD8, 0xFF, 0xDB}, 1}, {{0xFF, 0xD8, 0xFF, 0xC4}, 1},
        {{0xFF, 0xD8, 0xFF, 0xC0}, 1}, {{0xFF, 0xD8, 0xFF, 0xFE}, 1}, {{0xFF, 0xD8, 0xFF, 0xE1}, 0},
        {{0, 0, 1, 0x42}, 1},           {{0, 0, 0, 1}, 1},             {{0, 0, 0xE3, 1}, 1},
        {{0, 0, 0xB0, 1}, 0},           {{0, 0, 0, 2}, 0},
    };
    for (const Head& h : heads) EXPECT_EQ(ZKV::ZKV_IsFrameHead(h.bytes.data()), h.expected);

    // A date with bit 4 of byte 27 set lies 128 years further on.
    std::vector<uint8_t> p(32);
    // The same header marks as in the packet builder above, without a length.
    p[2] = 1;
    p[3] = 0xE0;
    p[7] = 0x80;
    p[9] = 0x21;
    p[11] = 1;
    p[13] = 1;
    p[27] = 0x10;
    // Year 24 stands above the two lowest bits. With bit 4 of byte 27 the year is 2000 + 24 + 128
    // = 2152.
    p[28] = 24 << 2;
    // The month 1 starts at bit 6 and the day 2 at bit 1, which gives 0x44.
    p[29] = (1 << 6) | (2 << 1);
    uint32_t t = 7;
    SYSTEMTIMERec d{};
    ASSERT_EQ(ZKV::ZKVa_GetTimestamp(p.data(), int(p.size()), &t, &d), 1);
    EXPECT_EQ(d.wYear, 2152);
    EXPECT_EQ(d.wMonth, 1);
    EXPECT_EQ(d.wDay, 2);
    // The date is in bytes 27 to 29, so a buffer of 18 bytes ends before it. The helper has to go
    // by the size passed in, not by what lies behind it.
    EXPECT_EQ(ZKV::ZKVa_GetTimestamp(p.data(), 18, &t, &d), 0) << "cut short before the time";
}

TEST(Assembler, ExtensionTagCorners) {
    // Like the item builder above, but a length can be given that does not match the value. -1
    // means the true one.
    auto item = [](uint16_t tag, std::vector<uint8_t> value, int length = -1) {
        const int n = length < 0 ? int(4 + value.size()) : length;
        std::vector<uint8_t> v = {0xFF, 0xFE, uint8_t(n >> 8), uint8_t(n), uint8_t(tag >> 8), uint8_t(tag)};
        v.insert(v.end(), value.begin(), value.end());
        return v;
    };
    auto be = [](uint32_t x) {
        return std::vector<uint8_t>{uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v;
        for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // The 0x0F0B item's length of 20 ends the parse at byte 20, whatever follows.
    auto time = cat({be(1198368000), be(500000)});
    // The 0x0F0B item fills bytes 0 to 11 and the 0x0F0D item bytes 12 to 19, so the time item
    // starts exactly at byte 20, where the parse must end. The frame length 0, 0, 1, 0 is 256.
    auto bytes = cat({item(0x0F0B, {0, 20, 0, 0, 1, 0}), item(0x0F0D, {5, 0}), item(0x0F01, time)});
    ZKV::RTPExTagRecord r{};
    EXPECT_EQ(ZKV::ZKV_ParseRtpExTags(bytes.data(), int(bytes.size()), &r), 1);
    EXPECT_EQ(r.extensionLength, 20);
    EXPECT_EQ(r.frameLength, 256u);
    EXPECT_EQ(r.streamValue, 5u);
    EXPECT_EQ(r.dateValid, 0) << "the time item behind byte 20 is not read";

    // An unknown tag moves on by its 6-byte head only; the epoch in both directions.
    struct TimeCase {
        uint32_t seconds, micros, ms;
    };
    // The device time is the distance from the origin in milliseconds, whichever side the time
    // lies on: half a second after it gives 500 and one second before it gives 1000, not a
    // negative value wrapped round.
    for (const TimeCase& c : {TimeCase{1198368000, 500000, 500}, TimeCase{1198367999, 0, 1000}}) {
        r = {};
        // The unknown item claims a length of 10 but consists of its 6-byte head only. Skipping by
        // the claimed length would land inside the time item and lose it.
        bytes = cat({item(0x0F30, {}, 10), item(0x0F01, cat({be(c.seconds), be(c.micros)}))});
        ZKV::ZKV_ParseRtpExTags(bytes.data(), int(bytes.size()), &r);
        EXPECT_EQ(r.deviceTime, c.ms);
        EXPECT_EQ(r.dateValid, 1);
    }
    // Stream values read little-endian; a seconds value of 0 is no time.
    r = {};
    // The stream value starts at the second byte of the item's value, low byte first: 0x34, 0x12
    // is 0x1234. All the time bytes are 0, so no date may be reported.
    bytes = cat({item(0x0F07, {0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    ZKV::ZKV_ParseRtpExTags(bytes.data(), int(bytes.size()), &r);
    EXPECT_EQ(r.streamValue, 0x1234u);
    EXPECT_EQ(r.dateValid, 0);
    EXPECT_EQ(r.frameKind, 0u);
    // Items cut off by the buffer are not read.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Tries each shorter size of the 19-byte item. From 9 bytes on the stream value itself is
        // present, but an incomplete item must still give nothing.
        r = {};
        ZKV::ZKV_ParseRtpExTags(bytes.data(), int(n), &r);
        EXPECT_EQ(r.streamValue, 0u) << n;
    }
}

// A time that jumps by more than 2,000 ms gives the interval 200 and keeps the time before it.
TEST(Assembler, TimeJumpThroughTheDownloadSocket) {
    auto reader = readerstest::readerFor<ZKV::ZKVNasDWReader>(80);
    ZKV::MediaData* media = reader->media();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The reader takes its download bytes from this slot, so pair[1] plays the part of the
    // recorder.
    media->rec->sockets[2] = pair[0];
    // Builds one frame as the extension framing sends it: a time item, an item with the lengths,
    // then the JPEG.
    auto frame = [](uint32_t seconds, uint32_t micros) {
        std::vector<uint8_t> jpeg = decode_test::readFile(decode_test::clip("mjpeg", 176, 144, 1).path);
        std::vector<uint8_t> v = {0xFF, 0xFE, 0, 12, 0x0F, 0x01};
        for (uint32_t x : {seconds, micros})
            for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
        const uint32_t n = uint32_t(jpeg.size());
        // 26 is the size of both items together, 14 bytes for the time item and 12 for this one,
        // so the JPEG starts right behind them.
        std::vector<uint8_t> len = {0xFF, 0xFE, 0, 10, 0x0F, 0x0B, 0, 26, uint8_t(n >> 24), uint8_t(n >> 16),
                                    uint8_t(n >> 8), uint8_t(n)};
        v.insert(v.end(), len.begin(), len.end());
        v.insert(v.end(), jpeg.begin(), jpeg.end());
        return v;
    };
    const uint32_t base = kDeviceTimeOrigin;
    // All three frames are written before the first read, on the same thread. They have to fit
    // into the socket's buffer, or the write would block with nobody reading.
    for (const auto& f : {frame(base + 10, 0), frame(base + 13, 0), frame(base + 13, 40000)})
        ASSERT_EQ(write(pair[1], f.data(), f.size()), ssize_t(f.size()));
    // Ends the stream after the last frame, so the reader sees an end instead of waiting for more.
    shutdown(pair[1], SHUT_WR);
    std::vector<uint32_t> intervals, stamps;
    // The bound of 200 calls keeps the test from looping for ever if the reader never reports the
    // end with -2 or 0.
    for (int i = 0; i < 200; ++i) {
        const int result = reader->ComposeImageFrame(media);
        if (result == -2 || result == 0) break;
        // A call may return without a finished picture, so the time and the interval are taken
        // only when one is ready.
        if (media->rec->videoFrameReady) {
            intervals.push_back(media->rec->nImageTimeStampItva);
            stamps.push_back(media->rec->dwImageCurrTimeStamp);
            EXPECT_EQ(media->rec->videoCodec, ZKV::kCodecMjpeg);
            EXPECT_EQ(media->rec->width, 176) << "the bare JPEG's size comes from its frame header";
        }
    }
    // Milliseconds since the origin: 10 s, 13 s, and 13 s with 40,000 microseconds.
    EXPECT_EQ(stamps, (std::vector<uint32_t>{10000, 13000, 13040}));
    // The first picture has none before it and gives 0. From 10000 to 13000 is 3000 ms, above the
    // limit of 2000, so 200 is put in its place. From 13000 to 13040 is taken as it is.
    EXPECT_EQ(intervals, (std::vector<uint32_t>{0, 200, 40}));
    EXPECT_EQ(media->rec->lastPreJumpTimeStamp, 10000u);
    close(pair[1]);
}

}  // namespace
