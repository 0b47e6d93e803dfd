// The stream client as the live view's JPEG stream controller uses it, against the simulated
// legacy device: frames and their record, a CGI request, close and release, many times over on
// several channels; a device that stalls, hangs up or refuses the reconnection, on the manual
// clock; and the answers of a client without a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "stream/legacy/StreamInterfaces.h"
#include "tests/support/DevSim.h"

// Named, so that the names here do not meet the manager test's in a unity batch.
namespace client_test {

using namespace std::chrono_literals;

template <class Pred> bool eventually(Pred done, int seconds = 20) {
    for (int i = 0; i < seconds * 200 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

std::string scenario(const std::string& streamExtra, const std::string& legacyExtra = "") {
    return R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
      "legacy": {"user": "admin", "password": "admin123", )" +
           legacyExtra + R"(
        "stream": {"codec": "mjpeg", "size": "640x480", "fps": 25,
                   "fields": {"quality": 1, "value_a": 7, "value_b": 8, "value_c": 9, "value_d": 3})" +
           streamExtra + "}}}";
}

// What the callbacks of each channel saw.
struct Seen {
    struct Frame {
        tagStreamFrame record;
        std::vector<uint8_t> head;  // the first bytes of the data
    };
    std::mutex lock;
    std::map<int, std::vector<Frame>> video;
    std::map<int, std::vector<int>> statuses;
    std::atomic<int> total{0};

    size_t frames(int channel) {
        std::lock_guard guard(lock);
        return video[channel].size();
    }
    std::vector<int> codes(int channel) {
        std::lock_guard guard(lock);
        return statuses[channel];
    }
    tagStreamCallbacks callbacks() {
        tagStreamCallbacks c;
        c.video = [](int channel, const tagStreamFrame* f, void* user) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard guard(self->lock);
            // The data is valid during the call only: copy what the test reads.
            const uint32_t head = std::min<uint32_t>(f->length, 4);
            self->video[channel].push_back({*f, std::vector<uint8_t>(f->data, f->data + head)});
            self->video[channel].back().record.data = nullptr;
            ++self->total;
        };
        c.status = [](int channel, int code, int value, void* user) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard guard(self->lock);
            self->statuses[channel].push_back(code);
        };
        c.user = this;
        return c;
    }
};

struct Releaser {
    void operator()(IStreamClient* client) const { client->Release(); }
};
using ClientHolder = std::unique_ptr<IStreamClient, Releaser>;

std::string urlOf(const testsupport::DevSim& sim) {
    return "avhttp://127.0.0.1:" + std::to_string(sim.port("legacy")) + "/";
}

TEST(StreamClientTest, TheJpegControllersCyclesOnSeveralChannels) {
    testsupport::DevSim sim(scenario(""));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string url = urlOf(sim);
    constexpr int kCycles = 25;
    const int channels[] = {1, 2, 9};
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        Seen seen;
        const tagStreamCallbacks callbacks = seen.callbacks();
        ClientHolder client(CreateIStreamClient());
        ASSERT_NE(client, nullptr);
        void* same = nullptr;
        ASSERT_EQ(client->QueryInterface(IID_IStreamClient, &same), 1);
        EXPECT_EQ(same, client.get());
        for (int channel : channels)
            ASSERT_EQ(client->Open(channel, url.c_str(), "admin", "admin123", &callbacks), 1) << sim.log();
        for (int channel : channels) ASSERT_TRUE(eventually([&] { return seen.frames(channel) >= 3; })) << channel;

        if (cycle == 0) {
            std::lock_guard guard(seen.lock);
            for (int channel : channels) {
                const Seen::Frame& f = seen.video[channel].back();
                EXPECT_EQ(f.head, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, f.head[3]})) << "a JPEG picture";
                EXPECT_GT(f.record.length, 1000u);
                EXPECT_EQ(f.record.width, 640);
                EXPECT_EQ(f.record.height, 480);
                EXPECT_EQ(f.record.status, 0u);
                EXPECT_EQ(f.record.videoMarker, 1);
                EXPECT_LE(f.record.qualityIndex, 3);
                EXPECT_EQ(f.record.valueA, 7);
                EXPECT_EQ(f.record.onlineUserCount, 3);
                if (f.record.timePresent) {
                    EXPECT_EQ(f.record.deviceTime.wYear, 2024);
                }
            }
        }

        // The live view's CGI requests: the reply is the library's to free, and the channels'
        // frames flow on after it.
        const std::string cgi = "http://127.0.0.1:" + std::to_string(sim.port("legacy")) + "/Config.cgi?action=";
        char* reply = reinterpret_cast<char*>(1);
        int length = -1;
        ASSERT_EQ(client->Request(1, "admin:admin123", (cgi + "get&category=Video.").c_str(), &reply, &length), 1);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(length, int(std::strlen(reply)));
        EXPECT_NE(std::strstr(reply, "Video.I0.Jpeg.Resolution="), nullptr) << reply;
        EXPECT_EQ(client->FreeBuffer(1, reply), 1);
        if (cycle == 0) {
            ASSERT_EQ(client->Request(2, "admin:admin123", (cgi + "set&Video.I0.Jpeg.Resolution=VGA").c_str(), &reply,
                                      &length),
                      1);
            EXPECT_EQ(client->FreeBuffer(2, reply), 1);
            const std::vector<std::string> sets = sim.captured("legacy", "setresolution-query");
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_NE(sets[0].find("RES=0"), std::string::npos) << sets[0];
        }
        const size_t before = seen.frames(2);
        ASSERT_TRUE(eventually([&] { return seen.frames(2) > before; }));

        // A channel switched away and back at once, as the live view does: the new stream
        // replaces the closed one, which may not be gone yet.
        EXPECT_EQ(client->Close(9), 1);
        ASSERT_EQ(client->Open(9, url.c_str(), "admin", "admin123", &callbacks), 1) << sim.log();
        const size_t nine = seen.frames(9);
        ASSERT_TRUE(eventually([&] { return seen.frames(9) > nine; }));

        // A reply kept past its channel's close is still freed (the leak checker would see it).
        ASSERT_EQ(client->Request(1, "admin:admin123", (cgi + "get&category=Video.").c_str(), &reply, &length), 1);
        for (int channel : channels) EXPECT_EQ(client->Close(channel), 1);
        ASSERT_TRUE(eventually([&] { return client->Close(1) == 0; })) << "the reader releases the closed stream";
        EXPECT_EQ(client->FreeBuffer(1, reply), 1);
        client.reset();
        for (int channel : channels) EXPECT_TRUE(seen.codes(channel).empty()) << channel;
    }
}

