// The composer over hand-made interleaved streams: how it frames, resynchronises, assembles,
// drops and delivers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "compat/Log.h"
#include "live/client/frame_composer.h"
#include "live/client/live_internal.h"

using namespace live;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One RTP packet behind its '$' header.
Bytes rtp(uint8_t channel, uint16_t seq, uint32_t timeStamp, bool marker, const Bytes& payload, uint8_t first = 0x80) {
    // 0x80 is version 2 without padding, extension or CSRC list. 96 is the payload type make()
    // gives its sources, with the marker in the top bit. Sequence and time stamp are big-endian,
    // and the last four bytes are the SSRC, 0x01020304.
    Bytes p = {first, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(seq >> 8),
               static_cast<uint8_t>(seq), static_cast<uint8_t>(timeStamp >> 24), static_cast<uint8_t>(timeStamp >> 16),
               static_cast<uint8_t>(timeStamp >> 8), static_cast<uint8_t>(timeStamp), 1, 2, 3, 4};
    p.insert(p.end(), payload.begin(), payload.end());
    Bytes framed = {'$', channel, static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size())};
    framed.insert(framed.end(), p.begin(), p.end());
    return framed;
}

// The RTP packet of rtp() without its '$' header: a datagram of a standard server.
Bytes plain(const Bytes& framed) { return Bytes(framed.begin() + 4, framed.end()); }

// The low five bits of the first byte are the H.264 unit type: 0x65 gives 5, an IDR slice, and
// 0x41 gives 1, an ordinary slice.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0xA0};
const Bytes kSlice = {0x41, 0x9A, 0x21, 0x6C};

// FU-A fragments of one unit of `size` bytes of filler (header byte `nal` first).
std::vector<Bytes> fragments(uint8_t nal, size_t size, size_t piece) {
    std::vector<Bytes> out;
    // piece must not be 0, or the loop would never end. A size of 30 with pieces of 10 gives three
    // fragments; the filler excludes the unit's header byte, so the rebuilt unit is size + 1 bytes
    // long.
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        // The FU header carries the unit type plus 0x80 on the first and 0x40 on the last
        // fragment. For 0x65 in three pieces that is 0x85, 0x05, 0x45; a unit that fits into one
        // piece gets both bits.
        uint8_t header = static_cast<uint8_t>(nal & 0x1F);
        if (at == 0) header |= 0x80;
        if (at + n == size) header |= 0x40;
        // The indicator keeps the top three bits of the unit header and replaces the type with 28:
        // 0x65 becomes 0x7C.
        Bytes payload = {static_cast<uint8_t>((nal & 0xE0) | 28), header};
        payload.insert(payload.end(), n, 0x11);
        out.push_back(std::move(payload));
    }
    return out;
}

// video and audio hold copies of the bytes. records copies only the structure, so its pData still
// points into the composer's memory; it is good for comparing addresses, not for reading a frame
// later.
struct Delivered {
    std::vector<Bytes> video;
    std::vector<ZKV::_tagZKV_BITSTREAM_PROPERTIES> records;
    std::vector<Bytes> audio;
};

// There is no SetUp: each test calls make() itself, so it can choose the format and start over
// with TearDown() and another make(). Frames reach the test through got_, which the callbacks fill
// while a feed or read runs.
class Composer : public ::testing::Test {
protected:
    // The channel 7 set here is the client's own and turns up in the delivered records; it has
    // nothing to do with the interleaved channel byte of a packet. avOption 3 lets audio through,
    // 1 does not.
    void make(uint8_t format = kFormatH264, uint8_t avOption = 3) {
        client_ = create_live_client();
        client_->m_av_option = avOption;
        client_->m_channel = 7;
        if (format == kFormatMPEG4)
            source_ = MPEG4ESVideoRTPSourceCreate(nullptr, kSourceVideo, nullptr, 96, 90000, 0, 0, client_);
        else
            source_ = H264VideoRTPSourceCreate(nullptr, kSourceVideo, nullptr, 96, 90000, format == kFormatH265, 0, 0,
                                               client_);
        ASSERT_TRUE(source_);
        live_callbacks cb{};
        // The callbacks capture nothing, so they find the test's store through user_data. The
        // bytes are copied at once, because the composer reuses its frame buffer.
        cb.video = [](int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* f, void* user) {
            auto* d = static_cast<Delivered*>(user);
            d->video.emplace_back(f->pData, f->pData + f->dwFrameLen);
            d->records.push_back(*f);
            return 0;
        };
        cb.audio = [](int channel, live_audio_frame* f, void* user) {
            static_cast<Delivered*>(user)->audio.emplace_back(f->pAudio, f->pAudio + f->dwAudioLen);
            return 0;
        };
        cb.user_data = &got_;
        video().setDeliveryCallbacks(&cb);
    }
    // The source goes first because it was created with the client's pointer. Tests also call this
    // by hand between rounds, so client_ is cleared to keep gtest's own final call from freeing
    // the same client again.
    void TearDown() override {
        source_.reset();
        free_live_client(client_);
        client_ = nullptr;
    }
    CVideoRTPSource& video() { return static_cast<CVideoRTPSource&>(*source_); }
    // Bytes of one read; 1, or 0 when the composer gave up on the connection.
    int feed(const Bytes& bytes) { return VideoRTPSourceFeed(video(), bytes.data(), bytes.size()); }

