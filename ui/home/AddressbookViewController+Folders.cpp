// Moving between folders in the folder list: the list slides to the new folder's content, then
// the navigation bar follows (the folder's name as title, a back button titled with the parent's
// name, or the root look again).
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "ui/home/AddressbookViewController.h"

namespace {

constexpr double kFolderSlide = 0.3;

// In both pick states the list serves to choose something, so folderSlideEnded leaves the search
// and about buttons off the bar.
bool inPick(int32_t state) { return state == home::kStateExportPick || state == home::kStateAddToFolderPick; }

}  // namespace

// curShowGroupItem_ must already name the new folder when this is called, because folderSlideEnded
// reads it when the slide is over. Going back to a parent passes false, so the rows come in from
// the left.
void AddressbookViewController::moveToNextLevel(bool fromRight) {
    resetFilterStatus();
    // The old rows are pushed out by the new folder's rows; the bar follows when they are in.
    kit::transition(*view(), fromRight ? kit::TransitionKind::PushFromRight : kit::TransitionKind::PushFromLeft,
                    kFolderSlide, [this] { reloadTable(); },
                    [this, alive = alive_](bool) {
                        // The completion can run after the screen has gone, so it holds its own
                        // copy of the alive flag and tests it before touching any member.
                        if (*alive) folderSlideEnded();
                    });
    updateExportButtonStatus();
}

void AddressbookViewController::folderSlideEnded() {
    reloadTable();
    const auto folder = curShowGroupItem_;
    if (!folder) return;
    const int32_t state = iViewState();
    // groupID is the parent's identifier, and an empty one marks the root folder.
    if (!folder->groupID.empty()) {
        // bCurrentRoot says the bar still has its root look. Only the first step down from the
        // root has to take that look away; deeper steps just change the title and back button.
        if (bCurrentRoot) {
            bCurrentRoot = false;
            navigationItem().setTitleView(nullptr);
            if (!inPick(state)) navigationItem().setRightBarButtonItem(searchButton);
        }
        setTitle(folder->name);
        const auto parent = store_->getGroupItemFromUUID(folder->groupID);
        // A parent that is the root, or that isn't found, gives an empty title and leaves the
        // arrow alone. With root > Site > Floor, the button in Floor reads "Site" and the one in
        // Site has no text.
        const std::string backTitle = parent && !parent->groupID.empty() ? parent->name : std::string();
        auto back = kit::make<kit::Button>(kit::Button::Type::Custom);
        back->setFrame({0, 0, 70, 26});
        back->setImage(kit::Image::named("arrow_v7"));
        back->setImageEdgeInsets({0, -8, 0, 0});
        back->setContentHorizontalAlignment(kit::HorizontalAlignment::Left);
        back->setTitleEdgeInsets({0, -3, 0, 0});
        back->setTitle(backTitle);
        back->setTitleColor(kit::Color::white());
        back->setTintColor(kit::Color::white());
        back->titleLabel().setNumberOfLines(1);
        back->titleLabel().setAdjustsFontSizeToFitWidth(true);
        back->titleLabel().setMinimumScaleFactor(0.6);
        back->titleLabel().setLineBreakMode(kit::LineBreakMode::TruncateTail);
        back->addAction(kit::TouchUpInside, [this, alive = alive_](kit::Control&) {
            if (*alive) returnParentNode();
        });
        navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(back));
        return;
    }
    // The bar already has its root look, so there is nothing to restore.
    if (bCurrentRoot) return;
    if (!inPick(state)) {
        returnToGroupRoot();
        navigationItem().setLeftBarButtonItem(aboutButton);
    } else {
        setTitle({});
        navigationItem().setLeftBarButtonItem(nullptr);
    }
}

void AddressbookViewController::returnParentNode() {
    const int32_t state = iViewState();
    if (curShowGroupItem_ && !curShowGroupItem_->groupID.empty()) {
        if (const auto parent = store_->getGroupItemFromUUID(curShowGroupItem_->groupID)) {
            // The folder changes before the slide starts, since the slide's end builds the bar
            // from it.
            curShowGroupItem_ = parent;
            if (state == home::kStateExportPick) {
                clearAllExportStatus();
                composeExportList();
            }
            moveToNextLevel(false);
        }
    }
    // This uses the state read on entry and runs even if there was no parent to go to. The three
    // states named here survive a step back; any other, such as the add-to-folder pick, ends and
    // the screen returns to the plain list.
    if (state != home::kStateList && state != home::kStateExportPick && state != home::kStatePushStatusPick) {
        ResetViewStatus(true);
        setIViewState(home::kStateList);
    }
}
