// People counting from the home screen: the device's counting capability on a worker, then the
// year and month screens, over the live view that asked or over the home screen itself; and the
// counting screens' host.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/AddrItem.h"
#include "app/AddressBookStore.h"
#include "app/AppCloudInfo.h"
#include "app/DeviceSession.h"
#include "app/ErrorTexts.h"
#include "app/LiveInfo.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"
#include "kit/NavigationController.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/PeopleCountingViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeScreenHost.h"
#include "ui/home/HomeStateModel.h"
#include "ui/settings/PreviewViewController.h"

namespace {

constexpr int kCategoryNetworkBk = 8, kEventTypes = 16;
constexpr int kCategoryCapability = 10, kChannelCapability = 45;
constexpr int kPreviewCountedChannel = 7;

// What the query reads of the live view, taken on the main thread before the worker starts.
struct CountingLiveFacts {
    bool present = false;
    uint8_t sourceType[64] = {};  // 0 analogue, 1 IP
};

// The counting capability query itself (category 8, action 16).
int eventTypeQuery(DeviceSession& session, const std::shared_ptr<AddrItem>& item) {
    // The raw result and the number of event types are reduced by countingCapabilityResult, so
    // callers see only 1, -8, -20 or -26.
    ZKV::_tagZKV_EventTypeList types{};
    const int result = session.normalCGIRequest(kCategoryNetworkBk, kEventTypes, item, nullptr, &types);
    return AddressbookViewController::countingCapabilityResult(result, types.count);
}

// countingCGIRequestThread's body: which road leads to the capability query, and its answer.
int countingQuery(DeviceSession& session, const std::shared_ptr<AddrItem>& item, const CountingLiveFacts& live) {
    // Capped at 64 because the channel number indexes sourceType, which has 64 places.
    const int channels = std::min<int>(item->videoSupportCH, 64);
    // A device that reports ivsSupport needs no channel search; with no channels at all it is
    // answered -20 without a request.
    if (item->ivsSupport) return channels == 0 ? -20 : eventTypeQuery(session, item);
    const bool hybrid = item->bHybridDVR == 1;
    // One analogue channel is enough to go straight to the capability query. The road below is for
    // recorders where the live view shows none, or where no live view is open.
    if (hybrid && live.present)
        for (int i = 0; i < channels; ++i)
            if (live.sourceType[i] == 0) return eventTypeQuery(session, item);
    // Other devices that are not hybrid are turned away without a request, except those with
    // webServerID 98.
    if (!hybrid && item->webServerID != 98) return -8;
    // A hybrid recorder asks for its IP channels only (all of them when no live view knows).
    std::string list;
    for (int i = 0; i < channels; ++i) {
        if (hybrid && live.present && live.sourceType[i] != 1) continue;
        // The request counts channels from 1 while the loop counts from 0. Three channels that all
        // qualify give "1,2,3".
        list += list.empty() ? std::to_string(i + 1) : "," + std::to_string(i + 1);
    }
    if (channels == 0 || list.empty()) return -8;
    auto cap = std::make_unique<ZKV::_tagZKV_Capability>();
    std::memset(cap.get(), 0, sizeof *cap);
    const int result = session.normalCGIRequest(kCategoryCapability, kChannelCapability, item, list.data(), cap.get());
    bool counting = false;
    if (result == 1)
        for (const auto& ch : cap->ch) counting = counting || ch.bIVS == 1;
    // Runs after success and failure alike, and must stay behind the loop that reads cap->ch.
    ZKV::freeCapabilityRecord(cap.get());
    // A capable channel only opens the way; the event type query still gives the final answer.
    return result == 1 && counting ? eventTypeQuery(session, item) : -8;
}

bool containsNoCase(const std::string& text, const std::string& word) {
    auto lower = [](std::string s) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // plain char can give for bytes above 127.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    // An empty word matches nothing here, although find would report it at position 0.
    return !word.empty() && lower(text).find(lower(word)) != std::string::npos;
}

// The counting screens' host: requests through the home screen's session, the counted entry
// held for as long as the screens live, the way back to whichever screen opened them.
class HomeCountingHost final : public HomeScreenHost<analytics::PeopleCountingHost> {
public:
    // Month names, sizes and chart layout are copied from the delegate at construction, so their
    // getters answer without asking whether the home screen is still there. Calls that do touch
    // the home screen test live() first.
    HomeCountingHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                     std::weak_ptr<std::atomic<bool>> alive, std::weak_ptr<VideoViewController> parent,
                     std::shared_ptr<AddrItem> entry, bool pad)
        : HomeScreenHost(home, std::move(alive), pad),
          delegate_(delegate),
          parent_(std::move(parent)),
          entry_(std::move(entry)),
          months_(delegate.arrMonth),
          monthsShort_(delegate.arrMonthShort),
          plusWidthIncrease_(delegate.plusWidthIncrease),
          iPhone6Style_(delegate.isIPhone6Style),
          chartLayout_(analytics::PeopleChartLayout::of(delegate)) {}