    live_client* client_ = nullptr;
    std::unique_ptr<CMediaSource> source_;
    Delivered got_;
};

const Bytes kStartCode = {0, 0, 0, 1};

TEST_F(Composer, RobustnessTable) {
    struct Case {
        const char* name;
        std::function<Bytes()> stream;
        std::vector<Bytes> frames;  // delivered, in order
        const char* log;            // a line that must be logged, or null
    };
    const Bytes idrFrame = cat({kStartCode, kIdr}), sliceFrame = cat({kStartCode, kSlice});
    // Where framing is damaged, an intact packet follows, so a case passes only if the composer
    // finds the next '$' and goes on. The length bytes 0x50, 0x01 read as 0x5001 = 20481.
    std::vector<Case> cases = {
        {"two frames in one read are both delivered at once",
         [&] { return cat({rtp(0, 1, 0, true, kIdr), rtp(0, 2, 3600, true, kSlice)}); }, {idrFrame, sliceFrame}, nullptr},
        {"stray bytes before a '$'",
         [&] { return cat({{'x', 'y'}, rtp(0, 1, 0, true, kIdr), rtp(0, 2, 3600, true, kSlice)}); },
         {idrFrame, sliceFrame}, "ComposeQTFrame: find '$' error, i=2"},
        {"bytes without any '$'",
         [&] { return cat({Bytes(40, 'z'), rtp(0, 1, 0, true, kIdr)}); }, {idrFrame}, nullptr},
        {"a header of channel 6",
         [&] { return cat({{'$', 6, 0, 4, 1, 2, 3, 4}, rtp(0, 1, 0, true, kIdr)}); }, {idrFrame}, nullptr},
        {"a header of length 20481",
         [&] { return cat({{'$', 0, 0x50, 0x01}, Bytes(30, 7), rtp(0, 1, 0, true, kIdr)}); }, {idrFrame}, nullptr},
        {"RTCP on channel 1 and another channel are read and ignored",
         [&] {
             // The RTCP packet is 8 bytes long, as its '$' header says. The slice on channel 4 is
             // well formed, so it would show up as a frame if the channel were not looked at.
             return cat({{'$', 1, 0, 8, 0x80, 0xC9, 0, 1, 1, 2, 3, 4}, rtp(4, 9, 0, true, kSlice),
                         rtp(0, 1, 0, true, kIdr)});
         },
         {idrFrame}, nullptr},
        {"a lost middle packet still gives the frame",
         [&] {
             // Fragment f[1] with sequence 8 is left out. Start and end are both there, so the
             // picture is delivered with 20 filler bytes in place of 30.
             auto f = fragments(0x65, 30, 10);
             return cat({rtp(0, 7, 0, false, f[0]), rtp(0, 9, 0, true, f[2])});
         },
         {cat({kStartCode, {0x65}, Bytes(20, 0x11)})}, "Video, lose packet, preSeq=0x7, currSeq=0x9"},
        {"sequence 65535 then 0 is no gap",
         [&] { return cat({rtp(0, 65535, 0, true, kIdr), rtp(0, 0, 3600, true, kSlice)}); }, {idrFrame, sliceFrame},
         nullptr},
        {"SPS, PPS and IDR in three packets are one frame",
         [&] {
             // All three share time stamp 0 and only the last has the marker, which closes the
             // frame; each unit still gets a start code of its own.
             return cat({rtp(0, 1, 0, false, {0x67, 0x42, 0x00, 0x1E}), rtp(0, 2, 0, false, {0x68, 0xCE, 0x38}),
                         rtp(0, 3, 0, true, kIdr)});
         },
         {cat({kStartCode, {0x67, 0x42, 0x00, 0x1E}, kStartCode, {0x68, 0xCE, 0x38}, kStartCode, kIdr})}, nullptr},
        {"a fragment whose start was lost is not a frame",
         [&] {
             // Neither fragment has the start bit, so the marker on the second one yields no
             // frame; the whole unit at time stamp 3600 is unaffected.
             auto f = fragments(0x41, 30, 10);
             return cat({rtp(0, 2, 0, false, f[1]), rtp(0, 3, 0, true, f[2]), rtp(0, 4, 3600, true, kIdr)});
         },
         {idrFrame}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        compat::LogCapture log;
        EXPECT_EQ(feed(c.stream()), 1);
        EXPECT_EQ(got_.video, c.frames);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
        TearDown();
        got_ = Delivered{};
    }
}

TEST_F(Composer, AHeaderSplitOverReadsIsJoined) {
    make();
    const Bytes packet = rtp(0, 1, 0, true, kIdr);
    EXPECT_EQ(feed(Bytes(packet.begin(), packet.begin() + 2)), 1);
    EXPECT_EQ(feed(Bytes(packet.begin() + 2, packet.begin() + 4)), 1);
    EXPECT_TRUE(got_.video.empty());
    EXPECT_EQ(feed(Bytes(packet.begin() + 4, packet.end())), 1);
    ASSERT_EQ(got_.video.size(), 1u);
    EXPECT_EQ(got_.video[0], cat({kStartCode, kIdr}));
    EXPECT_EQ(got_.records[0].bIFrame, 1);
    EXPECT_EQ(got_.records[0].bChannel, 7);
}

TEST_F(Composer, AVeryLargeFrameIsDroppedAndSoAreTheFramesThatNeedIt) {
    make();
    Bytes stream;
    uint16_t seq = 1;
    auto append = [&](const Bytes& packet) { stream.insert(stream.end(), packet.begin(), packet.end()); };
    for (const Bytes& f : fragments(0x65, kMaxVideoFrameBufferSize + 100, 1400)) append(rtp(0, seq++, 0, f[1] & 0x40, f));
    // This slice depends on the picture just lost and could not be decoded properly, hence the
    // wait for the key picture at 7200.
    append(rtp(0, seq++, 3600, true, kSlice));
    append(rtp(0, seq++, 7200, true, kIdr));
    append(rtp(0, seq++, 10800, true, kSlice));
    compat::LogCapture log;
    EXPECT_EQ(feed(stream), 1);
    EXPECT_TRUE(log.contains("image frame len is overflow"));
    EXPECT_TRUE(log.contains("drop frame, Start to find I frame"));
    // The P slice after the dropped picture is dropped too; the next key picture starts again.
    EXPECT_EQ(got_.video, (std::vector<Bytes>{cat({kStartCode, kIdr}), cat({kStartCode, kSlice})}));
}

TEST_F(Composer, FramesAboveTheFirstBufferGrowItAndItIsKept) {
    make();
    // A 4K key picture of 1.5 MB, a P slice, then a second key picture of 3 MB.
    Bytes stream;
    uint16_t seq = 1;
    // Adds one key picture to stream. 1500000 bytes in pieces of 1400 make 1071 full fragments and
    // a last one of 600. seq runs on across calls, even after stream.clear(), so the composer sees
    // no gap.
    auto picture = [&](size_t size, uint32_t timeStamp) {
        for (const Bytes& f : fragments(0x65, size, 1400)) {
            const Bytes packet = rtp(0, seq++, timeStamp, f[1] & 0x40, f);
            stream.insert(stream.end(), packet.begin(), packet.end());
        }
    };
    picture(1500 * 1000, 0);
    const Bytes slice = rtp(0, seq++, 3600, true, kSlice);
    stream.insert(stream.end(), slice.begin(), slice.end());
    picture(3 * 1000 * 1000, 7200);
    EXPECT_EQ(feed(stream), 1);
    ASSERT_EQ(got_.video.size(), 3u);
    // Start code, unit header, then the filler of every fragment.
    EXPECT_EQ(got_.video[0].size(), 4 + 1 + 1500 * 1000u);
    EXPECT_EQ(got_.records[0].dwFrameLen, got_.video[0].size());
    EXPECT_EQ(got_.records[0].bIFrame, 1);
    EXPECT_EQ(got_.video[1], cat({kStartCode, kSlice}));
    EXPECT_EQ(got_.video[2].size(), 4 + 1 + 3 * 1000 * 1000u);
    EXPECT_EQ(got_.video[2][5], 0x11);
    EXPECT_EQ(got_.video[2].back(), 0x11);
    // The buffer stays at its largest size: the next large frame needs no allocation.
    uint8_t* buffer = video().m_Video->frame.get();
    got_ = Delivered{};
    stream.clear();
    picture(3 * 1000 * 1000, 10800);
    EXPECT_EQ(feed(stream), 1);
    ASSERT_EQ(got_.records.size(), 1u);
    // The same address as before the second feed means the 3 MB frame went into the kept buffer.
    EXPECT_EQ(got_.records[0].pData, buffer);
    EXPECT_GE(video().m_Video->capacity, 4 + 1 + 3 * 1000 * 1000u);
}

TEST_F(Composer, MPEG4UserDataFrameIsAssembledButNotDelivered) {
    make(kFormatMPEG4);
    const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30};
    const Bytes userData = {0, 0, 1, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 0x55};
    // The first two packets share time stamp 0 and the marker comes with the user data, so they
    // make one picture, which is held back; just the vop at 3600 comes out. It has no added start
    // code, since the payload brings its own 0, 0, 1.
    EXPECT_EQ(feed(cat({rtp(0, 1, 0, false, vop), rtp(0, 2, 0, true, userData), rtp(0, 3, 3600, true, vop)})), 1);
    ASSERT_EQ(got_.video.size(), 1u);
    EXPECT_EQ(got_.video[0], vop);
    EXPECT_EQ(got_.records[0].bIFrame, 1);
}

