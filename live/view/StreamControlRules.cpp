/*
 * Builds the lines that switch a channel's digital zoom, and separately rewrites a Lite login path
 * to its other stream. switchEptz gathers the zoom state from the live record, has eptzLines turn
 * it into lines, and stores the new state only once those lines exist.
 */
#include "live/view/StreamControlRules.h"

#include "compat/helpers.h"

namespace liveview {

std::optional<ParameterLines> eptzLines(const EptzInput& in) {
    std::string value;
    if (in.on) {
        const char* name = resolution_name_lower(resolution_code_from_size(in.savedWidth, in.savedHeight));
        if (!name) return std::nullopt;
        value = name;
    } else {
        // Both sides must reach the limit: 800 x 450 is too low and gets "ROI_QVGA".
        value = in.width >= 640 && in.height >= 480 ? "ROI_VGA" : "ROI_QVGA";
    }
    ParameterLines lines;
    if (in.nvr) lines.push_back({"nvr_ch", std::to_string(in.nvrChannel)});
    lines.push_back({"Resolution", value});
    if (in.nvr) lines.push_back({"video_path", "direct"});
    return lines;
}

std::optional<ParameterLines> switchEptz(app::_tagZKV_LiveCH& record, int channelIndex, bool nvr, int nvrChannel) {
    if (channelIndex < 0 || channelIndex >= app::kLiveImageInfoChannels) return std::nullopt;
    ZKV::_tagZKV_CapabilityCH& row = record.capability.ch[channelIndex];
    app::_tagZKV_ImageInfo& info = record.imageInfo[channelIndex];
    EptzInput in;
    in.nvr = nvr;
    in.nvrChannel = nvrChannel < 0 ? record.cmdChannel : nvrChannel;
    // Only the value 1 counts as on; anything else is taken as off and becomes 1 below.
    in.on = row.bSpare37 == 1;
    in.width = info.imgWidth;
    in.height = info.imgHeight;
    in.savedWidth = info.imgValue1;
    in.savedHeight = info.imgValue2;
    std::optional<ParameterLines> lines = eptzLines(in);
    // Leaving before any write keeps the flag and the saved size as they were when no command can
    // be built.
    if (!lines) return lines;
    if (!in.on) {
        info.imgValue1 = info.imgWidth;
        info.imgValue2 = info.imgHeight;
    }
    row.bSpare37 = in.on ? 0 : 1;
    return lines;
}

std::optional<LiteSwitch> liteStreamSwitch(const std::string& path, int streamPath) {
    auto swap = [&](const char* from, const char* to, int nextPath) -> std::optional<LiteSwitch> {
        LiteSwitch out{path, nextPath};
        // 7 is the length of both names, so the path keeps its length; the callers below have
        // already found `from`, which replace needs.
        out.path.replace(out.path.find(from), 7, to);
        if (out.path.size() > 127) return std::nullopt;
        return out;
    };
    if (path.find("stream0") != std::string::npos && (streamPath == 2 || streamPath == 3))
        return swap("stream0", "stream1", 0);
    // Undoes the switch above: "stream0" on path 2 gives "stream1" on path 0, which comes back
    // here as "stream0" on path 2.
    if (path.find("stream1") != std::string::npos && streamPath != 2) return swap("stream1", "stream0", 2);
    return std::nullopt;
}

}  // namespace liveview
