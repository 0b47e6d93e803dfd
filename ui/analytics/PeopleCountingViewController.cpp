// The counting screen's life cycle, table, period steps, channel choice, fetch and closing.
#include "ui/analytics/PeopleCountingViewController.h"

#include <ctime>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/TableView.h"
#include "kit/Window.h"

namespace analytics {

namespace {

constexpr int kTagLast = 100, kTagNext = 101, kTagChannel = 102;
// These repeat the values of the button tags, which does no harm because they are looked up inside
// a cell's content view, not in the toolbar.
constexpr int kTagPeriod = 100, kTagIn = 101, kTagOut = 102;
constexpr double kToolbarHeight = 44, kPadButtonWidth = 138;

const char* const kMonths[] = {"January", "February", "March", "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsShort[] = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "Jun.",
                                    "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."};

std::string monthText(const char* const* names, int month) {
    // The range check guards the array index; month 0 or 13 gives an empty text.
    return month >= 1 && month <= 12 ? kit::localized(names[month - 1]) : std::string();
}

// Today's local date: year, month, day.
std::tm localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // Fills the local record rather than the C library's shared one. tm_year counts from 1900 and
    // tm_mon from 0, so callers have to add 1900 and 1.
    localtime_r(&now, &t);
    return t;
}

}  // namespace

std::string PeopleCountingHost::monthName(int month) const { return monthText(kMonths, month); }
std::string PeopleCountingHost::monthShortName(int month) const { return monthText(kMonthsShort, month); }

PeopleCountingViewController::PeopleCountingViewController(std::shared_ptr<PeopleCountingHost> host, int level,
                                                           int year, int month, int day)
    : level(level), year(year), month(month), day(day), host_(std::move(host)) {
    if (level == kIVSLevelYear) {
        // Stays at the opening year while year itself steps, and so anchors the ten-year range:
        // opened with 2024, the screen runs from 2015 to 2024.
        todayYear = year;
        setTitle(std::to_string(year));
    }
}

// A fetch still running finds the screen gone; the year screen takes the shared cache with it.
PeopleCountingViewController::~PeopleCountingViewController() {
    *alive_ = false;
    // Month and day screens leave the cache alone, so going back up a level still finds what was
    // fetched.
    if (level == kIVSLevelYear) IVSCache::freeCache();
}

std::shared_ptr<IVSDataObj> PeopleCountingViewController::cachedDataFor(int channel, int y, int m, int d) const {
    return IVSCache::cachedDataFor(level, channel, y, m, d);
}

int PeopleCountingViewController::channelNow() const {
    auto item = host_->curProcessItem();
    // Read afresh at each use, so a changed channel counts from the next fetch on; without a
    // current item, channel 1 is assumed.
    return item ? int(item->ivsCH.load()) : 1;
}

int PeopleCountingViewController::getRowCount() const { return entryCountOf(level, year, month); }

// The window the screen shows in, else the screen's (before the view is in a window).
static kit::Rect windowBounds(const kit::ViewController& screen) {
    // Asking isViewLoaded first means that measuring does not touch a view that has not been built
    // yet.
    if (screen.isViewLoaded())
        if (auto* w = const_cast<kit::ViewController&>(screen).view()->window()) return w->bounds();
    return kit::Screen::main().bounds();
}

double PeopleCountingViewController::windowWidth() const { return windowBounds(*this).width(); }
double PeopleCountingViewController::windowHeight() const { return windowBounds(*this).height(); }

// --- Building.