TEST_F(Composer, AudioPacketsAreFramesOfTheAudioCallback) {
    make();
    const Bytes a1(160, 0x7F), a2(320, 0x7E);
    // The two audio packets differ in their marker and both arrive, so each packet is a frame by
    // itself.
    EXPECT_EQ(feed(cat({rtp(2, 1, 0, true, a1), rtp(0, 1, 0, true, kIdr), rtp(2, 2, 160, false, a2)})), 1);
    EXPECT_EQ(got_.audio, (std::vector<Bytes>{a1, a2}));
    EXPECT_EQ(got_.video.size(), 1u);
    // Video only: channel 2 is not audio.
    TearDown();
    got_ = Delivered{};
    make(kFormatH264, 1);
    EXPECT_EQ(feed(rtp(2, 1, 0, true, a1)), 1);
    EXPECT_TRUE(got_.audio.empty());
}

// Unlike the stray bytes of RobustnessTable, which are skipped with an answer of 1, each of these
// makes feed() return 0.
TEST_F(Composer, FramingErrorsEndTheSession) {
    // 0x40 is version 1, 0xA0 sets the padding bit and 0x90 the extension bit. The extension
    // header claims 9 words, 36 bytes, with none behind it. 0x7C announces a fragment, but the FU
    // header byte that must follow is not there.
    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"RTP version 1", rtp(0, 1, 0, true, kIdr, 0x40)},
        {"a zero length", {'$', 0, 0, 0}},
        {"padding from a device with status", rtp(0, 1, 0, true, kIdr, 0xA0)},
        {"an extension longer than the packet", rtp(0, 1, 0, true, {0xAB, 0xAC, 0x00, 0x09}, 0x90)},
        {"a fragment unit of one byte", rtp(0, 1, 0, true, {0x7C})},
    };
    compat::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        EXPECT_EQ(feed(c.stream), 0);
        EXPECT_TRUE(got_.video.empty());
        TearDown();
        got_ = Delivered{};
    }
}

