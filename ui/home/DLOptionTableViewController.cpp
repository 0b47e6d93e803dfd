/*
 * Shows channel, start and end rows, lets sub-pages edit them, and turns the result into a
 * playback request or hands it back to the opener. Each way off the page records itself in
 * iViewState before leaving, and viewWillAppearManual reads that state on return to refresh the
 * rows or close the playback, then sets it back to 0. Rows are addressed by kind, not by section,
 * because the channel section is left out for devices with fewer than two channels.
 */
#include "ui/home/DLOptionTableViewController.h"

#include <cstdio>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

void DLOptionTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    const double width = view()->bounds().width();
    static const struct {
        const char* identifier;
        int label, button;
    } rows[] = {{"ChannelCell", kChannelLabel, kChannelButton},
                {"StartTimeCell", kStartLabel, kStartButton},
                {"EndTimeCell", kEndLabel, kEndButton}};
    // The three cells are built once and kept, even when the channel row will not be shown; a
    // reload only rewrites their text. Tags step by ten per kind (labels 101, 111, 121 and buttons
    // 102, 112, 122), which cellForRow relies on.
    for (int i = 0; i < 3; ++i) {
        auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, rows[i].identifier);
        auto label = kit::make<kit::Label>(kit::Rect{16, 12, width - 120, 22}, "");
        label->setTag(rows[i].label);
        cell->contentView().addSubview(label);
        auto button = kit::make<kit::Button>(kit::Rect{width - 100 + 20 - 40, 5, 70, 36}, kit::Button::Type::System);
        button->setTag(rows[i].button);
        button->setTitle(kit::localized(i == 0 ? "Channel" : "Edit"));
        const int tag = rows[i].button;
        button->addAction(kit::TouchUpInside, [this, tag](kit::Control&) {
            if (tag == kChannelButton)
                dlCHSetting();
            else
                dlTimeSetting(tag);
        });
        cell->contentView().addSubview(button);
        dlCellArray_[i] = cell;
    }
    // shared_from_this needs the page to be held by a shared_ptr before its view loads.
    auto self = std::static_pointer_cast<DLOptionTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Play"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem&) { DownloadAction(); }));
}

std::string DLOptionTableViewController::titleForHeader(kit::TableView&, int section) {
    static const char* const titles[] = {"Channel", "Start Time", "End Time"};
    // Without a channel section, section 0 maps to kind 1 and is headed "Start Time".
    return kit::localized(titles[rowKind(section)]);
}

std::string DLOptionTableViewController::rowText(int section) const {
    const int kind = rowKind(section);
    char text[64];
    if (kind == 0) {
        std::snprintf(text, sizeof text, "CH%d", channel);
    } else {
        const DLTime t = dlrules::localTimeOf(kind == 1 ? stDate_ : etDate_);
        // Seconds are written as a fixed 00, so a stored 07:04:30 on 5 March 2024 shows as
        // "2024-03-05 07:04:00".
        std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:00", t.year, t.month, t.day, t.hour, t.minute);
    }
    return text;
}

std::shared_ptr<kit::TableViewCell> DLOptionTableViewController::cellForRow(kit::TableView&, kit::IndexPath index) {
    const int kind = rowKind(index.section);
    auto cell = dlCellArray_[kind];
    // For the end row, kind 2, this looks up label 121 and, below, button 122.
    if (auto* label = dynamic_cast<kit::Label*>(cell->contentView().viewWithTag(kChannelLabel + 10 * kind)))
        label->setText(rowText(index.section));
    // A locked end time hides its Edit button, so the row only displays the value that follows the
    // start.
    if (auto* button = cell->contentView().viewWithTag(kChannelButton + 10 * kind))
        button->setHidden(kind == 2 && !isEndTimeConfigEnable);
    return cell;
}