    std::shared_ptr<AddrItem> curProcessItem() const override { return entry_; }
    void setBReturnRoot(bool on) override {
        if (live()) home_.bReturnRoot = on;
    }
    bool bReturnRoot() const override { return live() && home_.bReturnRoot; }
    // Opened from the home screen there is no live view that could have closed, so the answer is
    // true. Otherwise a live view that has been released counts as closed.
    bool liveViewMarksOpen() const override {
        if (!fromLiveView_) return true;
        auto parent = parent_.lock();
        return parent && parent->bOpenIVS();
    }
    std::string monthName(int month) const override { return pick(months_, month, false); }
    std::string monthShortName(int month) const override { return pick(monthsShort_, month, true); }
    int plusWidthIncrease() const override { return plusWidthIncrease_; }
    bool isIPhone6Style() const override { return iPhone6Style_; }
    analytics::PeopleChartLayout chartLayout() const override { return chartLayout_; }
    void setStaticTopView(const std::shared_ptr<kit::ViewController>& screen) override {
        if (live()) delegate_.staticTopView = screen;
    }

    std::shared_ptr<kit::ViewController> makeChannelGrid(
        const std::shared_ptr<analytics::PeopleCountingViewController>& screen) override {
        if (!live() || !entry_) return nullptr;
        auto grid = std::make_shared<PreviewViewController>(home_.previewHost());
        grid->mode = kPreviewCountedChannel;
        grid->shotCHArr = {int(entry_->ivsCH.load())};
        grid->multiCHCount = entry_->videoSupportCH;
        grid->curItem = entry_;
        grid->ivsParentView = screen;
        return grid;
    }

    // Back to the screen below the year screen: the live view, or the home screen's list.
    void countingClosed(kit::ViewController& screen) override {
        auto* nav = screen.navigationController();
        if (!nav) {
            countingDismissed();
            return;
        }
        const auto stack = nav->viewControllers();
        // Finds the lowest counting screen on the stack, which is the year screen because it is
        // pushed before the month screen. For list, year, month the pop goes to the list; if the
        // year screen is at the bottom there is nothing to pop to.
        auto year = std::find_if(stack.begin(), stack.end(), [](const std::shared_ptr<kit::ViewController>& vc) {
            return dynamic_cast<analytics::PeopleCountingViewController*>(vc.get()) != nullptr;
        });
        if (year != stack.end() && year != stack.begin()) nav->popToViewController(std::prev(year)->get(), true);
        countingDismissed();
    }

    void countingDismissed() override {
        // The exchange lets the rest run once, however often the screens report their end, so the
        // live view or the home state is not reset twice.
        if (dismissed_.exchange(true)) return;
        // The reference is dropped only while it still points to a counting screen; another screen
        // that has taken the place stays.
        if (auto top = delegate_.staticTopView.lock();
            top && dynamic_cast<analytics::PeopleCountingViewController*>(top.get()))
            delegate_.staticTopView.reset();
        // When a live view opened the screens, closing them is its affair, and the home screen's
        // entry and view state are left untouched.
        if (fromLiveView_) {
            if (auto parent = parent_.lock()) parent->handleIVSClose();
            return;
        }
        if (!live()) return;
        home_.curProcessItem.reset();
        home_.setIViewState(home::kStateList);
    }

    bool fromLiveView_ = false;

private:
    std::string pick(const std::vector<std::string>& names, int month, bool shortName) const {
        // Months count from 1, so 3 reads names[2]. A month outside the delegate's list falls back
        // to the base class's names.
        if (month >= 1 && month <= int(names.size())) return names[size_t(month - 1)];
        return shortName ? PeopleCountingHost::monthShortName(month) : PeopleCountingHost::monthName(month);
    }

    VistamoorAppDelegate& delegate_;
    std::weak_ptr<VideoViewController> parent_;
    std::shared_ptr<AddrItem> entry_;
    const std::vector<std::string> months_, monthsShort_;
    const int plusWidthIncrease_;
    const bool iPhone6Style_;
    const analytics::PeopleChartLayout chartLayout_;
    std::atomic<bool> dismissed_{false};
};

}  // namespace

// Turns a reply into the answer the screens use: -26 passes through, -6 becomes -20, and other
// failures become -8. A successful reply without event types is -8 too, so result 1 with typeCount
// 0 does not open the screens.
int AddressbookViewController::countingCapabilityResult(int result, int32_t typeCount) {
    if (result == -26) return -26;
    if (result == -6) return -20;
    if (result != 1 || typeCount < 1) return -8;
    return 1;
}