TEST_F(Composer, ReadsFromTheSocketAndEndsWithIt) {
    make();
    compat::LogCapture log;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const Bytes first = cat({rtp(0, 1, 0, true, kIdr), rtp(0, 2, 3600, false, fragments(0x41, 20, 10)[0])});
    // What followed the PLAY answer, then the socket's bytes behind it.
    video().prefill(reinterpret_cast<const char*>(first.data()), first.size());
    const Bytes more = rtp(0, 3, 7200, true, kIdr);
    ASSERT_EQ(write(fds[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    EXPECT_EQ(video().read(fds[0]), 1);
    EXPECT_EQ(got_.video.size(), 2u);  // the fragmented slice had no end: it is not a frame
    // The descriptor is in blocking mode, so read() itself has to avoid waiting when the socket is
    // empty.
    EXPECT_EQ(video().read(fds[0]), 1) << "nothing to read yet is no failure";
    close(fds[1]);
    EXPECT_EQ(video().read(fds[0]), 0) << "end of stream";
    close(fds[0]);
}

// One read event takes every packet the socket holds, across several full buffers: frames split
// between reads and a packet cut at the buffer's end are joined, and nothing waits for a later
// event.
TEST_F(Composer, OneReadEventTakesWhatTheSocketHolds) {
    make();
    Bytes stream;
    std::vector<Bytes> frames;
    uint16_t seq = 1;
    constexpr size_t kFrame = 9000, kPiece = 1000;
    for (int f = 0; stream.size() < 2 * kRecvBufferSize + kRecvBufferSize / 2; ++f) {
        const uint8_t nal = f == 0 ? 0x65 : 0x41;
        for (const Bytes& part : fragments(nal, kFrame, kPiece)) {
            const Bytes packet = rtp(0, seq++, static_cast<uint32_t>(f) * 3600, part[1] & 0x40, part);
            stream.insert(stream.end(), packet.begin(), packet.end());
        }
        frames.push_back(cat({kStartCode, {nal}, Bytes(kFrame, 0x11)}));
    }
    // Every packet in the stream has this size: 4 bytes of framing, 12 of RTP header, 2 of FU
    // headers and 1000 of filler, 1018 in all. A buffer size that is a multiple of it would end on
    // packet boundaries and leave the joining untested.
    const size_t packetSize = rtp(0, 0, 0, false, fragments(0x41, kPiece, kPiece)[0]).size();
    ASSERT_NE(kRecvBufferSize % packetSize, 0u) << "the buffer's end must cut a packet";
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Writer and reader share one thread, so the whole stream has to fit into the socket before
    // anything reads. The larger send buffer makes room, and MSG_DONTWAIT turns a lack of room
    // into a failed assertion instead of a hang.
    int size = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ASSERT_EQ(send(fds[1], stream.data(), stream.size(), MSG_DONTWAIT), static_cast<ssize_t>(stream.size()));
    EXPECT_EQ(video().read(fds[0]), 1);
    EXPECT_EQ(got_.video, frames);
    EXPECT_EQ(video().read(fds[0]), 1) << "an empty socket is no failure";
    EXPECT_EQ(got_.video.size(), frames.size());
    close(fds[1]);
    close(fds[0]);
}

// Datagrams of the line's own UDP socket: the device dialect frames each with a '$' header, a
// standard server sends plain RTP; nothing else may become a frame.
TEST_F(Composer, DatagramTable) {
    const Bytes idrFrame = cat({kStartCode, kIdr}), sliceFrame = cat({kStartCode, kSlice});
    Bytes otherType = plain(rtp(0, 3, 3600, true, kSlice));
    otherType[1] = 0x80 | 97;
    Bytes otherSsrc = plain(rtp(0, 3, 3600, true, kSlice));
    otherSsrc[11] = 5;
    Bytes badLength = rtp(0, 3, 3600, true, kSlice);
    // The datagram holds 12 + 4 = 16 bytes behind its '$' header, which now says 17.
    badLength[3] = static_cast<uint8_t>(badLength[3] + 1);
    // The payload alone reaches the limit, so the 12-byte RTP header takes the packet over it.
    Bytes tooLong = plain(rtp(0, 3, 3600, true, Bytes(kMaxInterleavedLength, 0x41)));
    struct Case {
        const char* name;
        std::vector<Bytes> datagrams;
        // What the feed answers for each datagram. The first plain packet answers false although
        // its frame is delivered later: it is held until sequence 2 follows sequence 1.
        std::vector<bool> usable;
        std::vector<Bytes> frames;
        const char* log;
    };
    const Bytes first = plain(rtp(0, 1, 0, true, kIdr)), second = plain(rtp(0, 2, 3600, true, kSlice));
    // The '$' framing is accepted from the first datagram on, and a datagram on channel 1 counts
    // as usable without giving a frame. The text has 13 bytes, enough for an RTP header, but it
    // starts with 'h', 0x68, whose top two bits say version 1.
    const std::vector<Case> cases = {
        {"plain RTP: the first packet is held until the second shows a stream", {first, second}, {false, true},
         {idrFrame, sliceFrame}, nullptr},
        {"plain RTP out of sequence is no stream yet", {first, plain(rtp(0, 3, 3600, true, kSlice))}, {false, false},
         {}, nullptr},
        {"the device's '$' framing", {rtp(0, 1, 0, true, kIdr), rtp(1, 1, 0, false, Bytes(8, 0)), rtp(0, 2, 3600, true, kSlice)},
         {true, true, true}, {idrFrame, sliceFrame}, nullptr},
        {"a '$' header whose length is not the datagram's", {rtp(0, 1, 0, true, kIdr), badLength}, {true, false},
         {idrFrame}, "is no RTP packet"},
        {"another payload type", {first, second, otherType}, {false, true, false}, {idrFrame, sliceFrame},
         "payload type 97 instead of 96"},
        {"another SSRC while the stream sends", {first, second, otherSsrc}, {false, true, false}, {idrFrame, sliceFrame},
         "SSRC 0x1020305"},
        {"text", {Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}}, {false}, {},
         "is no RTP packet"},
        {"too short", {Bytes{0x80, 0x60, 0, 1}}, {false}, {}, "is no RTP packet"},
        {"too long", {tooLong}, {false}, {}, "is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        got_ = Delivered{};
        make();
        compat::LogCapture log;
        for (size_t i = 0; i < c.datagrams.size(); ++i)
            EXPECT_EQ(VideoRTPSourceFeedDatagram(video(), c.datagrams[i].data(), c.datagrams[i].size()), c.usable[i])
                << i;
        EXPECT_EQ(got_.video, c.frames);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
        // Only the payload's own unit type makes a key picture.
        for (size_t i = 0; i < got_.video.size(); ++i)
            EXPECT_EQ(got_.records[i].bIFrame, got_.video[i][4] == kIdr[0] ? 1 : 0) << i;
    }
}

// A server that sends only garbage: a log line per cause per second at most, and the session
// ends once nothing usable has come for the stream time-out.
TEST_F(Composer, GarbageDatagramsAreLoggedOnceASecondAndEndTheSession) {
    compat::ManualClock clock;
    // Installed before make(), so the composer runs from the start on a clock that moves only on
    // advance().
    compat::ScopedClock scoped(clock);
    make();
    compat::LogCapture log;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    const Bytes garbage(200, 0x17);
    auto sendAndRead = [&](const Bytes& datagram, int count) {
        int result = 1;
        for (int i = 0; i < count && result == 1; ++i) {
            EXPECT_EQ(send(fds[1], datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
            result = ReadDatagrams(video(), fds[0]);
        }
        return result;
    };
    auto lines = [&] {
        size_t n = 0;
        for (const std::string& l : log.lines()) n += l.find("is no RTP packet") != std::string::npos;
        return n;
    };
    EXPECT_EQ(sendAndRead(garbage, 100), 1);
    EXPECT_EQ(lines(), 1u);
    // 999 ms after the logged line the second is not over, so 100 more datagrams add nothing; 1 ms
    // later one new line is due.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(sendAndRead(garbage, 100), 1);
    EXPECT_EQ(lines(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(sendAndRead(garbage, 100), 1);
    EXPECT_EQ(lines(), 2u);
    // A usable packet now and then keeps the line alive.
    clock.advance(std::chrono::seconds(15));
    // The first plain packet is only held; the second, next in sequence, proves a stream and
    // restarts the time-out.
    EXPECT_EQ(sendAndRead(plain(rtp(0, 1, 0, true, kIdr)), 1), 1);
    EXPECT_EQ(sendAndRead(plain(rtp(0, 2, 3600, true, kSlice)), 1), 1);
    // 31 s have passed since the start but only 15 since the last usable packet, so the session
    // lives on. Five seconds later the gap is exactly 20 s, and that is already enough to end it.
    clock.advance(std::chrono::seconds(15));
    EXPECT_EQ(sendAndRead(garbage, 10), 1);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(sendAndRead(garbage, 1), 0);
    EXPECT_TRUE(log.contains("nothing usable on the UDP socket for 20 s"));
    EXPECT_EQ(got_.video.size(), 2u);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