void PeopleCountingViewController::loadView() {
    kit::ViewController::loadView();
    const kit::Rect b = view()->bounds();
    table_ = kit::make<kit::TableView>(kit::Rect{0, 0, b.width(), b.height() - kToolbarHeight},
                                       kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    // One object is data source and delegate of the table, and later delegate of the chart's pager
    // too, which is why scrollViewDidScroll checks who is calling.
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void PeopleCountingViewController::viewDidLoad() {
    const bool pad = host_->isPad();
    if (pad) {
        view()->setBorder(1.2, kit::Color::gray(0.5));
        view()->setBackgroundColor(kit::Color::gray(0.15));
    }
    // The screen owns the bar items and buttons that hold these closures. A strong capture would
    // close a cycle, the destructor would not run, and the year screen would leave its cache
    // behind.
    std::weak_ptr<PeopleCountingViewController> weak =
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    auto& item = navigationItem();
    // The day screen's back button names the month it belongs to, for example 2024/May.
    if (level == kIVSLevelDay) {
        item.setLeftBarButtonItem(kit::BarButtonItem::withTitle(
            std::to_string(year) + "/" + host_->monthShortName(month), kit::BarButtonItem::Style::Plain,
            [weak](kit::BarButtonItem&) {
                if (auto self = weak.lock()) self->lastLevelAction();
            }));
    }
    // On a phone the screens below the year level get a way straight out; on a tablet the close
    // and chart buttons take that place.
    if (!pad && level != kIVSLevelYear) {
        item.setRightBarButtonItem(kit::BarButtonItem::withTitle(
            kit::localized("Exit"), kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem&) {
                if (auto self = weak.lock()) self->rootLevelAction();
            }));
    }
    if (level == kIVSLevelYear) setTitle(std::to_string(year));
    if (pad) {
        auto close = kit::BarButtonItem::withImage(kit::Image::named("pad_close2"), [weak](kit::BarButtonItem&) {
            if (auto self = weak.lock()) self->closeAction();
        });
        auto chart = kit::BarButtonItem::withImage(kit::Image::named("pad_ivs_chart2"), [weak](kit::BarButtonItem&) {
            if (auto self = weak.lock()) self->switchViewAction();
        });
        item.setRightBarButtonItems({close, chart});
    }

    // The toolbar: previous, next and the channel choice, white template images centred.
    const kit::Rect b = view()->bounds();
    toolbar_ = kit::make<kit::Toolbar>(kit::Rect{0, b.height() - kToolbarHeight, b.width(), kToolbarHeight});
    toolbar_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    toolbar_->setBackgroundColor(kit::Color::black());
    if (auto* bar = dynamic_cast<kit::Toolbar*>(toolbar_.get())) bar->setBarTintColor(kit::Color::black());
    view()->addSubview(toolbar_);
    // On a phone the three buttons share the window's width, 125 each at 375; on a tablet they
    // have a fixed width and sit at the left.
    const double c = pad ? kPadButtonWidth : windowWidth() / 3;
    auto button = [&](int index, int tag, const std::string& image, double imageWidth, void (PeopleCountingViewController::*action)()) {
        auto made = kit::make<kit::Button>(kit::Rect{c * index, 0, c, kToolbarHeight});
        made->setTag(tag);
        made->setImage(kit::Image::named(image).withRenderingMode(kit::Image::RenderingMode::Template));
        made->setTintColor(kit::Color::white());
        // Equal insets centre the image: at width 138 an arrow of 24 gets 57 on each side and the
        // channel image of 40 gets 49.
        const double side = (c - imageWidth) / 2;
        made->setImageEdgeInsets({0, side, 0, side});
        made->addAction(kit::TouchUpInside, [weak, action](kit::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        toolbar_->addSubview(made);
        return made;
    };
    lastButton_ = button(0, kTagLast, "up_w", 24, &PeopleCountingViewController::lastAction);
    nextButton_ = button(1, kTagNext, "down_w", 24, &PeopleCountingViewController::nextAction);
    channelButton_ = button(2, kTagChannel, "ch" + std::to_string(channelNow()), 40,
                            &PeopleCountingViewController::channelAction);
    // These counts match the limits in lastAction and nextAction: ten years, twelve months, or the
    // days of one month. A day screen does not step into another month, so its count can be fixed
    // here.
    pageCount = level == kIVSLevelYear ? 10 : level == kIVSLevelMonth ? 12 : daysOfMonth(year, month);
}

std::string PeopleCountingViewController::periodTitle() const {
    // For 7 May 2024 the levels give 2024, 2024/May and 2024/May/7, with the month name localized.
    switch (level) {
    case kIVSLevelYear: return std::to_string(year);
    case kIVSLevelMonth: return std::to_string(year) + "/" + host_->monthShortName(month);
    default: return std::to_string(year) + "/" + host_->monthShortName(month) + "/" + std::to_string(day);
    }
}

// Both arrows by the period's place in its level's range.
void PeopleCountingViewController::updateArrows() {
    if (!lastButton_ || !nextButton_) return;
    // The defaults are those of the month level; the other levels replace what differs. On a day
    // screen for February 2023 last becomes 28, so the next arrow goes off on the 28th.
    int first = 1, last = 12, now = month;
    if (level == kIVSLevelYear) first = todayYear - 9, last = todayYear, now = year;
    else if (level == kIVSLevelDay) last = daysOfMonth(year, month), now = day;
    lastButton_->setEnabled(now > first);
    nextButton_->setEnabled(now < last);
}

void PeopleCountingViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // viewWillDisappear takes this back with restoreBarItems, so the two calls have to stay
    // paired.
    app::whiteBarItems(*this);
    host_->setStaticTopView(shared_from_this());
    const bool returnRoot = host_->bReturnRoot();
    // viewState tells what the screen is coming back from: 2 after pushLevel, 1 after
    // channelAction, 0 otherwise. State 1 has no branch, so after the channel grid a fetch happens
    // just when isNeedReload was set in the meantime.
    if (viewState == 2) {
        if (!returnRoot) isNeedReload = true;
        else if (level == kIVSLevelYear && host_->isPad())
            kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak = weak_from_this()] {
                if (auto self = std::static_pointer_cast<PeopleCountingViewController>(weak.lock())) self->closeAction();
            });
    } else if (viewState == 0) {
        setTitle(periodTitle());
        updateArrows();
        // A month screen opened while the phone is already held sideways has no turn to react to,
        // so viewWillTransitionToSize would not bring up its chart.
        if (level == kIVSLevelMonth && !firstAppeared_ && !host_->isPad() && windowWidth() >= windowHeight())
            showChart(true);
        if (!returnRoot) {
            if (auto selected = table_ ? table_->indexPathForSelectedRow() : std::nullopt)
                table_->deselectRow(*selected, false);
            isNeedReload = true;
        }
    }
    if (channelButton_)
        channelButton_->setImage(kit::Image::named("ch" + std::to_string(channelNow()))
                                     .withRenderingMode(kit::Image::RenderingMode::Template));
    // Cleared on every path, so the next appearance counts as a plain one unless pushLevel or
    // channelAction marks it again.
    viewState = 0;
    if (isNeedReload) {
        // The flag is cleared before the fetch starts, so one request to reload leads to one
        // fetch.
        isNeedReload = false;
        doRequestThread();
    }
    firstAppeared_ = true;
}

void PeopleCountingViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    app::restoreBarItems(*this);
}

// The year screen leaving its navigation, as the top screen or from below a pop, ends the
// counting screens whatever took it away.
void PeopleCountingViewController::willMoveToParent(kit::ViewController* parent) {
    kit::ViewController::willMoveToParent(parent);
    // A non-null parent means the screen is being added, so there is nothing to take down.
    if (parent) return;
    freeChartResource();
    if (level != kIVSLevelYear || dismissed_) return;
    // Set before the host is told, so a further removal call arriving during countingDismissed
    // stops at the check above.
    dismissed_ = true;
    host_->countingDismissed();
}

// --- Table.

int PeopleCountingViewController::numberOfRows(kit::TableView&, int) { return getRowCount(); }

double PeopleCountingViewController::heightForRow(kit::TableView&, kit::IndexPath) {
    const double h = windowHeight(), w = windowWidth();
    // Tested first, whatever the device: a phone held sideways with a window 375 high gets the low
    // rows as well.
    if (h <= 480) return 32.7;
    if (host_->isPad() || host_->plusWidthIncrease() < 1) return 40;
    if (w > 375) return level == kIVSLevelYear ? 51 : 40.5;
    return 45;
}

std::shared_ptr<kit::View> PeopleCountingViewController::viewForHeader(kit::TableView& table, int) {
    const bool wide = host_->isPad() || host_->plusWidthIncrease() >= 1;
    const double w = windowWidth();
    auto header = kit::make<kit::View>(kit::Rect{0, 0, table.bounds().width(), 20});
    header->setBackgroundColor(kit::Color::gray(224.0 / 255));
    // cellForRow repeats these column positions, so both places must change together or the
    // headings leave their columns. On a tablet inflow spans 140 to 220 and outflow 280 to 360.
    const double inX = host_->isPad() || (wide && w > 375) ? 160 : 140;
    const double outX = host_->isPad() ? 300 : wide ? (w > 375 ? 300 : 270) : 230;
    const char* period = level == kIVSLevelYear ? "Month" : level == kIVSLevelMonth ? "Day" : "Hour";
    auto label = [&](double x, const std::string& text, kit::TextAlignment align) {
        auto l = kit::make<kit::Label>(kit::Rect{x, 0, 80, 20});
        l->setText(text);
        l->setFont(kit::Font::system(14));
        l->setTextAlignment(align);
        l->setBackgroundColor(kit::Color::clear());
        header->addSubview(l);
    };
    label(wide ? 40 : 20, kit::localized(period), kit::TextAlignment::Left);
    label(inX - 20, kit::localized("Inflow"), kit::TextAlignment::Center);
    label(outX - 20, kit::localized("Outflow"), kit::TextAlignment::Center);
    return header;
}

