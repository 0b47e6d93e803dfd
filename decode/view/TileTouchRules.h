// The decisions behind a tile's touches and the area's zoom title, as free functions over plain
// values: which touches a tile keeps, whether a channel may start recording from the
// record-select mark, what a touch on the tablet's audio mark does, and the cut sizes of the
// split layouts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/view/VideoSeams.h"
#include "kit/Geometry.h"

namespace decode {

// Whether a comma-separated list of channel numbers ("3,4,5,6") holds `channel`. The lists come
// from devices: items without digits never match and huge numbers cannot overflow.
bool channelListHas(std::string_view list, int channel);

// Whether channel c (1-based) is in one of the live state's channel reports: the text list when
// the channel map is text (kind 2), else bit c - 1 of the mask.
bool channelReported(const LiveState& live, uint16_t mask, const std::string& text, int channel);

// What the tiles know when a channel is to start recording from the record-select mark.
struct RecordSelectInput {
    bool isPad = false;
    bool padCantRecord = false;     // tablet: the tablet tile's cantRecord:
    bool multiView = false;
    const DeviceEntry* entry = nullptr;     // phone, one device: the device shown
    const MultiSubEntry* sub = nullptr;     // multi-device view: the tile's sub-item
    const LiveState* state = nullptr;       // the device's live state (a sub-item's: of its refCH)
    int channel = 0;                        // the channel looked up in the state's reports
    uint8_t osdStatus = 0;                  // of the tile's record
    uint8_t streamFmt = 0;                  // of the tile's record: 1 H.264, 4 H.265
    bool h265HardwareDecode = true;
};
bool mayStartRecording(const RecordSelectInput& in);

// Whether a tile's channel can show video (a tap on it may then show it alone).
struct TileVideoInput {
    int index = 0;  // tile index = record index
    bool multiView = false;
    const DeviceEntry* entry = nullptr;
    const MultiSubEntry* sub = nullptr;
    const LiveState* state = nullptr;
    int channel = 0;
    uint8_t osdStatus = 0;
};
bool tileCanShowVideo(const TileVideoInput& in);

// Where a touch on a tile in a state other than the audio, record-select and remove marks goes.
enum class TouchRoute {
    Keep,           // stays with the tile
    KeepAndArmTap,  // stays, and its end may show the channel alone
    Ignore,         // dropped
    PassOn,         // to the live view while the tiles page by scrolling, else up the chain
};
TouchRoute tileTouchRoute(int iconStatus, bool pagedSplit, int touchCount, bool canShowVideo, bool removeMode,
                          bool skipRemove);

// A touch on the tablet's audio mark of a channel.
enum class PadAudioTouch {
    ReleaseAudio,             // the playing channel: audio off, the panel lets go of the tile
    TakeAudioView,            // the active channel of another tile: this tile plays it
    TakeAudioAndSelectChannel,  // another channel: this tile plays, the device switches channel
};
PadAudioTouch padAudioTouch(bool channelIsActive, bool tileHoldsAudio);

// The cell sizes of the split layouts for a picture rectangle.
struct CutSizes {
    kit::Size size2Cut, size4Cut, size6Cut, size9Cut, size12Cut, size16Cut;
    friend bool operator==(const CutSizes&, const CutSizes&) = default;
};
CutSizes cutSizesFor(kit::Size image, bool portrait);

// The title of the zoom view of a single picture: the first channel of a recorder's channel map
// by its camera name or "CH%d"; empty when there is none.
std::string singleZoomTitle(const DeviceEntry& entry, const LiveState& live);
// Where the zoom view's title goes over the picture rectangle.
kit::Rect zoomTitleFrame(const kit::Rect& rectImage, bool notchedPhone, bool landscape, double statusBarHeight);
// Whether the zoom view lets a pan switch channels: more than one sub-item of a multi-device
// view, or a device shown alone whose live state lets channels switch.
bool zoomPanAllowed(const LiveState* current, int multiSubItems);

}  // namespace decode
