// The home screen's bars: the bottom tool bar, the pick tool bar, the side bar with its slide
// and its buttons, and the bar buttons of the navigation bar.
#include <cstdlib>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "live/view/BKController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/AppSettingTableViewController.h"
#include "ui/home/HomeBars.h"

namespace {

// Gives a copy, with default values when the program has no custom colors, so callers need no null
// check.
AppCustomInfo customColors(const VistamoorAppDelegate& delegate) {
    return delegate.appCustom ? *delegate.appCustom : AppCustomInfo{};
}

}  // namespace

// Needs the view and both tables to exist already. The buttons are brought in line with the state
// flags at the end, once the bar is there to be updated.
void AddressbookViewController::loadBars() {
    const kit::Rect bounds = view()->bounds();
    const double width = bounds.width();
    // On a phone the five buttons share the width, 75 each on a 375 wide view; on a tablet they
    // keep a fixed width.
    const double buttonWidth = isPad() ? 64 : width / 5;
    mainToolBar = homebars::makeMainToolbar({0, bounds.height() - homebars::kToolbarHeight, width, homebars::kToolbarHeight},
                                            buttonWidth, customColors(delegate_), [this](int tag) { mainToolbarClicked(tag); });
    mainToolBar->setAutoresizingMask(kit::FlexibleTopMargin | kit::FlexibleWidth);
    view()->addSubview(mainToolBar);
    kit::Rect tableFrame = bounds;
    // Both tables end where the tool bar begins, so their last rows are not hidden behind it.
    tableFrame.size.height -= homebars::kToolbarHeight;
    table->setFrame(tableFrame);
    table2->setFrame(tableFrame);

    aboutButton = kit::BarButtonItem::withImage(kit::Image::named("addr_sidebar"),
                                                [this](kit::BarButtonItem&) { modalViewAction(); });
    searchButton = kit::BarButtonItem::withImage(kit::Image::named("addr_search"),
                                                 [this](kit::BarButtonItem&) { switchSearchView(); });
    navigationItem().setLeftBarButtonItem(aboutButton);
    navigationItem().setRightBarButtonItem(searchButton);
    updateToolbarButtons();
}

kit::View* AddressbookViewController::mainToolbarButton(int tag) const {
    return mainToolBar ? mainToolBar->viewWithTag(tag) : nullptr;
}

// The flags are the state and the buttons only show it: code that changes a flag has to call this
// for the change to be seen. Before loadBars it does nothing, and a tag without a button is
// skipped.
void AddressbookViewController::updateToolbarButtons() {
    if (!mainToolBar) return;
    auto set = [this](int tag, bool enabled, bool selected) {
        if (auto* b = dynamic_cast<kit::Button*>(mainToolbarButton(tag))) {
            b->setEnabled(enabled);
            b->setSelected(selected);
        }
    };
    set(homebars::kAdd, insertButtonEnabled, false);
    set(homebars::kEdit, true, editButtonSelected);
    set(homebars::kPlay, playButtonsEnabled, playbackButtonSelected);
    set(homebars::kPushStatus, playButtonsEnabled, pushStatusButtonSelected);
    set(homebars::kPushLog, true, false);
}

void AddressbookViewController::mainToolbarClicked(int tag) {
    switch (tag) {
    case homebars::kAdd: InsertButtonPressed(true); break;
    case homebars::kEdit: EditButtonPressed(); break;
    case homebars::kPlay: PlayButtonPressed(); break;
    case homebars::kPushStatus: pushStatusButtonClicked(); break;
    case homebars::kPushLog: pushLogButtonClicked(); break;
    default: break;
    }
    // The actions above may change the flags, so the buttons are refreshed after each tap.
    updateToolbarButtons();
}