std::shared_ptr<kit::TableViewCell> PeopleCountingViewController::cellForRow(kit::TableView& table,
                                                                             kit::IndexPath indexPath) {
    const bool pad = host_->isPad();
    const bool wide = pad || host_->plusWidthIncrease() >= 1;
    const double w = windowWidth();
    auto cell = table.dequeueReusableCell("PeopleCountingCellIdentifier");
    // Layout and fonts are set when a cell is first made. A reused cell keeps them and gets only
    // its selection style and texts anew, so whatever varies by row belongs after this block.
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "PeopleCountingCellIdentifier");
        const double height = heightForRow(table, indexPath);
        const double inX = pad || (wide && w > 375) ? 160 : 140;
        const double outX = pad ? 300 : wide ? (w > 375 ? 300 : 270) : 230;
        const double valueSize = wide ? 18 : 14;
        auto add = [&](int tag, double x, double width, const kit::Font& font, kit::TextAlignment align) {
            auto l = kit::make<kit::Label>(kit::Rect{x, 0, width, height});
            l->setTag(tag);
            l->setFont(font);
            l->setTextAlignment(align);
            l->setTextColor(kit::Color::gray(0.2));
            // A long month name or a large count shrinks to as little as half size before it is
            // cut off.
            l->setAdjustsFontSizeToFitWidth(true);
            l->setMinimumScaleFactor(0.5);
            cell->contentView().addSubview(l);
        };
        // The width leaves a gap of 10 before the inflow column: on a narrow phone the label
        // starts at 20, is 90 wide and ends at 110, while inflow begins at 120.
        add(kTagPeriod, wide ? 40 : 20, inX - (wide ? 40 : 20) - 30, kit::Font::named("Helvetica", host_->isIPhone6Style() ? 18 : 16),
            kit::TextAlignment::Left);
        add(kTagIn, inX - 20, 80, kit::Font::named("HelveticaNeue-Light", valueSize), kit::TextAlignment::Center);
        add(kTagOut, outX - 20, 80, kit::Font::named("HelveticaNeue-Light", valueSize), kit::TextAlignment::Center);
    }
    cell->selectionStyle =
        level == kIVSLevelDay ? kit::TableViewCell::SelectionStyle::None : kit::TableViewCell::SelectionStyle::Default;
    const int row = indexPath.row;
    // Year rows show month names, month rows the day number from 1, and day rows an hour span,
    // from 0-1 for row 0 to 23-24 for row 23.
    std::string period;
    if (level == kIVSLevelYear) period = host_->monthName(row + 1);
    else if (level == kIVSLevelMonth) period = std::to_string(row + 1);
    else period = std::to_string(row) + "-" + std::to_string(row + 1);
    auto& content = cell->contentView();
    if (auto* l = content.viewWithTagAs<kit::Label>(kTagPeriod)) l->setText(period);
    // With no result, during a fetch or after a failure, the counts are blank rather than 0. The
    // labels are still written, because a reused cell would otherwise go on showing another row's
    // numbers.
    const _tagZKV_PEOPLESTATIC* data = curObj && curObj->ivsData ? curObj->ivsData.get() : nullptr;
    // in and out hold 31 entries, the longest month, so the row is checked before it is used as an
    // index.
    const bool inRange = data && row >= 0 && row < 31;
    if (auto* l = content.viewWithTagAs<kit::Label>(kTagIn)) l->setText(inRange ? std::to_string(data->in[row]) : "");
    if (auto* l = content.viewWithTagAs<kit::Label>(kTagOut)) l->setText(inRange ? std::to_string(data->out[row]) : "");
    return cell;
}

void PeopleCountingViewController::didSelectRow(kit::TableView&, kit::IndexPath indexPath) {
    // There is no level below the day, and a running fetch must end before a lower screen is
    // opened.
    if (level == kIVSLevelDay || isFetching()) return;
    pushLevel(indexPath.row);
}

