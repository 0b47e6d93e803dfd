// The multi-view page: its name and title switch, and the channels (added from the device
// list, toggled for audio, moved and deleted in the table's editing mode).
#include <algorithm>
#include <cstdio>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "ui/settings/DetailTableViewController.h"

using settings::Row;

namespace {

// The cap behind multiAddEnabled: with 15 channels adding is still offered, with 16 it is not.
constexpr size_t kMaxMultiChannels = 16;

std::shared_ptr<kit::Label> columnLabel(double x, double width, const std::string& key) {
    auto label = kit::make<kit::Label>(kit::Rect(x, 2, width, 18), kit::localized(key));
    label->setFont(kit::Font::system(12));
    return label;
}

}  // namespace

bool DetailTableViewController::multiAddEnabled() const {
    return curMultiItem && curMultiItem->subItems.size() < kMaxMultiChannels;
}

bool DetailTableViewController::multiEditEnabled() const { return curMultiItem && !curMultiItem->subItems.empty(); }

// Title and the rows not handled here go to shared cell builders; the others are laid out from the
// table's width, or 320 while there is no table.
std::shared_ptr<kit::TableViewCell> DetailTableViewController::multiCell(Row row, int index) {
    auto cell = kit::make<kit::TableViewCell>();
    const double width = table_ ? table_->bounds().width() : 320;
    auto& content = cell->contentView();
    switch (row) {
    case Row::Title: return titleCell(curMultiItem ? curMultiItem->name : std::string());
    case Row::MultiChannelTitle: {
        auto label = kit::make<kit::Label>(kit::Rect(15, 12, 160, 22), kit::localized("Channel Title"));
        content.addSubview(label);
        auto on = kit::make<kit::Switch>(kit::Point{width - kit::Switch::kWidth - 15, 7});
        on->setOn(curMultiItem && curMultiItem->bTitle != 0);
        // The switch writes straight into curMultiItem, which is looked up when the switch
        // changes, so a change without an item is ignored.
        on->addAction(kit::ValueChanged, [this](kit::Control& c) {
            if (curMultiItem) curMultiItem->bTitle = static_cast<kit::Switch&>(c).isOn() ? 1 : 0;
        });
        content.addSubview(on);
        return cell;
    }
    case Row::ItemsHeader:
        content.setBackgroundColor(kit::Color::gray(0.85));
        // The column positions repeat those of the Channel row below, so both must change
        // together. At a width of 320 they are 15, 144, 208 and 262.4.
        content.addSubview(columnLabel(15, 120, "Name"));
        content.addSubview(columnLabel(width * 0.45, 70, "Channel"));
        content.addSubview(columnLabel(width * 0.65, 60, "Audio"));
        content.addSubview(columnLabel(width * 0.82, 60, "Preview"));
        return cell;
    case Row::Empty: {
        auto label = kit::make<kit::Label>(kit::Rect(0, 12, width, 22), kit::localized("Empty"));
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setTextColor(kit::Color::lightGray());
        content.addSubview(label);
        return cell;
    }
    case Row::Channel: {
        // An index that no longer matches a channel gives a blank cell instead of reading past the
        // list.
        if (!curMultiItem || index < 0 || size_t(index) >= curMultiItem->subItems.size()) return cell;
        const auto sub = curMultiItem->subItems[size_t(index)];
        // The channel holds its device only weakly. Once the device is gone, the row stays but has
        // no name, no channel number and no preview button.
        const auto child = sub->childItem.lock();
        content.addSubview(kit::make<kit::Label>(kit::Rect(15, 12, width * 0.45 - 20, 22), child ? child->name() : ""));
        if (child && child->isDVRServer == 1) {
            char text[16];
            std::snprintf(text, sizeof text, "CH%d", int(sub->subCH));
            content.addSubview(kit::make<kit::Label>(kit::Rect(width * 0.45, 12, 70, 22), text));
        }
        auto audio = kit::make<kit::Button>(kit::Rect(width * 0.65, 8, 30, 30));
        audio->setImage(kit::Image::named("addr_select_off"));
        audio->setImage(kit::Image::named("addr_select_on"), kit::StateSelected);
        audio->setSelected(sub->bAudioOn);
        // Editing state is read only while the cell is built, which is why multiEditClicked
        // reloads the table after switching it.
        audio->setHidden(table_ && table_->isEditing());
        // This action keeps the row's index, so cells must be rebuilt when the channel order
        // changes. The preview action below keeps the channel itself and doesn't depend on its
        // position.
        audio->addAction(kit::TouchUpInside, [this, index](kit::Control&) { multiAudioClicked(size_t(index)); });
        content.addSubview(audio);
        auto preview = kit::make<kit::Button>(kit::Rect(width * 0.82, 8, 30, 30));
        preview->setImage(kit::Image::named("edit_preview"));
        preview->setHidden(!child || child->webServerID == 0xFFFD);
        preview->addAction(kit::TouchUpInside, [this, sub](kit::Control&) { previewButtonClicked2(sub); });
        content.addSubview(preview);
        return cell;
    }
    default:
        return entryCell(row);
    }
}

