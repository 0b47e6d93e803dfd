// The bottom bar's Record button and record-channel selection as a model: a Record tap, the
// selection's enter and leave, and the confirm bar (`RecordPanelView`, shown while the
// selection is on: its tag 1 drops the selection, any other tag applies it). Each step returns
// what the live view must do, as records. Main thread.
#pragma once

#include <cstdint>
#include <vector>

namespace livecontrols {

// What a Record tap and the selection read from the live view when they run.
struct RecordContext {
    int recordMode = 0;   // the live view's: 0 and 1 one stream, 2 several channels
    int displayMode = 1;  // tiles shown
    int currentTileIndex = 0;  // getGroupCurrentIndex:, negative for none
    bool slotRecording = false;  // the frame slot concerned records
    bool slotH265 = false;
    bool isSupportH265HWDecode = true;
    bool isPhotoAlbumDenied = false;
    bool portrait = true;
    bool landscapeRatio = false;  // the video area is in its landscape-ratio mode
    int videoSupportCH = 0;
    bool recordStatusValidFor36CH = false;
    uint32_t recordCHMask = 0;
    uint32_t displayCHMask = 0;
    bool bAnimation = false;
};

struct RecordStep {
    enum Kind {
        CloseSecondPanel,
        CloseDropView,
        StartRecord,
        StopRecord,
        ShowAlbumDenied,   // DisplayDeviceSettingDenied: 0
        ApplyRecSelect,
        SwitchLandScapeRatio,
        ToggleRecordPanel,  // toggleRecordPanel: with `value` 0/1
        CloseAudioOut,
    } kind;
    int value = 0;
    bool operator==(const RecordStep&) const = default;
};

class RecordSelect {
public:
    // A tap on the Record button; empty while a panel animates.
    std::vector<RecordStep> recordTapped(const RecordContext& ctx);
    std::vector<RecordStep> toggleRecSelect(const RecordContext& ctx);
    std::vector<RecordStep> closeRecSelect(const RecordContext& ctx, bool apply);
    // The confirm bar's buttons.
    std::vector<RecordStep> recordPanelTapped(const RecordContext& ctx, int tag) {
        return closeRecSelect(ctx, tag != 1);
    }

    bool recSelectMode() const { return bDisplayRecSelect_; }
    bool recordPanelShown() const { return bDisplayRecSelect_; }
    int recMode() const { return recMode_; }

private:
    bool bDisplayRecSelect_ = false;
    int recMode_ = 0;
};

}  // namespace livecontrols
