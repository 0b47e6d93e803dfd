/*
 * Shows a device's recorded events page by page and opens playback or an options page for a chosen
 * one. A change of kind, channels or start time leads to a query that is built on the main loop,
 * run by a worker and finished on the main loop, where the rows are added and the table reloaded.
 * viewState_ records which page was opened over the list, and the next appearance reads it to
 * decide what to do. The screen can also live inside a calendar, where the appearance steps are
 * run by hand and the host supplies the navigation. initView has to run before the view loads,
 * since the toolbar is built from its mask.
 */
#include "cloud/EventListViewController.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/CivilTime.h"
#include "compat/Log.h"
#include "device/CGIInfo.h"
#include "device/CGIReplyRecords.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"

using namespace std::chrono_literals;
using namespace events;

namespace {

constexpr double kToolbarHeight = 44, kPadToolbarHeight = 40, kPadToolbarWidth = 320;
constexpr double kHeaderHeight = 28;
// The kind button of the kind shown; the others are white.
constexpr kit::Color kChosenTint{0, 0.85, 1, 1};

bool isTablet() { return kit::Screen::main().isTablet(); }

EventListShape screenShape(const kit::View* view) {
    const kit::Screen& screen = kit::Screen::main();
    EventListShape shape;
    shape.tablet = screen.isTablet();
    // The window's width is preferred because it can differ from the screen's; a view that is null
    // or not yet in a window falls back to the screen.
    shape.width = view && view->window() ? view->window()->bounds().width() : screen.bounds().width();
    shape.height = screen.bounds().height();
    shape.bottomInset = screen.safeAreaInsets().bottom;
    shape.statusBarHeight = screen.statusBarHeight();
    // A phone 390 wide gives 70 and one 320 wide gives 0. Tablets get 0, so the size rules for
    // wide phones don't apply to them.
    shape.plusWidthIncrease = shape.tablet ? 0 : std::max(0.0, shape.width - 320);
    return shape;
}

// Seconds since 1970 of a calendar time read in the local zone.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    return int64_t(compat::composeTime(year, month, day, hour, minute, second, false));
}

int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
}

// Fills a fixed field of a request and always ends it with a NUL, cutting text that is too long.
// The size must be at least 1, as size - 1 would wrap around for 0.
void copyText(char* field, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A plain function, so that it can be passed as the function pointer rowImageName takes.
bool imageExists(const std::string& name) { return !kit::Image::named(name).isNull(); }

}  // namespace

// host_ refers to the object hostRef_ owns, so the host must not be null and hostRef_ has to be
// initialised first. The shared pointer is also what a worker copies to keep the host alive after
// the screen is gone.
EventListViewController::EventListViewController(std::shared_ptr<EventListHost> host)
    : hostRef_(std::move(host)), host_(*hostRef_), page_(std::make_unique<ZKV::_tagZKV_EventLogList>()) {
    *page_ = ZKV::_tagZKV_EventLogList{};
}

// A query still under way finishes into nothing: its completion holds the screen weakly.
EventListViewController::~EventListViewController() = default;

// Works only while a shared pointer owns the screen, so it can't be used in the constructor.
// Delayed work takes this instead of a raw pointer and does nothing once the screen is gone.
std::weak_ptr<EventListViewController> EventListViewController::weakSelf() {
    return std::static_pointer_cast<EventListViewController>(shared_from_this());
}

// Asks the host anew on each call, so the answer can change between calls and may be null; callers
// test it.
std::shared_ptr<AddrItem> EventListViewController::device() const { return hostRef_->curProcessItem(); }

// True only after initView has filled the map with at least one kind. A device that supports AI
// but lists no kinds is treated like the others for row heights, headers and images.
bool EventListViewController::aiKinds() const {
    const auto item = device();
    return item && item->supportAIFunc == 1 && !dicEventType_.empty();
}

std::vector<std::string> EventListViewController::eventTypeArr() const {
    const auto item = device();
    return item ? item->eventTypeArr() : std::vector<std::string>{};
}

void EventListViewController::initView(int mask) {
    eventMask = mask;
    const auto item = device();
    channelArray = allChannels(item ? int(item->videoSupportCH) : 0);
    dicEventType_.clear();
    // Every kind starts as chosen, so the first query of a device with AI kinds asks for "All".
    if (item && item->supportAIFunc == 1)
        for (const std::string& kind : item->eventTypeArr()) dicEventType_[kind] = "1";
    eventType = eventTypeForMask(mask);
    viewState_ = kStateList;
    queryAction = 0;
    *page_ = ZKV::_tagZKV_EventLogList{};
    iTableSelected = -1;
    // calendarMode_ is cleared here too, so whoever embeds the list in a calendar has to set it
    // after this call and before the view loads. Clearing isInitView_ lets the one-time layout run
    // again.
    isReloadWithTime = isInitView_ = calendarMode_ = isActive_ = false;
}

// --- Set-up.

