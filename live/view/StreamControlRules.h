// The lines of the stream-control commands on the live session, as plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/LiveInfo.h"

namespace liveview {

using ParameterLines = std::vector<std::pair<std::string, std::string>>;

// Digital zoom of a channel switched over. `on`: the channel's zoom is on now (it is being
// switched off: back to the resolution of `saved`, the size when it went on); off: it goes on
// at "ROI_VGA" for pictures of at least 640 x 480, else "ROI_QVGA", and `saved` takes the current
// size. A recorder of family 98 also names its channel and the direct path. Nothing (no value)
// when the saved size has no resolution name.
struct EptzInput {
    bool nvr = false;
    int nvrChannel = 0;
    bool on = false;
    int width = 0, height = 0;          // the channel's picture now
    int savedWidth = 0, savedHeight = 0;
};
std::optional<ParameterLines> eptzLines(const EptzInput& in);
// The switch on a channel's live record (caller holds it): the lines for it, the record's zoom
// flag turned over and, when it goes on, the size to return to kept. `nvrChannel` < 0: the
// record's own command channel.
std::optional<ParameterLines> switchEptz(app::_tagZKV_LiveCH& record, int channelIndex, bool nvr, int nvrChannel);

// The Lite camera's stream switch: the login path with "stream0" and "stream1" exchanged by the
// stream path (2 or 3: to the sub stream "stream1", path 0; not 2: back to "stream0", path 2).
// Nothing when the path names neither switch.
struct LiteSwitch {
    std::string path;
    int streamPath = 0;
};
std::optional<LiteSwitch> liteStreamSwitch(const std::string& path, int streamPath);

}  // namespace liveview