// Code 0 makes the side bar, code 1 the pick bar. An existing bar is kept as it is; only after
// removeToolbar does a call build a new one, with the options of that moment.
void AddressbookViewController::loadToolbar(int code) {
    const kit::Rect tableFrame = table->frame();
    switch (code) {
    case 0: {
        if (leftBarView) return;
        homebars::SideBarOptions options;
        options.height = tableFrame.height();
        options.windowHeight = view()->bounds().height();
        options.showICloud = delegate_.isICloudValid.load() && isMainProgram();
        options.colors = customColors(delegate_);
        leftBarView = homebars::makeSideBar(options, [this](int tag) { LeftBarButtonClicked(tag); });
        // Below the navigation bar the table's content starts under.
        const double top = table->adjustedContentInset().top;
        // The bar covers only the visible part of the table: with y 0, height 700 and a top inset
        // of 64 it gets y 64 and height 636.
        kit::Rect frame = leftBarView->frame();
        frame.origin.y = tableFrame.y() + top;
        frame.size.height = tableFrame.height() - top;
        leftBarView->setFrame(frame);
        view()->addSubview(leftBarView);
        updateExportButtonStatus();
        break;
    }
    case 1: {
        if (exportToolBar) return;
        const bool wide = delegate_.plusWidthIncrease >= 1 && !delegate_.isIphoneX;
        // The pick bar takes the tool bar's frame and so its place; animationExportToobar hides
        // the one while the other shows.
        exportToolBar = homebars::makePickToolbar(mainToolBar ? mainToolBar->frame() : kit::Rect{},
                                                  wide, customColors(delegate_), [this](int tag) {
                                                      if (tag == homebars::kPickCancel) cancelExportButtonClicked();
                                                      else if (tag == homebars::kPickExport) exportAction();
                                                      else addItemsToGroupAction();
                                                  });
        exportToolBar->setAutoresizingMask(kit::FlexibleTopMargin | kit::FlexibleWidth);
        view()->addSubview(exportToolBar);
        break;
    }
    default:
        break;
    }
}

void AddressbookViewController::removeToolbar(int code) {
    if (code == 0 && leftBarView) {
        leftBarView->removeFromSuperview();
        leftBarView.reset();
    } else if (code == 1 && exportToolBar) {
        exportToolBar->removeFromSuperview();
        exportToolBar.reset();
    }
}

void AddressbookViewController::updateiCloudStatus() {
    if (!leftBarView) return;  // the side bar reads the status when it is made
    // The same condition as showICloud in loadToolbar; the two must change together, or the button
    // would depend on when the bar was made.
    if (auto* button = leftBarView->viewWithTag(homebars::kICloud))
        button->setHidden(!(delegate_.isICloudValid.load() && isMainProgram()));
}

// The program is the main one when it runs under its own identifier (a setting).
bool AddressbookViewController::isMainProgram() const {
    // An identifier that is unset or empty counts as not being the main program, which keeps the
    // iCloud button hidden.
    const char* id = std::getenv("VISTAMOOR_MAIN_IDENTIFIER");
    return id && *id && delegate_.config().bundleIdentifier == id;
}

// Taps during a slide are dropped: bLeftBarShow changes only when the slide ends, so a second
// slide started before that would go by the old value.
void AddressbookViewController::modalViewAction() {
    if (bLeftbarAnimaiton) return;
    ResetViewStatus(false);
    setIViewState(home::kStateList);
    if (!bLeftBarShow) {
        loadToolbar(0);
        // An open search field has pushed the table down, and the new bar with it. The bar is
        // stretched up to the field's top while its lower edge stays: y 108 and height 592 become
        // 64 and 636 for a field at 64.
        if (bSearchBarShow && leftBarView && searchBarView) {
            kit::Rect frame = leftBarView->frame();
            const double top = searchBarView->frame().y();
            frame.size.height += frame.origin.y - top;
            frame.origin.y = top;
            leftBarView->setFrame(frame);
        }
    }
    animationLeftBarView(!bLeftBarShow, true);
}

// The bar, the table and an open search field move together. The caller must pass the opposite of
// bLeftBarShow, because the end of the slide flips that flag instead of storing show;
// modalViewAction and resetLeftBar both keep to this.
void AddressbookViewController::animationLeftBarView(bool show, bool animate) {
    if (!leftBarView) return;
    bLeftbarAnimaiton = true;
    auto changes = [this, show] {
        kit::Rect bar = leftBarView->frame();
        bar.origin.x = show ? 0 : -homebars::kSideBarWidth;
        leftBarView->setFrame(bar);
        // The bar's right edge is where the table and the field start: if the bar is 80 wide, 80
        // when shown and 0 when hidden. Only their x changes, not their width.
        const double right = bar.origin.x + bar.size.width;
        kit::Rect t = table->frame();
        t.origin.x = right;
        table->setFrame(t);
        if (bSearchBarShow && searchBarView) {
            kit::Rect s = searchBarView->frame();
            s.origin.x = right;
            searchBarView->setFrame(s);
        }
    };
    auto done = [this, alive = alive_](bool) {
        // The slide may end after the screen does, so alive is tested before any member is
        // touched.
        if (!*alive) return;
        bLeftBarShow = !bLeftBarShow;
        // A hidden bar is discarded, and modalViewAction builds a fresh one the next time.
        if (!bLeftBarShow) removeToolbar(0);
        bLeftbarAnimaiton = false;
    };
    // Outside a window there is nothing to animate; the same two steps then run at once and leave
    // the same state.
    if (animate && view()->window()) {
        kit::animate(homebars::kSideBarSlide, changes, done);
    } else {
        changes();
        done(true);
    }
}