TEST(StreamClientTest, AClientWithoutAStreamAnswersWithoutOne) {
    IStreamClient* client = CreateIStreamClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Close(1), 1) << "before any Open";
    char* reply = reinterpret_cast<char*>(1);
    int length = 5;
    EXPECT_EQ(client->Request(1, "a:b", "http://x/Config.cgi", &reply, &length), 0) << "before any Open";
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client->Reserved7(1), 0);
    void* other = &length;
    EXPECT_EQ(client->QueryInterface(IID_IBaseConfig, &other), 0);
    EXPECT_EQ(other, &length);

    EXPECT_EQ(client->Open(1, "rtsphttp://127.0.0.1/", "a", "b", nullptr), -8);
    EXPECT_EQ(client->Open(1, "rtpu://127.0.0.1/", "a", "b", nullptr), -8);
    EXPECT_EQ(client->Open(1, "avhttp:127.0.0.1", "a", "b", nullptr), -3);
    EXPECT_EQ(client->Open(1, nullptr, nullptr, nullptr, nullptr), -3);
    EXPECT_EQ(client->Close(1), 0) << "nothing was opened";
    reply = reinterpret_cast<char*>(1);
    length = 5;
    EXPECT_EQ(client->Request(1, "a:b", "http://x/Config.cgi", &reply, &length), 1);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client->Reserved7(1), 1);
    EXPECT_EQ(client->Reserved6(), 0);
    client->Release();
}

// A device whose stream stops, on the manual clock: -5 and -2 together after ten seconds
// without data, then one reconnection, which the device takes or refuses (-4).
TEST(StreamClientTest, ADeviceThatStopsSendingIsReconnectedOnce) {
    struct Case {
        const char* name;
        std::string stream;
        std::string legacy;
        bool refused;
    };
    const Case cases[] = {
        {"stall", R"(, "stall_after": 4, "stall_seconds": 120)", "", false},
        {"hang-up", R"(, "drop_after": 4)", "", false},
        {"refused", R"(, "stall_after": 4, "stall_seconds": 120)", R"("refuse_reconnect": {"after": 1, "how": "401"},)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DevSim sim(scenario(c.stream, c.legacy));
        ASSERT_TRUE(sim.ok()) << sim.error();
        compat::ManualClock clock;
        compat::ScopedClock scoped(clock);
        Seen seen;
        const tagStreamCallbacks callbacks = seen.callbacks();
        ClientHolder client(CreateIStreamClient());
        ASSERT_EQ(client->Open(4, urlOf(sim).c_str(), "admin", "admin123", &callbacks), 1) << sim.log();
        ASSERT_TRUE(eventually([&] { return seen.frames(4) == 4; })) << sim.log();

        // A second of the clock each step, taken only while the connect thread waits (a step
        // during a connection would run out the connection's own time-outs).
        const auto step = [&] {
            ASSERT_TRUE(eventually([&] { return clock.waiterCount() > 0; }));
            clock.advance(1s);
            std::this_thread::sleep_for(30ms);
        };
        for (int s = 1; s < 10; ++s) {
            step();
            ASSERT_TRUE(seen.codes(4).empty()) << "after " << s << " s";
        }
        for (int s = 10; s < 13 && seen.codes(4).empty(); ++s) step();
        ASSERT_TRUE(eventually([&] { return seen.codes(4).size() >= 2; }));
        EXPECT_EQ(seen.codes(4), (std::vector<int>{-5, -2}));

        if (c.refused) {
            for (int s = 0; s < 3 && seen.codes(4).size() < 3; ++s) step();
            ASSERT_TRUE(eventually([&] { return seen.codes(4).size() == 3; })) << sim.log();
            EXPECT_EQ(seen.codes(4).back(), -4);
            EXPECT_EQ(client->Close(4), 0) << "the stream was given up";
        } else {
            if (seen.frames(4) == 4) step();
            ASSERT_TRUE(eventually([&] { return seen.frames(4) > 4; })) << "frames flow again\n" << sim.log();
            EXPECT_EQ(seen.codes(4).size(), 2u);
            EXPECT_EQ(client->Close(4), 1);
        }
    }
}

}  // namespace client_test
