// Talk set-up decisions of the live view: how many microphone buffers the sender rings, and the
// channel name the live info label shows while talking.
#pragma once

#include <string>
#include <string_view>

namespace liveview {

// True for the normal ring of 5 buffers; false (20 buffers) for web-server id 23 and for a
// device whose valid capability reports a short audio output ("audio.output.size" "short").
bool talkNormalBufferSize(int webServerID, bool capabilityValid, bool shortAudioOutput);

// The name of talk channel `channel`: the channel's title when titles are shown and it has
// one, else "CH%d"; channel 0 (the recorder's own output) is the first item of the device's
// talk channel list.
std::string talkChannelName(int channel, bool showTitles, std::string_view title, std::string_view talkChannelList);

}  // namespace liveview