void EventListViewController::loadView() {
    kit::ViewController::loadView();
    const kit::Rect b = kit::ViewController::view()->bounds();
    // The table leaves the lowest 44 points to the toolbar: in a view 800 high it ends at 756,
    // where the toolbar begins. buildToolbar gives that strip back when there are no buttons.
    table_ = kit::make<kit::TableView>(kit::Rect{0, 0, b.width(), b.height() - kToolbarHeight}, kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    kit::ViewController::view()->addSubview(table_);
    auto self = std::static_pointer_cast<EventListViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    toolbar_ = kit::make<kit::Toolbar>(kit::Rect{0, b.height() - kToolbarHeight, b.width(), kToolbarHeight});
    // The flexible top margin keeps the toolbar at the bottom edge when the view's height changes.
    toolbar_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    toolbar_->setBarTintColor(kit::Color::black());
    kit::ViewController::view()->addSubview(toolbar_);
}

void EventListViewController::viewDidLoad() {
    // Fixed once per load. The same number is sent as the page size, divides the table height into
    // rows on AI devices and decides whether a reply was a full page, so the three uses must stay
    // in step.
    pageCount = events::pageCount(screenShape(kit::ViewController::view().get()));

    auto button = [this](const char* image, void (EventListViewController::*action)()) {
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, 44, 44});
        // White on the coloured bar, as its other items.
        b->setImage(kit::Image::named(image).tinted(kit::Color::white()));
        // The handler captures a bare this, not a shared pointer: the screen holds these buttons,
        // and a strong reference back would keep both alive for good.
        b->addAction(kit::TouchUpInside, [this, action](kit::Control&) { (this->*action)(); });
        return b;
    };
    playSearchButton_ = button("addr_play", &EventListViewController::dlSearchAction);
    optionButton_ = button("event_option", &EventListViewController::optionAction);
    channelButton_ = button("event_channel", &EventListViewController::chChooseAction);
    hdButton_ = button("addr_play", &EventListViewController::hdAction);
    hdButton_->setHidden(true);
    // Comes after the four buttons are made, because the method leaves out buttons that are still
    // null.
    updateNavRightButtons(0);

    buildToolbar();

    bottom_ = kit::make<kit::LoadMoreControl>();
    // Stays hidden until a full page has arrived, as only then may there be older events to pull.
    bottom_->setHidden(true);
    bottom_->onTriggered = [this](kit::LoadMoreControl&) { bottomPullToRefreshTriggered(); };

    table_->setEditing(false);
    isNATTDropped = isDownLoadShowCH = isPlayback_ = isAppInBk = bShowTableHeader = false;

    // Inside the calendar the list's view is laid over the calendar's; nothing tells it that it
    // appears, so it does so itself.
    if (calendarMode_) {
        kit::RunLoop::main().post([weak = weakSelf()] {
            auto self = weak.lock();
            // isActive_ is set by viewWillAppearManual, so the list does not appear twice if that
            // has already been called before this post runs.
            if (!self || self->isActive_) return;
            self->viewWillAppearManual();
            self->viewDidAppearManual();
        });
    }
}

void EventListViewController::buildToolbar() {
    kindButtons_.clear();
    const std::vector<KindButton> kinds = kindButtons(eventMask);
    if (kinds.empty()) {
        toolbar_->setHidden(true);
        kit::Rect f = table_->frame();
        // Lets the table grow over the hidden toolbar's strip. The early return also keeps the
        // division below from running with no kinds.
        table_->setFrame({f.x(), f.y(), f.width(), f.height() + kToolbarHeight});
        return;
    }
    const double width = isTablet() ? kPadToolbarWidth : kit::ViewController::view()->bounds().width();
    // Three kinds on a phone 390 wide get 130 points each; on a tablet they share 320.
    const double each = width / double(kinds.size());
    kit::BarItems items;
    int tag = kKindButtonTag;
    for (const KindButton& kind : kinds) {
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, each, 44});
        b->setTag(tag++);
        // Template rendering makes the image take the tint colour, which is how updateToolbarItems
        // marks the chosen kind.
        b->setImage(kit::Image::named(kind.image).withRenderingMode(kit::Image::RenderingMode::Template));
        // Copied out because the handler outlives the local list of kinds that the loop refers to.
        const int type = kind.eventType;
        b->addAction(kit::TouchUpInside, [this, type](kit::Control&) { kindAction(type); });
        kindButtons_.push_back(b);
        auto item = kit::BarButtonItem::withCustomView(b);
        item->width = each;
        items.push_back(item);
    }
    if (isTablet()) toolbar_->setFrame({toolbar_->frame().x(), toolbar_->frame().y(), kPadToolbarWidth, kPadToolbarHeight});
    toolbar_->setItems(items);
    updateToolbarItems();
}

void EventListViewController::updateToolbarItems() {
    // Worked out again from the same mask, so index i here is the button at index i. The second
    // bound in the loop covers a call made before the toolbar is built.
    const std::vector<KindButton> kinds = kindButtons(eventMask);
    for (size_t i = 0; i < kinds.size() && i < kindButtons_.size(); ++i) {
        if (eventType == kTypeBackup) continue;
        kindButtons_[i]->setTintColor(kinds[i].eventType == eventType ? kChosenTint : kit::Color::white());
    }
}

kit::NavigationItem& EventListViewController::barItem() {
    if (calendarMode_)
        if (auto* item = host_.calendarNavigationItem()) return *item;
    // Also the way out in calendar mode when the host has no calendar item to give.
    return navigationItem();
}

