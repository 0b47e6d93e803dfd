// The information panel: a titled table of what the client knows about the device and channel
// shown (name, address or remaining time, resolution or connection type, quality, audio, frame
// rate, device time, online users, firmware) with a button that opens the system log and, for a
// device that pushes video, one that opens its per-channel push screen. The live
// view fills its lines; the panel reaches the view only through InformationPanelHost. Main
// thread.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "live/controls/InfoPanelRules.h"

namespace livecontrols {

class InformationPanelHost {
public:
    virtual ~InformationPanelHost() = default;
    // The user level of the device shown alone; -1 without one.
    virtual int currentUserLevel() const { return -1; }
    virtual void openSystemLog() {}
    // The per-channel push screen of the device shown.
    virtual void openPushCH() {}
};

class InformationPanelView : public kit::ScrollView {
public:
    static constexpr double kWidth = 320, kHeight = 370;
    static constexpr double kRowY[8] = {53, 88, 123, 158, 193, 228, 263, 298};

    explicit InformationPanelView(const kit::Rect& frame = {0, 0, kWidth, kHeight});

    void setParentView(std::weak_ptr<InformationPanelHost> host) { parentView_ = std::move(host); }

    // Initial texts, border and colours; bShowResolution YES.
    void initTitle();
    // Row titles for the kind of entry and the firmware version. `holderDisplayRemaining`: the
    // remaining-time holder's displayed time; returns YES when a shared entry's countdown starts.
    bool initItemTitle(const InfoEntry& entry, uint64_t holderDisplayRemaining, const std::string& firmware);
    // Hides row 1 where it means nothing for the entry.
    void updateItemPos(const InfoEntry& entry);
    void updateFMVersion(const std::string& firmware);
    // Rows 1 and 2 back to their first titles, row 1 shown, every value "--".
    void resetInfo();
    void showSystemLogButton(bool show);
    // The push-channel button beside the system-log button (devices with video push on).
    void showPushCHButton(bool show);
    // The system-log button: opens the log for a supervisor of the device shown.
    void ButtonClicked();

    // Line setters (the text is a localisation key or a value as it stands).
    void setName(const std::string& text);
    void setRowValue(int row, const std::string& text);  // rows 1..8
    std::string rowTitle(int row) const;
    std::string rowValue(int row) const;
    bool rowVisible(int row) const;
    bool bShowResolution = true;

    kit::Label& lbName() { return *lbName_; }
    kit::Button& btnSystemLog() { return *btnSystemLog_; }
    kit::Button& btnPushCH() { return *btnPushCH_; }

private:
    std::weak_ptr<InformationPanelHost> parentView_;
    std::shared_ptr<kit::Label> lbName_;
    std::array<std::shared_ptr<kit::Label>, 8> titles_, values_;
    std::shared_ptr<kit::Button> btnSystemLog_, btnPushCH_;
};

}  // namespace livecontrols
