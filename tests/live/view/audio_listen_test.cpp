// Listening end to end: the sound of real peers (mu-law from GStreamer's RTSP server, AMR from
// the simulated device's RTP streamer) received by the live client, then handed packet by packet
// to the live view's audio callback at real-time pace on the manual clock, played through the
// audio queues' file backend and compared with ffmpeg's decode of what the peer sent. AAC
// ("MPEG4-GENERIC") opens no output.
#include <gtest/gtest.h>

#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/LiveInfo.h"
#include "compat/Clock.h"
#include "compat/Json.h"
#include "kit/Audio.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "live_view_support.h"
#include "rtsp_server_peer.h"
#include "tests/support/ClockSteps.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace livetest;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

fs::path temp(const std::string& name) { return fs::temp_directory_path() / (name + std::to_string(::getpid())); }

std::string jsonText(const std::string& text) { return compat::writeJson(compat::JsonValue(text)); }

std::vector<int16_t> ffmpegDecode(const fs::path& input, const std::string& inputOptions = "") {
    const fs::path out = temp("vm-listen-ref") += ".s16";
    const std::string cmd = "ffmpeg -loglevel error -y " + inputOptions + " -i '" + input.string() +
                            "' -ar 8000 -ac 1 -f s16le '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Two seconds of a 300 Hz tone encoded by opencore's AMR encoder at 12.2 kbit/s, as an .amr file.
fs::path amrTone() {
    const fs::path path = temp("vm-listen-tone") += ".amr";
    void* enc = Encoder_Interface_init(0);
    std::ofstream out(path, std::ios::binary);
    out << "#!AMR\n";
    for (int frame = 0; frame < 100; ++frame) {
        short speech[160];
        for (int i = 0; i < 160; ++i)
            speech[i] = short(6000 * std::sin(2 * M_PI * 300 * double(frame * 160 + i) / 8000));
        unsigned char bits[64];
        const int n = Encoder_Interface_Encode(enc, MR122, speech, bits, 0);
        out.write(reinterpret_cast<const char*>(bits), n);
    }
    Encoder_Interface_exit(enc);
    return path;
}

// The simulated device: H.264 video on channels 0-1 and the AMR track on 2-3.
std::string amrDevice(const std::string& video, const std::string& amr) {
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
                            "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n"
                            "a=control:track2\r\n";
    auto setup = [&](const char* channels) {
        return R"({"expect": "SETUP", "reply": )" +
               jsonText(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=" + channels + "\r\n\r\n") + "},";
    };
    return std::string(R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)") +
           R"({"expect": "DESCRIBE", "body": )" + jsonText(sdp) + R"(, "reply": )" +
           jsonText(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") + "}," +
           setup("0-1") + setup("2-3") + R"({"expect": "PLAY", "reply": )" +
           jsonText(ok + session + "Range: npt=0.000-\r\n\r\n") + R"(, "stream": {"file": )" + jsonText(video) +
           R"(, "codec": "h264", "fps": 25, "frames": 50, "realtime": true}},)" + R"({"stream": {"file": )" +
           jsonText(amr) + R"(, "codec": "amr", "payload_type": 97, "channel": 2, "realtime": true}}]}})";
}

// Logs in to a peer with audio asked for and keeps the sound it sends until `bytes` arrived.
std::vector<AudioFrame> receiveAudio(int channel, int port, const std::string& path, size_t bytes,
                                     av_option_record* offered = nullptr) {
    FrameRecorder::instance().clear(channel);
    EventRecorder::instance().clear(channel);
    LoginOptions o;
    o.port = port;
    o.path = path;
    o.audioCode = 3;
    live_login_info info = makeLogin(channel, o);
    live_callbacks cb = FrameRecorder::callbacks();
    EXPECT_EQ(Live_Login(&info, &cb), 1);
    auto received = [&] {
        size_t n = 0;
        for (const AudioFrame& f : FrameRecorder::instance().audio(channel)) n += f.bytes.size();
        return n;
    };
    EXPECT_TRUE(eventually([&] { return received() >= bytes; }, 15s)) << "received " << received() << " B";
    Event av;
    if (offered && EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_AV_OPTION, 0s, &av)) *offered = av.av;
    EXPECT_EQ(Live_Logout(channel, 0), 1);
    EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 5s));
    return FrameRecorder::instance().audio(channel);
}

// A one-camera live view listening, whose output writes a WAV file on the manual clock.
class Listening : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
    void SetUp() override {
        kit::setAudioBackend(kit::AudioBackend::File);
        kit::setAudioFiles(wav.string(), "");
        view = makeCapturingView(host, table);
        view->setCurAddrItem(makeDevice("cam", 0));
        view->setBReadyShow(true);
        view->bAudioOn = true;
    }
    void TearDown() override {
        view.reset();
        app::g_live_audio_info.clear();
        kit::setAudioFiles("", "");
        fs::remove(wav);
    }
    void setCodec(const char* codec) {
        app::LiveAudioInfo info{};
        info.kind = 3;
        info.channels = 1;
        info.sampleRate = 8000;
        std::snprintf(info.codec, sizeof info.codec, "%s", codec);
        app::g_live_audio_info.set(info);
    }
    // Hands the packets to the view's audio callback at the pace they were sent, then lets the
    // queue play out and closes it. Answers what was written, less the silence of empty buffers.
    std::vector<int16_t> play(std::vector<AudioFrame> frames, int samplesPerByte) {
        // The manual clock only now: the peers and the client before ran on the real one.
        compat::ManualClock clock;
        compat::ScopedClock scoped{clock};
        for (AudioFrame& f : frames) {
            live_audio_frame frame{f.bytes.data(), uint32_t(f.bytes.size()), f.timeStamp, 0};
            view->handleAudio(1, frame);
            const int samples = samplesPerByte ? int(f.bytes.size()) * samplesPerByte : 160;
            testsupport::stepClock(clock, std::chrono::microseconds(samples * 125));
        }
        for (int i = 0; i < 50; ++i) testsupport::stepClock(clock, 20ms);
        if (auto out = view->audioOutput()) out->close();
        std::vector<int16_t> heard;
        if (auto written = kit::readWav16(wav.string()))
            for (int16_t s : *written)
                if (s != 0) heard.push_back(s);
        return heard;
    }

    fs::path wav = temp("vm-listen") += ".wav";
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
};