void AddressbookViewController::resetLeftBar(bool animate) {
    if (bLeftBarShow) animationLeftBarView(false, animate);
}

void AddressbookViewController::animationExportToobar(bool show) {
    if (!exportToolBar) return;
    // The copy keeps the bar alive through the fade and lets the end check that exportToolBar is
    // still this one; another bar put in its place meanwhile is not removed.
    auto bar = exportToolBar;
    kit::animate(homebars::kPickBarFade, [bar, show] { bar->setAlpha(show ? 1 : 0); },
                 [this, alive = alive_, bar, show](bool) {
                     if (*alive && !show && exportToolBar == bar) removeToolbar(1);
                 });
    // The main tool bar switches at once, without waiting for the fade.
    if (mainToolBar) mainToolBar->setHidden(show);
}

// Whatever the button, the side bar slides away and the view status is reset first; the states set
// below must come after that reset.
void AddressbookViewController::LeftBarButtonClicked(int tag) {
    resetLeftBar(true);
    ResetViewStatus(false);
    auto* nav = navigationController();
    switch (tag) {
    case homebars::kInfo:
        openScreen(screens_->makeWebPage(0), home::kStateInfoPage, "the information page");
        break;
    case homebars::kSetting:
    case homebars::kCloud: {
        // Closing the search gives the table its full height back before the settings page covers
        // the list.
        if (bSearchBarShow) switchSearchView();
        bReturnRoot = false;
        bUpdateAllPushNotify = false;
        auto page = kit::make<AppSettingTableViewController>(makeSettingHost(), true);
        // One page class serves both buttons; the type tells it which was tapped.
        page->settingType = tag == homebars::kSetting ? 0 : 1;
        // Kept because applySettingsPage and applyPendingSettings find the page here when its
        // values have to be written.
        appSettingController = page;
        setIViewState(home::kStateSettings);
        if (auto root = tabletRoot()) root->openPanel(page, liveview::padroot::kPanelAppSettings);
        else if (nav) nav->pushViewController(page, true);
        break;
    }
    case homebars::kExport:
        exportButtonClicked();
        break;
    case homebars::kMedia:
        if (delegate_.photoAccess.isPhotoAlbumDenied) {
            DisplayDeviceSettingDenied(0);
            break;
        }
        createAlbumOnce();
        if (auto root = tabletRoot()) {
            // The panel path does not go through openScreen, so it sets the return flag and the
            // state itself.
            bReturnRoot = false;
            setIViewState(home::kStateGallery);
            root->openPanel(makeGalleryScreen(), liveview::padroot::kPanelGallery);
        } else {
            openScreen(makeGalleryScreen(), home::kStateGallery, "the gallery");
        }
        break;
    case homebars::kImport:
        if (bSearchBarShow) switchSearchView();
        openDocumentPicker();
        break;
    case homebars::kICloud:
        openScreen(screens_->makeCloudDeviceList(), home::kStateCloudList, "the iCloud list");
        break;
    default:
        break;
    }
}

// Pushes a screen a factory made; a missing one is logged and nothing changes.
void AddressbookViewController::openScreen(std::shared_ptr<kit::ViewController> screen, int32_t state,
                                           const char* what) {
    if (!screen) {
        vm_log_warning("AddressbookViewController: %s is not part of this program yet", what);
        // The state goes back to the list, so that it does not name a page that never opened.
        setIViewState(home::kStateList);
        return;
    }
    bReturnRoot = false;
    setIViewState(state);
    // A page that showed itself as a tablet panel is in its own navigation already.
    if (screen->parent()) return;
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}
