// Arbitrary bytes as a camera's stored detection region ("x1,y1,x2,y2") and as a typed channel
// title: the region is read into finite corners that turn back into a command of four numbers,
// and the title rules agree with each other (a cut title is valid, an accepted one has no
// request separator).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/settings/ChannelTitle.h"
#include "ui/settings/DetectionRegion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const kit::Size view{375, 210.9375};
    const settings::RegionCorners corners = settings::storedRegion(text, view, 1920, 1080);
    for (double v : {corners.start.x, corners.start.y, corners.end.x, corners.end.y})
        if (!std::isfinite(v)) std::abort();
    const settings::RegionRecord record{true, 1920, 1080, text};
    const std::string command = settings::regionCommand(record, corners, view);
    if (command.compare(0, 3, "13&") != 0) std::abort();
    size_t commas = 0;
    for (char c : command.substr(3)) {
        if (c == ',') ++commas;
        else if ((c < '0' || c > '9') && c != '-') std::abort();
    }
    if (commas != 3) std::abort();
    const settings::RegionCorners clamped = settings::clampedRegion(corners.start, corners.end, view);
    if (clamped.start.x < 0 || clamped.end.x > view.width || clamped.start.y < 0 || clamped.end.y > view.height) std::abort();

    if (const auto cut = settings::titleCut(text)) {
        if (settings::characterCount(*cut) != settings::kTitleMaxCharacters) std::abort();
        if (text.compare(0, cut->size(), *cut) != 0) std::abort();
    } else if (settings::characterCount(text) > settings::kTitleMaxCharacters) {
        std::abort();
    }
    if (settings::titleEditAccepted(text, true) && text.find('&') != std::string::npos) std::abort();
    return 0;
}