// Rebuilds the items on the right of the bar. With a flag other than 0, during playback on a
// tablet, or when the calendar asks for it, the list stays empty, and setting it clears the bar.
void EventListViewController::updateNavRightButtons(int flag) {
    rightItems_.clear();
    const bool empty = (isTablet() && isPlayback_) || (calendarMode_ && host_.calendarHidesRightItems());
    if (!empty && flag == 0) {
        if (hdButton_) hdButton_->setHidden(true);
        const auto item = device();
        std::shared_ptr<kit::BarButtonItem> options;
        // With more than one channel, the option and channel buttons share one view of 88 by 44
        // points and count as a single bar item; otherwise the channel button is left out.
        if (item && item->videoSupportCH > 1 && optionButton_ && channelButton_) {
            auto rightBarView = kit::make<kit::View>(kit::Rect{0, 0, 88, 44});
            optionButton_->setFrame({0, 0, 44, 44});
            channelButton_->setFrame({44, 0, 44, 44});
            rightBarView->addSubview(optionButton_);
            rightBarView->addSubview(channelButton_);
            options = kit::BarButtonItem::withCustomView(rightBarView);
        } else if (optionButton_) {
            options = kit::BarButtonItem::withCustomView(optionButton_);
        }
        if (!calendarMode_ && playSearchButton_) {
            const kit::Size image = playSearchButton_->imageView().image().size();
            // The clamp keeps the frame from turning negative when the image is smaller than 3
            // points, as an absent one would be.
            playSearchButton_->setFrame({0, 0, std::max(0.0, image.width - 3), std::max(0.0, image.height - 3)});
            rightItems_.push_back(kit::BarButtonItem::withCustomView(playSearchButton_));
        }
        if (options) rightItems_.push_back(options);
    }
    // The bar shows its items right to left.
    std::vector<std::shared_ptr<kit::BarButtonItem>> shown(rightItems_.rbegin(), rightItems_.rend());
    barItem().setRightBarButtonItems(shown);
}

void EventListViewController::setRightItemEnabled(bool on) {
    // Reaches the items of the latest updateNavRightButtons only, in the order they were stored
    // and not the order shown.
    for (const auto& item : rightItems_) item->setEnabled(on);
}

// --- Appearance.

void EventListViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Inside the calendar the manual steps are started by the post in viewDidLoad or by the
    // calendar, so running them here as well would repeat them.
    if (!calendarMode_) viewWillAppearManual();
}

void EventListViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    if (!calendarMode_) viewDidAppearManual();
}

void EventListViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (!calendarMode_) viewWillDisappearManual();
}

void EventListViewController::viewDidLayoutSubviews() {
    // The control sits below the last row, so it has to be moved whenever layout may have changed
    // the content. Before it is attached there is nothing to place.
    if (bottom_ && bottomAttached_) bottom_->placeUnderContent();
}

// Runs the follow-up of whatever page was opened over the list, chosen by viewState_. Apart from
// the branches that return early, it ends in commonAppearEnd, which resets the state and may start
// a query.
void EventListViewController::viewWillAppearManual() {
    isActive_ = true;
    if (calendarMode_) {
        host_.calendarVisibleAgain();
    } else if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
    }
    viewDidAction_ = 0;
    switch (viewState_) {
    case kStateChannels:
        // Set by channelUpdated when the channels really changed. It is cleared before the delayed
        // query so that commonAppearEnd does not start a second one.
        if (isNeedReload) {
            isNeedReload = false;
            kit::RunLoop::main().postDelayed(500ms, [weak = weakSelf()] {
                if (auto self = weak.lock()) self->refresh2();
            });
        }
        break;
    case kStateTimePage:
        // optionAction clears isSearchAction_ before it opens the time page, so coming back
        // without a search leaves the rows alone.
        if (!host_.returningToRoot() && isSearchAction_) {
            // Makes first-page queries begin at startTime_. It is not cleared after the query, so
            // a later change of kind keeps the chosen time.
            isReloadWithTime = true;
            refresh(true);
        }
        break;
    case kStateEventOptions:
    case kStateSearchPlay: {
        // Takes the page out of searchView, so its choice is handled once and the second pass
        // below finds nothing left.
        const auto page = std::exchange(searchView, nullptr);
        if (page && host_.playOptionChoice(*page)) {
            // The playback starts once the screen has appeared.
            viewDidAction_ = kActionDidAppear;
            return;
        }
        // With no choice to play, the state goes back to the list before the method calls itself.
        // The second pass then takes the default branch, which ends the recursion after one step
        // and reloads the first page.
        viewState_ = kStateList;
        viewWillAppearManual();
        return;
    }
    case kStatePlayback: returnFromPlayback(); break;
    case kStateResolution: saveResolutionChanged(); break;
    default:
        if (!calendarMode_) setTitle(kit::localized(titleKey(eventType)));
        if (table_)
            if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRow(*selected, false);
        // Makes commonAppearEnd load the first page, so a plain appearance of the list starts
        // fresh.
        isNeedReload = true;
        iTableSelected = -1;
        updateToolbarItems();
        break;
    }
    commonAppearEnd();
}