void AddressbookViewController::countingCGIRequestThread(const std::shared_ptr<AddrItem>& item,
                                                         std::weak_ptr<VideoViewController> parent,
                                                         CountingOpened done) {
    if (!item) return;
    CountingLiveFacts facts;
    if (auto video = parent.lock()) {
        // The live view's record of the entry: its tablet slot, or the phone's only one.
        const int slot = isPad() ? std::clamp(int(item->loginCH) - 1, 0, app::kLiveInfoRecords - 1) : 0;
        auto info = video->pCurrentLiveInfo();
        facts.present = true;
        for (int i = 0; i < 64; ++i) facts.sourceType[i] = info->ch[slot].capability.ch[i].sourceType;
    }
    auto weak = std::weak_ptr<AddressbookViewController>(
        std::static_pointer_cast<AddressbookViewController>(shared_from_this()));
    // The facts go to the worker as a copy, so it does not read the live view while the main
    // thread may be changing it.
    session_->startTask([this, weak, item, facts, parent, done = std::move(done)]() mutable {
        const int result = countingQuery(*session_, item, facts);
        onMain([weak, item, result, parent = std::move(parent), done = std::move(done)] {
            if (auto home = weak.lock()) home->finishCountingCGIRequestThread(item, result, parent, done);
        });
    });
}

void AddressbookViewController::finishCountingCGIRequestThread(const std::shared_ptr<AddrItem>& item, int result,
                                                               std::weak_ptr<VideoViewController> parent,
                                                               const CountingOpened& done) {
    // Takes back the busy flag and the activity display set by prepareEntryQuery, before the
    // result is looked at, so that a failure does not leave them on.
    delegate_.isNetworkBusy = false;
    removeActivityView();
    if (result != 1) {
        const std::string error = app::errTOString(result, item.get());
        // A caller that passed done receives the error and shows it itself. Without one, the home
        // screen returns to its list and shows the alert.
        if (done) {
            done(nullptr, nullptr, error);
        } else {
            setIViewState(home::kStateList);
            showSimpleAlert("", error);
        }
        return;
    }
    store_->eventTypeArray = std::vector<std::string>{"INFLOW", "OUTFLOW"};
    // Bit 2 says that the entry has a saved event choice. A static type holding only "outflow"
    // matches index 1 and gives mask 2; with both names the mask is 3. If neither name is found
    // the bit is cleared and the present check mask stays.
    if (item->isInitEvent & 2) {
        const std::string chosen = item->staticType();
        uint32_t mask = 0;
        for (size_t i = 0; i < store_->eventTypeArray->size(); ++i)
            if (containsNoCase(chosen, (*store_->eventTypeArray)[i])) mask |= 1u << (i % 32);
        if (mask) store_->eventTypeCheckMask = mask;
        else item->isInitEvent = uint8_t(item->isInitEvent & ~2u);
    }
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // tm_year counts from 1900 and tm_mon from 0, so March arrives as 2 and becomes month 3. The
    // month screen's parentSelectedIndex goes back to counting from 0.
    const int year = today.tm_year + 1900, month = today.tm_mon + 1, day = today.tm_mday;
    bReturnRoot = false;
    curProcessItem = item;
    auto host = std::make_shared<HomeCountingHost>(*this, delegate_, alive_, parent, item, isPad());
    // Set before the screens are made, so that they find the right way back from their first call
    // on. Both screens share this one host, and with it the entry and the dismissed mark.
    host->fromLiveView_ = bool(done);
    auto yearScreen =
        kit::make<analytics::PeopleCountingViewController>(host, analytics::kIVSLevelYear, year, month, day);
    yearScreen->parentSelectedIndex = 9;
    auto monthScreen =
        kit::make<analytics::PeopleCountingViewController>(host, analytics::kIVSLevelMonth, year, month, day);
    monthScreen->parentSelectedIndex = month - 1;
    if (done) {
        // The live view that asked gets both screens and presents them itself; the home screen's
        // navigation is not used.
        done(yearScreen, monthScreen, {});
        return;
    }
    auto* nav = navigationController();
    if (!nav) return;
    // The year screen goes in without animation, so the user sees a single transition to the month
    // screen while going back still leads to the year. countingClosed depends on this order.
    nav->pushViewController(yearScreen, false);
    nav->pushViewController(monthScreen, true);
}

// The start shared by the queries the password prompt resumes (counting, event list).
void AddressbookViewController::prepareEntryQuery(const std::shared_ptr<AddrItem>& item) {
    // Sets the activity display and busy flag that the query's finishing step must clear.
    // curProcessItem stays empty until a successful answer sets it, and the session gets the
    // entry's UUID before a request is made.
    showActivityView(0);
    delegate_.isNetworkBusy = true;
    curProcessItem.reset();
    if (delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    session_->setCurrentNATTID(item->uuid());
    item->bLoginUpdateDB = 0;
}
