// Shared by the playback tests that run a real engine session: devsim's recorder serving one
// clip as the download of every channel, and a bounded wait that runs the main loop on the test
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kit/RunLoop.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

namespace pbtest {

// A recorder whose download is `clip` from `start` (seconds since 1970); `device` is pointed
// at it. Check `ok()` on the answer.
inline std::unique_ptr<testsupport::DevSim> serveRecording(const decode_test::Clip& clip, DeviceInfo& device,
                                                           long long start) {
    auto sim = std::make_unique<testsupport::DevSim>(
        R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
          "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
            "product": {"Product-Name": "NAS-8", "Product-ID": "NAS8"}, "video_sources": 8, "audio_sources": 0,
            "download": {"form": "ok", "recording": {"framing": "rtp_ext", "codec": "h264", "video": ")" +
        clip.path + R"(", "fps": 25, "start": )" + std::to_string(start) + R"(}}}})");
    if (!sim->ok()) return sim;
    device.setIpaddress("127.0.0.1");
    device.setPort(std::to_string(sim->port()));
    device.setUsername("admin");
    device.setPasswd("admin123");
    return sim;
}

// Runs the main loop until `pred` holds or `seconds` have passed; answers `pred`.
template <class Pred> bool mainUntil(Pred pred, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        kit::RunLoop::main().runUntilIdle();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace pbtest