void EventListViewController::commonAppearEnd() {
    // On a tablet the channel grid and the time page can open while the list is in another state,
    // such as playback, so the state saved on opening is restored instead of the list state.
    if (isTablet() && (viewState_ == kStateChannels || viewState_ == kStateTimePage))
        viewState_ = prevViewState;
    else
        viewState_ = kStateList;
    // The flag is cleared before the query, so one request for a reload gives one query. It is
    // kept while the app is returning to its root, when no query is started.
    if (!host_.returningToRoot() && isNeedReload) {
        isNeedReload = false;
        if (eventType != kTypeBackup) refresh(true);
    }
}

// Shared by the normal return, the tablet's disappearance and a push. The host goes first, then
// the screen's own marks of playback are dropped; callers that still need the play view must use
// it before this call.
void EventListViewController::returnFromPlayback() {
    host_.returnFromEventPlayback(calendarMode_);
    if (const auto item = device()) item->noCloseNATTofPBT = 1;
    playViewController.reset();
    isPlayback_ = false;
    if (isTablet()) {
        if (table_)
            if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRow(*selected, false);
        setRightItemEnabled(true);
    }
}

void EventListViewController::viewDidAppearManual() {
    // Layout that must happen once: the toolbar is moved relative to where it stands, so a second
    // run would shift it again.
    if (!isInitView_) {
        isInitView_ = true;
        const kit::Screen& screen = kit::Screen::main();
        const double bottomInset = screen.safeAreaInsets().bottom;
        const bool notched = !isTablet() && bottomInset > 0;
        const kit::Rect b = kit::ViewController::view()->bounds();
        if (calendarMode_) {
            // The calendar's height less its bars: a notched phone 844 high with a 47-point status
            // bar gives 844 - 47 - 44 = 753, and a plain one 667 high gives 603.
            const double height =
                notched ? screen.bounds().height() - screen.statusBarHeight() - 44 : screen.bounds().height() - 64;
            kit::ViewController::view()->setFrame({0, 0, b.width(), height});
            if (!toolbar_->isHidden()) {
                // With the height of 753 and a bottom inset of 34 the centre is 753 - 22 - 17 =
                // 714, so a toolbar 44 high starts at 692, and without AI kinds the table ends
                // there.
                const double centreY = height - (isTablet() ? 20 : 22) - (notched ? bottomInset / 2 : 0);
                const kit::Rect t = toolbar_->frame();
                toolbar_->setFrame({(b.width() - t.width()) / 2, centreY - t.height() / 2, t.width(), t.height()});
                if (!aiKinds()) table_->setFrame({0, 0, b.width(), toolbar_->frame().y()});
            }
            // Row heights on AI devices come from the table's height, so they are asked for again
            // now that the view has its final frame.
            if (aiKinds()) table_->reloadData();
        } else if (!toolbar_->isHidden()) {
            const kit::Rect t = toolbar_->frame();
            // The tablet toolbar is 40 high in a strip of 44, so 4 points bring it down to the
            // lower edge. On notched phones half the inset lifts it.
            const double shift = isTablet() ? 4 : notched ? -bottomInset / 2 : 0;
            toolbar_->setFrame({t.x(), t.y() + shift, t.width(), t.height()});
        }
        if ((eventMask & (kMaskAlarm | kMaskManual | kMaskMotion)) || aiKinds()) {
            bottom_->attachTo(*table_);
            // The other methods test this before they place, show or feed the control, so it must
            // change together with attaching and removing.
            bottomAttached_ = true;
            bottom_->placeUnderContent();
        }
    }
    // Starts the playback that viewWillAppearManual put off after an options page was closed with
    // a choice.
    if (viewDidAction_ == kActionDidAppear) doDownloadProc();
}

void EventListViewController::viewWillDisappearManual() {
    if (isTablet() && viewState_ == kStatePlayback && !host_.returningToRoot()) {
        // Set before commonAppearEnd runs below, as that checks it to decide against a new query.
        // The play view is removed before returnFromPlayback, which lets go of the pointer to it.
        host_.setReturningToRoot(true);
        if (auto play = playViewController.lock()) host_.removePlayView(play);
        returnFromPlayback();
        commonAppearEnd();
        return;
    }
    // Pages opened over the list change viewState_ before they are pushed, so another state here
    // means the list is only covered and keeps its pull control.
    if (viewState_ != kStateList || (calendarMode_ && isSkipViewWillDisappearFlag)) return;
    if (bottom_) bottom_->removeFromSuperview();
    bottomAttached_ = false;
}

// --- Kinds, paging and the query.

void EventListViewController::kindAction(int type) {
    if (table_) table_->setEditing(false);
    if (!calendarMode_) setTitle(kit::localized(titleKey(type)));
    updateNavRightButtons(0);
    // Has to be set before the two calls below: the first tints the button of this kind and the
    // second queries for it.
    eventType = type;
    updateToolbarItems();
    refresh(true);
}

// Loads the first page when asked to, otherwise the next older one. Cleared items leave the table
// showing its old rows until the reply reloads it.
void EventListViewController::refresh(bool first) {
    if (eventType == kTypeBackup) return;
    iTableSelected = -1;
    if (first) {
        queryAction = 0;
        items.clear();
        *page_ = ZKV::_tagZKV_EventLogList{};
    } else {
        queryAction = 1;
        // The cursor is saved because the reset wipes the whole page record; without it an older
        // page could not be asked for.
        const int32_t cursor = page_->eventID;
        *page_ = ZKV::_tagZKV_EventLogList{};
        page_->eventID = cursor;
        // Stops a change of kind or a tap on a row while older rows load; finishEventRequestThread
        // turns touches on again for this kind of query, on success and on failure.
        setTouchesEnabled(false);
    }
    doEventRequestThread();
}