// A row of the year or month level opens the level below for that month or day.
void PeopleCountingViewController::pushLevel(int row) {
    std::shared_ptr<PeopleCountingViewController> lower;
    if (level == kIVSLevelMonth) {
        lower = kit::make<PeopleCountingViewController>(host_, kIVSLevelDay, year, month, row + 1);
    } else {
        // The year screen notes the chosen month in its own field; this does not disturb its data,
        // since lookup and request ignore the month at year level.
        month = row + 1;
        const std::tm today = localToday();
        const bool current = year == today.tm_year + 1900 && month == today.tm_mon + 1;
        // The day takes no part in a month screen's lookup or request; the current month gets
        // today's, any other month gets 1.
        lower = kit::make<PeopleCountingViewController>(host_, kIVSLevelMonth, year, month, current ? today.tm_mday : 1);
    }
    // Marks that a lower screen covers this one, so viewWillAppear reloads on return unless the
    // host reports a return to the root.
    viewState = 2;
    // Row and chart page share one index: row 4 of the year table is May, which is page 4 of the
    // month chart.
    lower->parentSelectedIndex = row;
    freeChartResource();
    if (auto* nav = navigationController()) nav->pushViewController(lower, true);
}

// --- Steps.

void PeopleCountingViewController::lastAction() {
    // Goes back one period within the level and returns without a fetch at its lower end.
    // parentSelectedIndex has to follow the period, because tilePages compares it with the page in
    // view and would step again if it lagged behind. With todayYear 2024, the year 2020 is page 5.
    switch (level) {
    case kIVSLevelYear:
        if (year <= todayYear - 9) return;
        --year;
        parentSelectedIndex = year - todayYear + 9;
        break;
    case kIVSLevelMonth:
        if (month <= 1) return;
        --month;
        parentSelectedIndex = month - 1;
        break;
    default:
        if (day <= 1) return;
        --day;
        parentSelectedIndex = day - 1;
        break;
    }
    stepDone();
}

void PeopleCountingViewController::nextAction() {
    // The counterpart of lastAction, bounded by todayYear, December and the last day of the month,
    // so 28 February 2023 does not run on into March.
    switch (level) {
    case kIVSLevelYear:
        if (year >= todayYear) return;
        ++year;
        parentSelectedIndex = year - todayYear + 9;
        break;
    case kIVSLevelMonth:
        if (month >= 12) return;
        ++month;
        parentSelectedIndex = month - 1;
        break;
    default:
        if (day >= daysOfMonth(year, month)) return;
        ++day;
        parentSelectedIndex = day - 1;
        break;
    }
    stepDone();
}

void PeopleCountingViewController::stepDone() {
    // The caller has already moved the period, as title, arrows and fetch all read the new fields.
    // Steps are not blocked by a running fetch, so several fetches can overlap;
    // finishLoadDataThread sorts out the late ones.
    setTitle(periodTitle());
    updateArrows();
    doRequestThread();
}

void PeopleCountingViewController::channelAction() {
    if (isFetching()) return;
    // Cleared so that coming back from the grid without a new choice does not fetch again.
    isNeedReload = false;
    viewState = 1;
    auto grid = host_->makeChannelGrid(std::static_pointer_cast<PeopleCountingViewController>(shared_from_this()));
    if (!grid) {
        // No grid was pushed, so there will be no return from it; a leftover 1 would make
        // viewWillAppear skip its usual path next time.
        viewState = 0;
        vm_log_warning("PeopleCountingViewController: no channel grid");
        return;
    }
    if (auto* nav = navigationController()) nav->pushViewController(grid, true);
}

// --- Closing.

void PeopleCountingViewController::lastLevelAction() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// "Exit": back to whatever opened the counting screens; the screens below do not fetch again.
void PeopleCountingViewController::rootLevelAction() {
    // Must be set before countingClosed, as screens uncovered by the closing read it in
    // viewWillAppear.
    host_->setBReturnRoot(true);
    host_->countingClosed(*this);
}

void PeopleCountingViewController::closeAction() {
    // Closing can be asked for more than once, by a button, by closeSelf and by the delayed call
    // in viewWillAppear; the host hears of it through here a single time.
    if (closing_) return;
    closing_ = true;
    host_->setBReturnRoot(true);
    host_->countingClosed(*this);
}

void PeopleCountingViewController::closeSelf() { closeAction(); }

// --- Data.

