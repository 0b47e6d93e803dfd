// Arbitrary device texts applied to a real tablet tile of a real live view: the
// "capability.mobile.icon" text, a Wi-Fi recorder's "CH%d" channel list and the video-loss text
// (its fixed-size field unterminated too), with arbitrary user level and device kind. Read
// without a fault; the speaker follows "audioout" whenever the icon text is reported; a guest
// never gets PTZ, talk, home control, settings or playback; at most one channel shows the add
// icon, and only one that is listed as lost.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/AddrItem.h"
#include "decode/view/TileTouchRules.h"
#include "kit/RunLoop.h"
#include "tests/live/view/pad_test_support.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    // Up to the next 0xFF byte (or the end).
    std::string text() {
        std::string out;
        while (size) {
            --size;
            const uint8_t c = *data++;
            if (c == 0xFF) break;
            out.push_back(char(c));
        }
        return out;
    }
};

struct World {
    World() {
        rig.tile(0)->displayCHMask = 0xFFFF;
        rig.tile(0)->displayMode = 16;
        item->isDVRServer = 1;
        item->isLoginMode = 2;
        item->videoSupportCH = 16;
        item->loginCH = 1;
        rig.tile(0)->setPCurItem(item);
        rig.tile(0)->UpdateSubLayer(rig.tile(0)->padEntry());
    }
    liveviewtest::PadRig rig{1};
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
};

void clearFlags(MyPadVideoView& t) {
    for (auto* flag : {&t.isPTZFunctionPermit, &t.isPTZOtherPermit, &t.isSupportStreamPath, &t.isRecordEnable,
                       &t.isCutEnable, &t.isChannelEnable, &t.isSpeakerEnable, &t.isSettingEnable, &t.isIVSEnable,
                       &t.isPlaybackEnable, &t.isScenarioEnable, &t.isHAEnable, &t.isLRPEnable})
        flag->store(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    Reader in{data, size};
    const auto& tile = world.rig.tile(0);
    AddrItem& item = *world.item;
    const uint8_t shape = in.byte();
    const int level = shape & 3;
    const bool recorder = shape & 4;
    item.userLevelID = uint8_t(level);
    item.isDVRServer = recorder ? 1 : 0;
    item.bWiFiNVR = shape & 8 ? 1 : 0;
    const uint16_t families[] = {40, 83, 98, 0xFFFD};
    item.webServerID = families[(shape >> 4) & 3];
    const bool iconReported = shape & 0x40;
    const bool capValid = shape & 0x80;

    std::string icon = in.text(), channels = in.text();
    icon.resize(strnlen(icon.c_str(), icon.size()));
    channels.resize(strnlen(channels.c_str(), channels.size()));
    {
        auto record = world.rig.view->liveInfoRecord(1);
        auto& cap = record->capability;
        cap.bValid = capValid;
        cap.audioOutputs = in.byte() & 1;
        cap.bVideoServer = in.byte() & 1;
        cap.ch[0].bMobileIcon = iconReported;
        cap.ch[0].pMobileIcon = icon.data();
        cap.pWiFiChannel = channels.data();
        std::memset(record->vlossList, 0, sizeof record->vlossList);
        std::memcpy(record->vlossList, in.data, std::min(in.size, sizeof record->vlossList));
    }
    for (int i = 0; i < 16; ++i) tile->getDVRIndepView(i)->resetIconView();
    clearFlags(*tile);

    tile->updateInfoFromCGIData();
    tile->handleWiFiNVRIcon();

    std::string lost;
    {
        auto record = world.rig.view->liveInfoRecord(1);
        record->capability.ch[0].pMobileIcon = nullptr;
        record->capability.pWiFiChannel = nullptr;
        lost.assign(record->vlossList, strnlen(record->vlossList, sizeof record->vlossList));
    }
    const bool lite = item.webServerID == 0xFFFD;
    if (level == 3 && !lite &&
        (tile->isPTZFunctionPermit || tile->isSpeakerEnable || tile->isHAEnable || tile->isSettingEnable ||
         tile->isPlaybackEnable))
        std::abort();
    if (capValid && iconReported && !recorder && !lite && level == 0 &&
        tile->isSpeakerEnable != (icon.find("audioout") != std::string::npos))
        std::abort();
    int shown = 0;
    for (int i = 0; i < 16; ++i) {
        if (tile->getDVRIndepView(i)->getIconStatus() != decode::kIconAddChannel) continue;
        ++shown;
        if (!decode::channelListHas(lost, i + 1)) std::abort();
    }
    if (shown > 1) std::abort();
    kit::RunLoop::main().runUntilIdle();
    return 0;
}