// Does the same as refresh(true) except that the selected row is kept until the reply arrives.
void EventListViewController::refresh2() {
    if (eventType == kTypeBackup) return;
    queryAction = 0;
    items.clear();
    *page_ = ZKV::_tagZKV_EventLogList{};
    doEventRequestThread();
}

// Older (1) or newer (2) page from the last cursor, the rows shown kept.
void EventListViewController::pageAction(int direction) {
    if (eventType == kTypeBackup) return;
    // Unlike refresh(false), this leaves touches on while the query runs.
    queryAction = direction;
    const int32_t cursor = page_->eventID;
    *page_ = ZKV::_tagZKV_EventLogList{};
    page_->eventID = cursor;
    doEventRequestThread();
}

void EventListViewController::lastAction() { pageAction(1); }

void EventListViewController::nextAction() { pageAction(2); }

void EventListViewController::setTouchesEnabled(bool on) {
    if (table_) table_->setUserInteractionEnabled(on);
    if (toolbar_) toolbar_->setUserInteractionEnabled(on);
    if (calendarMode_) {
        // The bar belongs to the calendar, so only its right items are switched and the rest of it
        // keeps working.
        for (const auto& item : barItem().rightBarButtonItems()) item->setEnabled(on);
    } else if (auto* nav = navigationController()) {
        nav->navigationBar().setUserInteractionEnabled(on);
    }
}

// Builds the whole request on the main loop and hands copies to the worker, which therefore never
// reads the screen's fields. The answer comes back as a post to finishEventRequestThread.
void EventListViewController::doEventRequestThread() {
    host_.setNetworkBusy(true);
    if (queryAction == 0) {
        host_.showActivityView(0);
        if (calendarMode_)
            for (const auto& item : barItem().rightBarButtonItems()) item->setEnabled(false);
    }
    isReQuestOK = false;
    requestRunning_ = true;

    const auto item = device();
    ZKV::_tagZKV_REQ_EventLog request{};
    copyText(request.chArray, sizeof request.chArray, channelArray);
    request.directory = uint8_t(queryAction);
    // A query for older or newer rows goes by the cursor alone; the chosen start time counts only
    // for a first page.
    if (queryAction == 1 || queryAction == 2) {
        request.eventID = page_->eventID;
    } else if (isReloadWithTime && startTime_) {
        const time_t t = time_t(*startTime_);
        struct tm parts{};
        // Local time, to match startTime_, which optionAction makes from the row's local clock
        // time. The record wants full years and months from 1, while tm holds March 2024 as 124
        // and 2.
        localtime_r(&t, &parts);
        request.startTime = 1;
        request.year = uint16_t(parts.tm_year + 1900);
        request.month = uint16_t(parts.tm_mon + 1);
        request.day = uint16_t(parts.tm_mday);
        request.hour = uint16_t(parts.tm_hour);
        request.minute = uint16_t(parts.tm_min);
        request.second = uint16_t(parts.tm_sec);
    }
    const bool ai = item && item->supportAIFunc == 1;
    // An AI device without listed kinds falls back to the word of eventType, although aiFlag below
    // is still set for it.
    const std::string kinds = listType(eventType, ai && !dicEventType_.empty(), eventTypeArr(), dicEventType_);
    copyText(request.chEventList, sizeof request.chEventList, kinds);
    // Clamped because the field is one byte: a count of 260 would otherwise arrive as 4.
    request.listNum = uint8_t(std::clamp(pageCount, 0, 255));
    request.aiFlag = ai ? 1 : 0;
    // Starts as a copy of the current page, cursor included. It is shared because both the worker
    // and the later post need it, and neither may rely on the screen still existing.
    auto reply = std::make_shared<ZKV::_tagZKV_EventLogList>(*page_);

    // The worker owns the host and the device through shared pointers but holds the screen weakly,
    // so leaving the screen neither waits for the query nor breaks it.
    host_.runWorker([host = hostRef_, item, request, reply, weak = weakSelf()] {
        const int result = requestEventData(*host, item, request, *reply);
        kit::RunLoop::main().post([weak, result, reply] {
            if (auto self = weak.lock()) self->finishEventRequestThread(result, *reply);
        });
    });
}

int EventListViewController::requestEventData(EventListHost& host, const std::shared_ptr<AddrItem>& item,
                                              const ZKV::_tagZKV_REQ_EventLog& request,
                                              ZKV::_tagZKV_EventLogList& page) {
    // Any result but 1 counts as a failure, so without a device the user gets the same alert as
    // after a failed query.
    if (!item) return -1;
    // The request is const, while the call takes a pointer it may write through, so it gets a copy
    // of its own.
    ZKV::_tagZKV_REQ_EventLog in = request;
    return host.normalCGIRequest(8, 17, item, &in, &page);
}