void DLOptionTableViewController::dlCHSetting() {
    auto list = std::make_shared<CheckListController>();
    list->dataKind = 3;
    list->dlOptParentView = std::static_pointer_cast<DLOptionTableViewController>(shared_from_this());
    // Set before the push, so the return is seen as coming from the channel list and reloads the
    // rows with the new channel.
    iViewState = 1;
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

int DLOptionTableViewController::loggedInChannels() {
    // The page plays its own device when its host names none logged in.
    auto item = host_.loggedInItem();
    // With neither item the list is told there are 0 channels.
    if (!item) item = curItem;
    return item ? int(item->videoSupportCH) : 0;
}

void DLOptionTableViewController::dlTimeSetting(int tag) {
    // The time page asks for this through startTimeConfig() to know which date it edits, and
    // viewWillAppearManual reads it again on return to decide whether the end must follow.
    isStartTimeConfig = tag == kStartButton;
    auto page = std::make_shared<DLTimeTableViewController>();
    page->timeParentView = this;
    timePage_ = page;
    iViewState = 2;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void DLOptionTableViewController::DownloadAction() {
    // The range is checked first on both paths, so a refused range neither leaves the page nor
    // starts a playback.
    if (const auto refusal = dlrules::optionRefusal(stDate_, etDate_)) {
        auto alert = std::make_shared<kit::AlertController>("", kit::localized(*refusal));
        alert->addAction(kit::AlertAction::create(kit::localized("OK")));
        present(alert, true);
        return;
    }
    // Outside host state 27 and the event list's search, the page starts nothing itself: it marks
    // the choice as confirmed in isDownloadRet and pops.
    if (host_.iViewState() != 27 && !isEventListSearchPlay) {
        vm_log("DownloadAction");
        isDownloadRet = true;
        if (auto* nav = navigationController()) nav->popViewController(true);
        return;
    }
    // A missing curItem counts as a device with one channel.
    const DLParam window = dlrules::optionWindow(channel, curItem ? int(curItem->videoSupportCH) : 1,
                                                 dlrules::localTimeOf(stDate_), dlrules::localTimeOf(etDate_));
    // State 3 has to be in place before the host starts, because viewWillDisappear and the next
    // appearance use it to tell that a playback is showing.
    iViewState = 3;
    host_.startTimeSearch(window, isEventListSearchPlay ? 8 : 7);
}

void DLOptionTableViewController::viewWillAppearManual() {
    switch (iViewState) {
    // A fresh appearance clears the confirmation, so an earlier Play isn't taken for a new one.
    case 0: isDownloadRet = false; break;
    case 2:
        // With the end locked, a new start moves it to the start plus kLockedEndSeconds. The
        // fallthrough then reloads the rows so both times show.
        if (isStartTimeConfig && !isEndTimeConfigEnable) etDate_ = stDate_ + dlrules::kLockedEndSeconds;
        [[fallthrough]];
    case 1:
        if (table_) table_->reloadData();
        break;
    case 3:
        playViewController.reset();
        host_.returnFromTimeSearch(isEventListSearchPlay);
        break;
    default: break;
    }
    // Cleared after each return; otherwise the next appearance would repeat this one's handling.
    iViewState = 0;
}

void DLOptionTableViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // Applies only while the playback is showing on a tablet, and not when the host is already
    // going back to its root, which would tear the playback down a second time.
    if (iViewState != 3 || !kit::Screen::main().isTablet() || host_.returningToRoot()) return;
    if (!isEventListSearchPlay) host_.setReturningToRoot(true);
    // The playback is locked and removed before viewWillAppearManual, whose state 3 branch drops
    // this reference and tells the host the playback is over.
    if (auto playback = playViewController.lock()) host_.removePlayView(playback);
    viewWillAppearManual();
}

void DLOptionTableViewController::handlePushNotification() {
    // The state test tells the helper whether a playback is showing, and the callback gives it
    // this page's own way of ending one.
    leavePlaybackForPush(*this, host_, iViewState == 3, playViewController, [this] { viewWillAppearManual(); });
}
