// Shared by the tablet's end-to-end tests against the simulated cameras: the four-camera
// scenario with a test clip, and the wall closed with every device logged out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "live/view/PadLiveWall.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/ui/home/home_live_support.h"

namespace padcameras {

constexpr int kCameras = 4;

inline std::string scenario() { return homelive::readText(std::string(VM_DEVSIM_SCENARIOS "/cameras-4.json")); }

// The scenario's stream files: every camera streams one 640x360 test clip.
inline std::map<std::string, std::string> files() {
    const std::string clip = decode_test::makeFile(
        "camera.h264", "-f lavfi -i testsrc=size=640x360:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                       "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -bsf:v 'filter_units=remove_types=6|9' -f h264");
    const std::vector<uint8_t> bytes = decode_test::readFile(clip);
    std::map<std::string, std::string> out;
    for (int n = 1; n <= kCameras; ++n) out["cam" + std::to_string(n) + ".h264"] = std::string(bytes.begin(), bytes.end());
    return out;
}

// Closes every tile; true once every device is logged out and the session's workers ended.
inline bool closeWall(PadLiveWall& wall, homelive::Program& program, int seconds) {
    wall.closeAllConnect();
    return homelive::pumpUntil(
        [&] {
            for (const auto& entry : program.home->list())
                if (entry->loginState != 0) return false;
            return program.home->session().runningWorkers() == 0;
        },
        seconds);
}

}  // namespace padcameras
