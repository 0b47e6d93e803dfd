// The timeline controller's side of the calendar page: the chosen time and channels, and the
// grid prepared for the start (one cell enlarged, or in 16-cut mode the live view's split).
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineRules.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

void PBTimeLineController::unlinkCalendarController() {
    if (calendar_) calendar_->timeLineControllerGone();
    calendar_ = nullptr;
}

void PBTimeLineController::pbCalendarControllerDidSelectedTime(std::time_t time,
                                                               const std::optional<std::string>& channels) {
    selectedDate_ = time;
    if (channelDynamicalView_) {
        channelDynamicalView_->forceLayoutChannelStateViews();
        channelDynamicalView_->removeAllCHNumsAnimated(false);
    }
    for (TimeLinePlusView* v : {recordViews_.leftTimeLinePlusView, recordViews_.currTimeLinePlusView,
                                recordViews_.rightTimeLinePlusView})
        if (v) v->resetDrawMethod();
    if (channels) setChStrVal(*channels);
    startFromCalendar_ = true;
}

void PBTimeLineController::prepareGridFromCalendar() {
    const bool cut16 = UtilityPB::exists() && UtilityPB::shared().is16CutMode.load();
    chNums_ = pbChannelSlots(pbPlayedChannels(chStrValOpt_), videoChCount(), cut16);
    if (!channelDynamicalView_) return;
    std::vector<int> attach;
    for (int ch : chNums_)
        if (ch > 0) attach.push_back(ch);
    channelDynamicalView_->addCHNums(attach, false);
    const int attached = channelDynamicalView_->attachedChannelStateViewCnt();
    if (attached == 1) {
        if (ChannelStateView* cell = channelDynamicalView_->channelStateViewFromChNum(getCHNum(0)))
            channelDynamicalView_->switchChannelStateView(cell, false);
    } else if (attached > 1 && !cut16) {
        if (buttons.split2x2Btn) buttons.split2x2Btn->setHidden(true);
        updateLayoutSubviews();
        switchAudioType(0);
    } else if (attached > 1) {
        // Back to the split and page the live view showed, with the buttons of that state.
        UtilityPB& pb = UtilityPB::shared();
        std::optional<std::string> hostList;
        if (pb.datasource) hostList = pb.datasource->channelStrValForRtspPB();
        const std::optional<std::string_view> list =
            hostList ? std::optional<std::string_view>(*hostList) : std::nullopt;
        if (auto split = pbRestoredSplit(list, attached))
            channelDynamicalView_->setSwitchType(split->switchType, true, split->page);
        showRestoredSplitButtons();
        if (buttons.resolutionBtnYEQ) buttons.resolutionBtnYEQ->setHidden(true);
        updateLayoutSubviews();
        switchAudioType(0);
    }
    // RTSP playback: the timeline takes touches from the playback's first position report on.
    if (isRTSPPlayback() && timelineInfiniteScrollView_) timelineInfiniteScrollView_->setUserInteractionEnabled(false);
}

void PBTimeLineController::startAfterCalendarRecords() {
    startFromCalendar_ = false;
    if (control_->startPBMultiCH() != 1) stopPBWaitingView();
}

}  // namespace screens
