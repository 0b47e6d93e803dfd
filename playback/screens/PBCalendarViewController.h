// The calendar screen the host opens for a device's timeline playback: it makes the playback
// container (timeline type), builds the calendar page from the layout its screen width takes
// and shows it as its child, keeps the channel button in the navigation bar, and shows the
// container when the page's play is pressed (pushed on phones, in the host's frame on pads).
// It ends the timeline search when it is closed. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/ViewController.h"

class PBTimelineSearchDataSource;
class PBTimelineSearchDelegate;

namespace screens {

class PBCalendarController;
class PBTimelineSearchViewController;
class PBTimeLineController;

class PBCalendarViewController final : public kit::ViewController {
public:
    // `initWithDatasource:delegate:importContext:supportHWDecodeFlag:` — null without datasource
    // or delegate, or when the container cannot be made.
    static std::shared_ptr<PBCalendarViewController> create(PBTimelineSearchDataSource* datasource,
                                                            PBTimelineSearchDelegate* delegate, void* importContext,
                                                            bool supportHWDecode);
    ~PBCalendarViewController() override;
    std::string_view className() const override { return "PBCalendarViewController"; }

    PBTimelineSearchViewController* pbTimelineSearchViewController() const { return container_.get(); }
    const std::shared_ptr<PBTimelineSearchViewController>& container() const { return container_; }
    PBCalendarController* pbCalendarController() const { return page_.get(); }
    // The layout the screen width chose, and its screen type.
    const std::string& storyboard() const { return storyboard_; }
    int layoutScreenType() const { return layoutScreenType_; }

    void btnPlay();
    void btnCH();
    void btnOption();
    void calendarSegmentedControlDidChanged(int segment);
    // The record search started (YES) or ended (NO).
    void hideCalendarViewNavigationBarItems(bool hide);
    bool checkCalendarIsLoadingOrNot() const { return isLoadingCalender; }
    // A record query of the device was refused.
    static bool checkCalendarForceQuit();
    void updateCalendarViewDisappearFlag(bool on) { disappearSkipFlag = on; }
    void closeSelf();
    // Tablets: closes the timeline playback showing beside the calendar.
    void closeCGIPlaybackView();
    void popExternalCHLayoutWithChStrVal(const std::optional<std::string>& channels, int layoutType);
    void popExternalCHLayoutWithChBitVal(unsigned long long bits, int layoutType);
    void popExternalOptionLayoutUpdate();
    void enableBarButtonItems(bool on);
    bool isAppInBackground() const;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Back while a record search runs: the screen stays until the search has ended (or the wait
    // gave up), then leaves.
    bool shouldPopOnBack() override;

    bool appearSkipFlag = false;
    bool disappearSkipFlag = false;
    bool isLoadingCalender = false;
    bool isInitLoadEventLog = false;
    bool isHideNavRightItem = false;

private:
    PBCalendarViewController() = default;
    PBTimeLineController* timeLine() const;
    bool isDvr() const;
    void showChannelButton();
    // Ends the timeline search (leaving for good).
    void endSearch();

    PBTimelineSearchDataSource* datasource_ = nullptr;
    PBTimelineSearchDelegate* delegate_ = nullptr;
    std::shared_ptr<PBTimelineSearchViewController> container_;
    std::shared_ptr<PBCalendarController> page_;
    std::string storyboard_;
    int layoutScreenType_ = 1;
    bool bViewDidAppear_ = false;
};

}  // namespace screens
