/*
 * Turns plain device facts into two talk settings: the microphone ring size and the label's
 * channel name.
 */
#include "live/view/TalkRules.h"

namespace liveview {

bool talkNormalBufferSize(int webServerID, bool capabilityValid, bool shortAudioOutput) {
    return webServerID != 23 && !(capabilityValid && shortAudioOutput);
}

std::string talkChannelName(int channel, bool showTitles, std::string_view title, std::string_view talkChannelList) {
    // Without a comma the whole list is the name: "A1,A2" gives "A1".
    if (channel == 0) return std::string(talkChannelList.substr(0, talkChannelList.find(',')));
    if (showTitles && !title.empty()) return std::string(title);
    return "CH" + std::to_string(channel);
}

}  // namespace liveview