// Runs on the main loop, where the screen's rows and views may be touched. It undoes the busy
// marks first, then takes over the rows, and last sets the pull control by how full the page was.
void EventListViewController::finishEventRequestThread(int result, const ZKV::_tagZKV_EventLogList& reply) {
    requestRunning_ = false;
    host_.removeActivityView();
    host_.setNetworkBusy(false);
    if (calendarMode_) {
        // When the calendar is being closed the reply is dropped: no rows, no alert and no change
        // to the bar.
        if (host_.calendarForceQuit()) return;
        for (const auto& item : barItem().rightBarButtonItems()) item->setEnabled(true);
    }
    if (table_)
        if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRow(*selected, false);
    iTableSelected = -1;

    isReQuestOK = result == 1;
    vm_log("EventListViewController: page %d, result %d, %d events", queryAction, result, isReQuestOK ? reply.count : 0);
    if (isReQuestOK) {
        *page_ = reply;
        // The count comes from the reply and bounds the loop over a fixed array, so it is forced
        // into the array's size before use.
        page_->count = std::clamp(page_->count, 0, ZKV::kEventLogPageSize);
        for (int i = 0; i < page_->count; ++i) {
            const ZKV::_tagZKV_EventLogEntry& e = page_->entry[i];
            EventItem row;
            // The text may fill its field without a closing NUL, so its length is limited to the
            // field.
            row.event.assign(e.chText, strnlen(e.chText, sizeof e.chText));
            row.year = e.year;
            row.month = e.month;
            row.day = e.day;
            row.hour = e.hour;
            row.minute = e.minute;
            row.second = e.second;
            row.channel = e.channel;
            // Rows are added at the end for every direction. A first page starts from an empty
            // list because refresh and refresh2 cleared it before the query.
            items.push_back(std::move(row));
        }
    } else {
        // The page is not full: the pull goes.
        page_->count = 0;
        showFailure();
    }
    bShowTableHeader = true;
    if (table_) {
        table_->reloadData();
        // Layout is forced now so that the content size already includes the new rows when the
        // control is placed under them.
        table_->layoutIfNeeded();
    }
    if (!bottom_) return;
    // A full page suggests that more rows may follow: with a page size of 14, a reply of 14 shows
    // the pull control and one of 9 hides it.
    const bool full = page_->count >= pageCount;
    if (queryAction == 1) {
        bottom_->loadingFinished();
        setTouchesEnabled(true);
    } else if (full && bottomAttached_) {
        bottom_->placeUnderContent();
    }
    if (full && bottomAttached_) {
        bottom_->setHidden(false);
    } else {
        bottom_->loadingFinished();
        bottom_->setHidden(true);
    }
}

void EventListViewController::showFailure() {
    // Closes an earlier alert first, so repeated failures never stack alerts on one another.
    closeAlertView();
    auto alert = std::make_shared<kit::AlertController>("", kit::localized("Failed to load event log(s)!"));
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                              [weak = weakSelf()](kit::AlertAction&) {
                                                  if (auto self = weak.lock()) {
                                                      self->msgAlert.reset();
                                                      self->isAlertShow = false;
                                                  }
                                              }));
    msgAlert = alert;
    isAlertShow = true;
    // Inside the calendar the list is no controller of the navigation: the calendar's shows it.
    kit::ViewController* presenter = calendarMode_ ? host_.calendarNavigation() : nullptr;
    (presenter ? *presenter : static_cast<kit::ViewController&>(*this)).present(alert, true);
}

void EventListViewController::closeAlertView() {
    if (!isAlertShow) return;
    // Dismissed only while something presents it; the fields are cleared either way.
    if (msgAlert && msgAlert->presentingViewController()) msgAlert->dismiss(false);
    msgAlert.reset();
    isAlertShow = false;
}

// --- Events and pages.

void EventListViewController::selectRow(int row) {
    iTableSelected = row;
    downloadAction();
}

// Plays the selected row at once when its channel is 1 to 64. Any other channel, such as 0, can't
// be played directly, so an options page for the time after the event is pushed instead.
void EventListViewController::downloadAction() {
    if (eventType == kTypeBackup) return;
    // The index can be stale or -1, since refresh sets it back and empties the rows.
    if (iTableSelected < 0 || size_t(iTableSelected) >= items.size()) return;
    const EventItem& row = items[size_t(iTableSelected)];
    const auto item = device();
    const int channels = item ? int(item->videoSupportCH) : 0;
    if (playableChannel(row.channel)) {
        const PlayWindow w = playWindow(row, channels);
        // The window's channel is passed on, not the row's: on a device with a single channel it
        // is 0.
        host_.setDownloadParam(w.channel, false, w.start, w.end);
        doDownloadProc();
        return;
    }
    const int64_t start = localSeconds(row.year, row.month, row.day, row.hour, row.minute, row.second);
    searchView = host_.makeOptionsPage(start, start + kOptionSeconds, false);
    // Set before the push, since both the disappearance caused by it and the later return read
    // this state.
    viewState_ = kStateEventOptions;
    pushPage(searchView, true);
}

// Reached from a tap on a row and from viewDidAppearManual after an options page. Inside the
// calendar a playback view that is still open is closed before the new one starts.
void EventListViewController::doDownloadProc() {
    if (calendarMode_) host_.closeCGIPlaybackView();
    const auto item = device();
    isDownLoadShowCH = eventType == kTypeManual && item && item->isDVRServer == 1 && item->videoSupportCH > 1;
    host_.downloadPlayAction();
}

kit::NavigationController* EventListViewController::pageNavigation() {
    if (calendarMode_)
        if (auto* nav = host_.calendarNavigation()) return nav;
    return navigationController();
}

