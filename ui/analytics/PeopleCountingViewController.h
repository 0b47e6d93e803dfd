// The people-counting screens of one device channel: one class stacked three times, the year
// (a row per month), the month (a row per day) and the day (a row per hour). Each shows its
// period as a table of inflow and outflow and, turned to landscape (or switched on a tablet),
// as horizontally paged bar charts, one page per period of its level.
//
//   PeopleCountingViewController.cpp        creation, table, steps, channel choice, closing
//   PeopleCountingViewController+Pages.cpp  the chart pages, rotation and the tablet switch
//   PeopleCounting.{h,cpp}                  the data, the fetch and the shared cache
//   PeopleChartView.{h,cpp}                 one chart page
//
// Threads: main thread; each fetch runs on the host's worker and completes on the main thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "app/ScreenHost.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "ui/analytics/PeopleChartView.h"
#include "ui/analytics/PeopleCounting.h"

class AddrItem;
namespace kit {
class Button;
class ScrollView;
class View;
}  // namespace kit

namespace analytics {

class PeopleCountingViewController;

class PeopleCountingHost : public ScreenHost {
public:
    // The host's current item (curProcessItem): the counted device.
    virtual std::shared_ptr<AddrItem> curProcessItem() const = 0;
    virtual void setBReturnRoot(bool on) {}
    virtual bool bReturnRoot() const { return false; }
    // The live view reports the counting screens open (bOpenIVS); true without a live view.
    virtual bool liveViewMarksOpen() const { return true; }
    // The channel grid in its counted-channel mode, over `screen`; null when unavailable.
    virtual std::shared_ptr<kit::ViewController> makeChannelGrid(
        const std::shared_ptr<PeopleCountingViewController>& screen) {
        return nullptr;
    }
    // "Exit" and the tablet close: back to the opener (the live view, or the home screen's list).
    virtual void countingClosed(kit::ViewController& screen) {}
};

class PeopleCountingViewController : public kit::ViewController,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate,
                                     public PeopleChartSource {
public:
    // initWithType:withYear:withMonth:withDay:
    PeopleCountingViewController(std::shared_ptr<PeopleCountingHost> host, int level, int year, int month, int day);
    ~PeopleCountingViewController() override;
    std::string_view className() const override { return "PeopleCountingViewController"; }

    PeopleCountingHost& host() const { return *host_; }

    int level = 0;  // statusLevel
    int year = 0, month = 0, day = 0;
    int todayYear = 0;
    int viewState = 0;  // 0 normal, 1 back from the channel choice, 2 back from a lower level
    bool isNeedReload = false;
    std::shared_ptr<IVSDataObj> curObj;
    int parentSelectedIndex = 0;
    int pageCount = 0;

    // PeopleChartSource
    int statusLevel() const override { return level; }
    std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const override;

    // --- (screens)

private:
    std::shared_ptr<PeopleCountingHost> host_;
    // --- (screens private)
};

}  // namespace analytics