void PeopleCountingViewController::doRequestThread() {
    // Shows the current period from the cache or, failing that, fetches it on a worker. The worker
    // gets its own IVSDataObj, and finishLoadDataThread takes the answer over on the main thread.
    auto item = host_->curProcessItem();
    const int channel = channelNow();
    // On a miss curObj becomes null, so the reload below blanks the previous period's numbers
    // before the new ones arrive.
    curObj = IVSCache::cachedDataFor(level, channel, year, month, day);
    if (table_) table_->reloadData();
    if (chartShown_) redrawVisiblePages(false);
    if (curObj) return;
    // The object records the period as it was asked for. The worker reads this copy, not the
    // screen's fields, which may move on while the queries run.
    auto obj = std::make_shared<IVSDataObj>(level, channel, year, month, day);
    // A counter rather than a flag, because a step during a fetch can start another one.
    ++fetching_;
    host_->setIsNetworkBusy(true);
    host_->showActivityView(0);
    if (table_) table_->setUserInteractionEnabled(false);
    std::weak_ptr<PeopleCountingViewController> weak =
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    // The task holds the host, the item and the object itself but the screen only weakly, so a
    // slow device does not keep a closed screen alive.
    host_->startTask([host = host_, item, obj, weak, alive = alive_] {
        // Without a current item no query is sent and the fetch counts as failed.
        const bool ok = item && requestData(
                                    [&host, &item](int category, int action, void* in, void* ret) {
                                        // Fits the host's call, which also wants the item, to the
                                        // four-argument form requestData expects.
                                        return host->normalCGIRequest(category, action, item, in, ret);
                                    },
                                    item.get(), *obj);
        // The table and curObj belong to the main thread. The destructor clears alive, so this
        // checks it before locking the weak pointer.
        kit::runOnMain([host, obj, ok, weak, alive] {
            auto screen = *alive ? weak.lock() : nullptr;
            if (screen) {
                screen->finishLoadDataThread(obj, ok);
                return;
            }
            // The screen went meanwhile: only the busy marks are left to take down; the cache,
            // emptied with the screens, stays so.
            host->hideActivityView();
            host->setIsNetworkBusy(false);
        });
    });
}

void PeopleCountingViewController::finishLoadDataThread(const std::shared_ptr<IVSDataObj>& obj, bool ok) {
    // Undoes the increment in doRequestThread; the check keeps the counter from going below zero.
    if (fetching_ > 0) --fetching_;
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    // With overlapping fetches the table takes touches again after the last one has ended.
    if (table_ && !fetching_) table_->setUserInteractionEnabled(true);
    vm_log("PeopleCountingViewController: level %d %d/%d/%d channel %u %s", int(obj->ivsLevel), int(obj->year),
           int(obj->month), int(obj->day), obj->channel, ok ? "loaded" : "failed");
    // In this case the result is neither cached nor shown, but the fetch has been counted down and
    // its busy marks removed already.
    if (host_->isPad() && !host_->liveViewMarksOpen()) return;
    // A step taken while the fetch ran moved the screen on: the result is kept, not shown.
    const bool shown = obj->ivsLevel == level && obj->year == year && obj->channel == uint32_t(channelNow()) &&
                       (level == kIVSLevelYear || obj->month == month) && (level != kIVSLevelDay || obj->day == day);
    if (ok) {
        // An answer without its outflow is shown but not kept, so the period is asked again.
        IVSCache::append(obj);
        // If the answer for May arrives after a step to June, it is offered to the cache while
        // curObj stays with June.
        if (shown) curObj = obj;
    } else {
        // A failure for a period already left keeps the numbers on show, though the alert still
        // appears.
        if (shown) curObj.reset();
        showLoadFailure();
    }
    if (table_) table_->reloadData();
    if (chartShown_) redrawVisiblePages(true);
}

void PeopleCountingViewController::showLoadFailure() {
    // msgAlert stays set until OK is pressed, so several failures in a row bring up one alert.
    if (msgAlert) return;
    msgAlert = std::make_shared<kit::AlertController>("", kit::localized("Failed to load event counting!"));
    std::weak_ptr<PeopleCountingViewController> weak =
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    msgAlert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Default,
                                                 [weak](kit::AlertAction&) {
                                                     // Allows the next failure to raise an alert. The
                                                     // screen holds the alert and the alert this closure,
                                                     // so the capture has to be weak.
                                                     if (auto self = weak.lock()) self->msgAlert.reset();
                                                 }));
    host_->presentAlert(*this, msgAlert);
}

}  // namespace analytics