std::vector<int16_t> withoutZeros(const std::vector<int16_t>& in) {
    std::vector<int16_t> out;
    for (int16_t s : in)
        if (s != 0) out.push_back(s);
    return out;
}

}  // namespace

TEST_F(Listening, MuLawFromGStreamerPlaysAsFFmpegDecodesIt) {
    peers::RtspServerOptions options;
    options.mounts = {{"/live/ulaw", {"h264", "pcmu20"}}};
    options.clipSeconds = 2;
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();
    const auto frames = receiveAudio(40, server.port(), "ulaw", 15'000);
    ASSERT_FALSE(frames.empty());
    setCodec("PCMU");
    const std::vector<int16_t> heard = play(frames, 1);
    const std::vector<int16_t> reference = withoutZeros(ffmpegDecode(peers::testClip("pcmu", 2)));

    // All that arrived played, in order: a run of the clip as ffmpeg decodes it.
    size_t arrived = 0;
    for (const AudioFrame& f : frames) arrived += f.bytes.size();
    ASSERT_GE(heard.size(), arrived * 9 / 10) << "arrived " << arrived;
    ASSERT_LE(heard.size(), reference.size());
    auto at = std::search(reference.begin(), reference.end(), heard.begin(), heard.begin() + 400);
    ASSERT_NE(at, reference.end()) << "the start of what played is not in the clip";
    ASSERT_LE(size_t(reference.end() - at), reference.size());
    ASSERT_GE(size_t(reference.end() - at), heard.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), at)) << "what played, less silence, is ffmpeg's decode";
}

TEST_F(Listening, AmrFromTheSimulatedDevicePlaysAsFFmpegDecodesIt) {
    const fs::path amr = amrTone();
    testsupport::DevSim device(amrDevice(peers::testClip("h264_es", 2), amr.string()));
    ASSERT_TRUE(device.ok()) << device.error();
    const auto frames = receiveAudio(41, device.port("rtsp"), "h264", 100 * 33);
    ASSERT_EQ(frames.size(), 100u) << device.log();
    EXPECT_EQ(frames[0].bytes[0], 0xF0) << "the mode request leads each packet";
    setCodec("AMR");
    const std::vector<int16_t> heard = play(frames, 0);
    const std::vector<int16_t> reference = withoutZeros(ffmpegDecode(amr));
    fs::remove(amr);

    // Two decoders of one standard (opencore's fixed point here, ffmpeg's floating point) do not
    // agree to the sample: the same length within a frame, the same loudness within 3 dB, and
    // the same wave in every quarter second after the first (where the decoders settle), each
    // compared at the shift where they agree best (dropped zero samples move them apart).
    ASSERT_NEAR(double(heard.size()), double(reference.size()), 160);
    auto power = [](const std::vector<int16_t>& v) {
        double sum = 0;
        for (int16_t x : v) sum += double(x) * x;
        return sum / double(v.size());
    };
    EXPECT_NEAR(10 * std::log10(power(heard) / power(reference)), 0, 3);
    constexpr size_t kWindow = 2000;
    constexpr int kShift = 40;
    for (size_t at = kWindow; at + kWindow + kShift <= std::min(heard.size(), reference.size()); at += kWindow) {
        double best = -1;
        for (int shift = -kShift; shift <= kShift; ++shift) {
            double hr = 0, hh = 0, rr = 0;
            for (size_t i = at; i < at + kWindow; ++i) {
                const double h = heard[size_t(int(i) + shift)], r = reference[i];
                hr += h * r;
                hh += h * h;
                rr += r * r;
            }
            best = std::max(best, hr / std::sqrt(hh * rr));
        }
        EXPECT_GT(best, 0.85) << "the window at sample " << at;
    }
}

TEST_F(Listening, AacOpensNoOutput) {
    peers::RtspServerOptions options;
    options.mounts = {{"/live/aac", {"h264", "aac"}}};
    options.clipSeconds = 2;
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();
    av_option_record offered{};
    auto frames = receiveAudio(42, server.port(), "aac", 1, &offered);
    EXPECT_STREQ(offered.codec_name, "MPEG4-GENERIC");
    setCodec(offered.codec_name);
    ASSERT_FALSE(frames.empty());
    for (AudioFrame& f : frames) {
        live_audio_frame frame{f.bytes.data(), uint32_t(f.bytes.size()), f.timeStamp, 0};
        view->handleAudio(1, frame);
    }
    EXPECT_FALSE(view->audioOutput() && view->audioOutput()->isOpen());
    EXPECT_FALSE(fs::exists(wav)) << "nothing was played";
}
