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
        value = in.width >= 640 && in.height >= 480 ? "ROI_VGA" : "ROI_QVGA";
    }
    ParameterLines lines;
    if (in.nvr) lines.push_back({"nvr_ch", std::to_string(in.nvrChannel)});
    lines.push_back({"Resolution", value});
    if (in.nvr) lines.push_back({"video_path", "direct"});
    return lines;
}

std::optional<LiteSwitch> liteStreamSwitch(const std::string& path, int streamPath) {
    auto swap = [&](const char* from, const char* to, int nextPath) -> std::optional<LiteSwitch> {
        LiteSwitch out{path, nextPath};
        out.path.replace(out.path.find(from), 7, to);
        if (out.path.size() > 127) return std::nullopt;
        return out;
    };
    if (path.find("stream0") != std::string::npos && (streamPath == 2 || streamPath == 3))
        return swap("stream0", "stream1", 0);
    if (path.find("stream1") != std::string::npos && streamPath != 2) return swap("stream1", "stream0", 2);
    return std::nullopt;
}

}  // namespace liveview