// During a preview snapshot run the method hands itself to afterPreviewCapture and returns. The
// later call starts from the top, so the channel limit is tested against the list as it is then.
// The weak pointer turns that call into nothing if the page is gone.
void DetailTableViewController::multiAddClicked() {
    endEditing();
    if (host_->isPreviewSnapshotRun()) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        afterPreviewCapture([weak] {
            if (auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock())) self->multiAddClicked();
        });
        return;
    }
    if (!multiAddEnabled()) return;
    if (table_) table_->setEditing(false, false);
    isEditMultiItemCH = false;
    openCheckList(16, 8);
}

// Device and permission are checked before the view state changes, so a refused preview leaves the
// state as it was. The callback shares ownership of the channel, which therefore outlives its
// removal from the list, but holds the page only weakly.
void DetailTableViewController::previewButtonClicked2(const std::shared_ptr<MultiSubItem>& channel) {
    const auto child = channel ? channel->childItem.lock() : nullptr;
    if (!child) return;
    if (child->permissionStatus == 0) {
        const auto text = app::permissionDeviceString(child->permissionDenyFor);
        showAlert(text ? *text : kit::localized("Forbidden!"));
        return;
    }
    iViewState_ = 9;
    std::weak_ptr<ViewController> weak = weak_from_this();
    afterPreviewCapture([weak, channel] {
        if (auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock()))
            self->openPreviewPage(0, channel);
    });
}

void DetailTableViewController::multiEditClicked() {
    // With an empty list this returns before the toggle, so it can't end editing once the last
    // channel is gone; commitEditingStyle does that itself.
    if (!table_ || !multiEditEnabled()) return;
    table_->setEditing(!table_->isEditing(), true);
    reloadTable();
}

void DetailTableViewController::multiAudioClicked(size_t channel) {
    if (!curMultiItem || channel >= curMultiItem->subItems.size()) return;
    auto& sub = *curMultiItem->subItems[channel];
    // Only this channel's flag flips; the others keep theirs, so several channels can have audio
    // on at once.
    sub.bAudioOn = !sub.bAudioOn;
    reloadTable();
}

bool DetailTableViewController::canEditRow(kit::TableView&, kit::IndexPath ip) {
    if (page() == Page::Rule) return ruleCanEdit(ip);
    // Row 0 of section 1 is the column header, so channels start at row 1 and channel n sits in
    // row n + 1.
    return page() == Page::MultiView && ip.section == 1 && ip.row >= 1 && multiEditEnabled();
}

bool DetailTableViewController::canMoveRow(kit::TableView& table, kit::IndexPath ip) { return canEditRow(table, ip); }

kit::IndexPath DetailTableViewController::targetIndexPathForMove(kit::TableView&, kit::IndexPath from,
                                                                  kit::IndexPath proposed) {
    // A drop outside the channel section sends the row back to where it started, and a drop on the
    // header row is moved down to the first channel row.
    if (proposed.section != 1) return from;
    if (proposed.row < 1) proposed.row = 1;
    return proposed;
}

void DetailTableViewController::commitEditingStyle(kit::TableView&, kit::TableViewCell::EditingStyle style,
                                                   kit::IndexPath ip) {
    if (page() == Page::Rule) {
        if (style == kit::TableViewCell::EditingStyle::Delete) ruleCommitDelete(ip);
        return;
    }
    if (style != kit::TableViewCell::EditingStyle::Delete || !curMultiItem || ip.section != 1 || ip.row < 1) return;
    auto& subs = curMultiItem->subItems;
    // Row 3 stands for channel 2, because the header takes row 0.
    const size_t at = size_t(ip.row - 1);
    if (at >= subs.size()) return;
    subs.erase(subs.begin() + std::ptrdiff_t(at));
    // Editing must end here with the last channel, since multiEditClicked does nothing on an empty
    // list.
    if (subs.empty() && table_) table_->setEditing(false, false);
    reloadTable();
}

void DetailTableViewController::moveRow(kit::TableView&, kit::IndexPath from, kit::IndexPath to) {
    if (!curMultiItem || from.section != 1 || to.section != 1) return;
    auto& subs = curMultiItem->subItems;
    // Clamping to 1 before subtracting keeps row 0 from becoming -1 and wrapping to a huge size_t.
    const size_t a = size_t(std::max(from.row, 1) - 1);
    const size_t b = size_t(std::max(to.row, 1) - 1);
    if (a >= subs.size() || b >= subs.size() || a == b) return;
    // The copied pointer keeps the channel alive between erase and insert.
    auto moving = subs[a];
    subs.erase(subs.begin() + std::ptrdiff_t(a));
    // The target index counts positions after the removal. Moving row 1 to row 3 in A, B, C gives
    // a = 0 and b = 2: erasing leaves B, C, and inserting at 2 gives B, C, A. As b was below the
    // old size, it is at most the end of the shortened list.
    subs.insert(subs.begin() + std::ptrdiff_t(b), moving);
    rebuildLayout();
}
