/*
 * Keeps one audio flag per channel, counted from 1 by callers and from 0 in the array: channel 16
 * uses slot 15, while 0 and 17 change nothing and read as false.
 */
#include "app/MultiItem.h"

void MultiItem::resetAudioStatus() {
    for (auto& flag : audioEnableStatus) flag = false;
}

void MultiItem::updateMultiLoginAudioStatus(int channel, bool flag) {
    if (channel >= 1 && channel <= kAudioChannels) audioEnableStatus[channel - 1] = flag;
}

bool MultiItem::getMultiLoginAudioStatus(int channel) const {
    return channel >= 1 && channel <= kAudioChannels && audioEnableStatus[channel - 1];
}

bool MultiItem::getValidMultiLoginAudioStatus() const {
    for (const auto& flag : audioEnableStatus)
        if (flag) return true;
    return false;
}