void EventListViewController::pushPage(const std::shared_ptr<kit::ViewController>& page, bool calendarDisappears) {
    if (!page) return;
    // Told to the calendar before the push, so that the flag is already in place when the
    // calendar's view disappears.
    if (calendarMode_ && calendarDisappears) host_.updateCalendarViewDisappearFlag(true);
    if (auto* nav = pageNavigation()) nav->pushViewController(page, true);
}

void EventListViewController::chChooseAction() {
    if (eventType == kTypeBackup) return;
    const int before = viewState_;
    // Kept so that commonAppearEnd can go back to it on a tablet.
    if (isTablet()) prevViewState = viewState_;
    viewState_ = kStateChannels;
    // The grid answers with channelUpdated; while it is not there, the list stays as it was.
    if (!host_.openChannelGrid(channelArray)) viewState_ = before;
}

void EventListViewController::channelUpdated(const std::optional<std::string>& channels) {
    if (!channels) {
        // No value empties the channel list without asking for a reload; an unchanged list, tested
        // below, leaves everything as it is.
        channelArray.clear();
        return;
    }
    if (*channels == channelArray) return;
    channelArray = *channels;
    // Only noted here; the query starts half a second after the list appears again.
    isNeedReload = true;
}

void EventListViewController::optionAction() {
    if (eventType == kTypeBackup) return;
    // Makes a return without a search do nothing.
    isSearchAction_ = false;
    if (isTablet()) prevViewState = viewState_;
    viewState_ = kStateTimePage;
    const auto item = device();
    dlRes = item ? int(item->dlResolution) : 0;
    int second = 0;
    // Filled only the first time, so reopening the page shows the time chosen before. It is taken
    // from the first row, or from the clock when there are no rows.
    if (!startTime_) {
        if (!items.empty()) {
            const EventItem& first = items.front();
            // Seconds are left out of the start time and handed over apart: a row at 09:05:42
            // gives 09:05:00 and 42. A start time kept from before is passed with 0.
            startTime_ = localSeconds(first.year, first.month, first.day, first.hour, first.minute, 0);
            second = first.second;
        } else {
            startTime_ = wallSeconds();
        }
    }
    pushPage(host_.makeTimePage(*this, second), false);
}

void EventListViewController::dlSearchAction() {
    // Offers the last 180 seconds up to now, as no row is chosen to give a time.
    const int64_t start = wallSeconds() - kOptionSeconds;
    searchView = host_.makeOptionsPage(start, start + kOptionSeconds, true);
    viewState_ = kStateSearchPlay;
    if (searchView)
        if (auto* nav = navigationController()) nav->pushViewController(searchView, true);
}

void EventListViewController::hdAction() {
    viewState_ = kStateResolution;
    const auto item = device();
    // Remembered so that saveResolutionChanged can tell on return whether the choice differs.
    dlRes = item ? int(item->dlResolution) : 0;
    pushPage(host_.makeResolutionList(), false);
}

void EventListViewController::saveResolutionChanged() {
    const auto item = device();
    // Saves nothing when the resolution is the one the page was opened with.
    if (!item || int(item->dlResolution) == dlRes) return;
    host_.saveResolution(*item);
    dlRes = item->dlResolution;
}

void EventListViewController::editButtonAction() {
    if (!table_) return;
    table_->setEditing(!table_->isEditing());
    table_->reloadData();
}

void EventListViewController::closeSelf() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void EventListViewController::dismissAction() {
    if (presentedViewController()) dismiss(true);
}

void EventListViewController::closeAction() {
    if (!isTablet()) return;
    bClose = true;
    // The tablet view is only made transparent here; it is not popped or released.
    kit::ViewController::view()->setAlpha(0);
    if (auto* nav = navigationController()) nav->view()->setAlpha(0);
}

// --- Push and tunnel drop.

bool EventListViewController::canHandlePushNotification() {
    // An alert left open would stay over the screens that the push is about to change.
    closeAlertView();
    return true;
}

void EventListViewController::handlePushNotification() {
    // Set first, because the steps below run commonAppearEnd or make the list appear again, and
    // neither may start a query on the way out.
    host_.setReturningToRoot(true);
    const bool playing = viewState_ == kStatePlayback ||
                         (viewState_ == kStateSearchPlay && searchView && host_.optionsPagePlaying(*searchView));
    if (playing || (isTablet() && isPlayback_)) {
        if (isTablet()) {
            if (viewState_ == kStateSearchPlay && searchView) {
                host_.leaveOptionsPagePlayback(*searchView);
                if (auto* nav = navigationController()) nav->popToViewController(this, false);
            }
            // An options page's playback is turned into the list's own playback state, so that the
            // shared return steps and the reset to the list state apply to it as well.
            viewState_ = kStatePlayback;
            if (auto play = playViewController.lock()) host_.removePlayView(play);
            returnFromPlayback();
            commonAppearEnd();
            host_.showAddressBook();
        } else if (calendarMode_) {
            host_.calendarVisibleAgain();
            if (auto* nav = host_.calendarNavigation()) nav->popViewController(false);
        } else if (auto* nav = navigationController()) {
            // On a phone, popping back to the list makes it appear again, and that runs the return
            // steps for the state it is in.
            nav->popToViewController(this, false);
        }
        host_.setEventListViewState(calendarMode_);
    }
    host_.popToAddressBook();
}

// --- Rows.

int EventListViewController::numberOfRows(kit::TableView&, int) {
    return eventType == kTypeBackup ? 0 : int(items.size());
}

double EventListViewController::tableHeight() const { return table_ ? table_->bounds().height() : 0; }

double EventListViewController::heightForRow(kit::TableView&, kit::IndexPath) {
    // Before the view is loaded the null view makes screenShape use the screen's width.
    return rowHeight(screenShape(isViewLoaded() ? kit::ViewController::view().get() : nullptr), aiKinds(),
                     tableHeight(), pageCount);
}

double EventListViewController::heightForHeader(kit::TableView&, int) {
    // Must agree with the test in viewForHeader: a height without a view would leave a blank
    // strip.
    return calendarMode_ && !aiKinds() ? kHeaderHeight : 0;
}

std::shared_ptr<kit::View> EventListViewController::viewForHeader(kit::TableView& table, int) {
    if (!calendarMode_ || aiKinds()) return nullptr;
    auto header = kit::make<kit::View>(kit::Rect{0, 0, table.bounds().width(), kHeaderHeight});
    header->setBackgroundColor(kit::Color::gray(225.0 / 255));
    // Until the first reply arrives the header is an empty grey bar.
    if (bShowTableHeader) {
        auto label = kit::make<kit::Label>(kit::Rect{0, 1, table.bounds().width(), 26},
                                           kit::localized(headerKey(eventType)));
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setFont(kit::Font::system(15));
        label->setTextColor(kit::Color::darkGray());
        header->addSubview(label);
    }
    return header;
}

std::shared_ptr<kit::TableViewCell> EventListViewController::cellForRow(kit::TableView& table, kit::IndexPath index) {
    const EventListShape shape = screenShape(isViewLoaded() ? kit::ViewController::view().get() : nullptr);
    const bool ai = aiKinds();
    auto cell = table.dequeueReusableCell("EventlogCellIdentifier");
    // Labels are made once per cell and found again by tag when the cell is reused, so only texts
    // and the image change from row to row.
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "EventlogCellIdentifier");
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::Gray;
        const kit::Font font = kit::Font::named("Helvetica", kit::Screen::main().scale() > 2 ? 18 : 16);
        double x = shape.plusWidthIncrease >= 1 ? 45 : 20;
        if (ai) x += 30 + (shape.width > 400 ? 20 : shape.width < 350 ? -10 : 0);
        if (shape.tablet) x += 30;
        const double y = !shape.tablet && shape.height > 480 ? 12 : 7;
        double margin = 10;
        if (shape.tablet) margin = ai ? 50 : 30;
        else if (ai && shape.width > 400) margin = 30;
        // On a phone 390 wide without AI kinds the time starts at 45 and the channel at 280 + 10 =
        // 290, which leaves 290 - 45 - 8 = 237 points for the time. At 320 with AI kinds these are
        // 40, 220 and 172.
        const double chX = (shape.plusWidthIncrease >= 1 ? 280 : 210) + margin;
        const struct {
            int tag;
            kit::Rect frame;
        // The time takes the room up to the channel: our Helvetica is wider than 170 points at 18.
        } labels[] = {{kTimeTag, {x, y, std::max(170.0, chX - x - 8), 21}},
                      {kChannelTag, {chX, y, 80, 21}},
                      {kThirdTag, {chX + 80, y, 80, 21}}};
        for (const auto& l : labels) {
            auto label = kit::make<kit::Label>(l.frame, "");
            label->setTag(l.tag);
            label->setFont(font);
            label->setTextColor(kit::Color::gray(0.2));
            label->setTextAlignment(kit::TextAlignment::Left);
            label->setHidden(l.tag == kThirdTag);
            cell->contentView().addSubview(label);
        }
    }
    // The table can ask for a row it still counts after refresh has emptied the items, so a cell
    // is returned without reading them.
    if (index.row < 0 || size_t(index.row) >= items.size()) return cell;
    const EventItem& row = items[size_t(index.row)];
    const auto item = device();
    auto& content = cell->contentView();
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kTimeTag))) l->setText(rowTimeText(row));
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kChannelTag)))
        l->setText(rowChannelText(row, item ? int(item->videoSupportCH) : 0));
    if (ai) cell->imageView().setImage(kit::Image::named(rowImageName(row.event, eventTypeArr(), imageExists)));
    return cell;
}

void EventListViewController::didSelectRow(kit::TableView&, kit::IndexPath index) { selectRow(index.row); }

kit::TableViewCell::EditingStyle EventListViewController::editingStyleForRow(kit::TableView& table, kit::IndexPath) {
    // Rows show the delete control only while the table is in edit mode.
    return table.isEditing() ? kit::TableViewCell::EditingStyle::Delete : kit::TableViewCell::EditingStyle::None;
}

void EventListViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    if (bottom_ && bottomAttached_) bottom_->scrollViewDidScroll(scrollView);
}

void EventListViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point, kit::Point* target) {
    // The target is passed on as a pointer, through which the point where the scrolling comes to
    // rest can be changed.
    if (bottom_ && bottomAttached_) bottom_->scrollViewWillEndDragging(scrollView, target);
}
