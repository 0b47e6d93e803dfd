/*
 * Drives one table of choices whose content, current mark and effect all hang on dataKind.
 * loadEntries turns the kind and its owner object into rows, currentRow maps the owner's stored
 * value back to a row, and a tap goes through selectRow. There a kind either acts by itself
 * (adding a device, toggling a flag, opening an editor) or moves lastIndex, after which write
 * stores the value at once or writeOnLeaving stores it when the view disappears. dataKind and the
 * owners must therefore be set before the view loads. The small option classes near the end let
 * the configuration form and the person editor serve as such owners.
 */
#include "ui/settings/CheckListController.h"

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/AddrItem.h"
#include "app/DelegateServices.h"
#include "app/ErrorTexts.h"
#include "app/MultiItem.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIRecords.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "ui/analytics/FaceDetailViewController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"
#include "ui/settings/PreviewViewController.h"

namespace {

// Devices with this webServerID are let through without a query in addDevice, and
// handleQueryResult overrides their permission and multi-login fields after a positive result.
constexpr uint16_t kLiteServerID = 0xFFFD;

std::string upper(std::string text) {
    // The cast to uint8_t matters: passing a negative char to toupper is undefined, and bytes
    // above 127 are negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return text;
}

// Empty text gives no parts at all, but empty fields inside a text are kept: "A,,B" gives "A", ""
// and "B", and "A," gives "A" and "".
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t from = 0;
    for (;;) {
        const size_t end = text.find(at, from);
        parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return parts;
}

std::string withUnit(int n, const char* unit) { return std::to_string(n) + " " + kit::localized(unit); }

std::string format(const char* pattern, int n) {
    // snprintf cuts at 31 characters. The patterns used here ("CH%d", "Profile%d", "pva%d.wav")
    // stay below that for any int.
    char text[32];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// The app-settings kinds: the values each row stands for.
const std::vector<int> kLatencies = {50, 100, 200, 350, 500};
// Position in these arrays is the row number, so a change here must keep the order and length of
// the matching rows in loadEntries. Kind 6 builds its labels from the numbers; the other kinds
// spell theirs out separately.
const std::vector<int> kSeqTimes = {3, 5, 10, 15};
// The number stored for kind 10 is also the count playTone uses for its repeats.
const std::vector<int> kToneRepeats = {1, 3, 10};
const std::vector<int> kBufferSizes = {128, 256, 512, 1024};
const std::vector<int> kRecordLengths = {10, 30, 60, 180};
// Kind 25's levels as the plate record holds them (shown localised).
const std::vector<std::string> kLevels = {"NORMAL", "MIDDLE", "HIGH"};

// A stored value that is not among the offered ones gives -1, which leaves the list without a
// mark.
int indexOf(const std::vector<int>& values, int value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : int(it - values.begin());
}

// Kind 30: "ScrollLeft" and "ScrollUp" have titles of their own; other actions show localised.
std::string ledActionTitle(const std::string& action) {
    if (lower(action) == "scrollleft") return kit::localized("Scroll Left");
    if (lower(action) == "scrollup") return kit::localized("Scroll Up");
    return kit::localized(action);
}

// Decides whether kind 11 offers three streams or two. Kind 13 uses a looser test that does not
// look at supportStreamPath.
bool nvrStreamTypes(const AddrItem& w) {
    return (w.webServerID == 98 && w.supportStreamPath == 2) || w.hybridLikeNVRStreamPath == 1;
}

}  // namespace

CheckListController::CheckListController() = default;

CheckListController::~CheckListController() {
    stopAudio();
}

void CheckListController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    table_->separatorInset = {0, 0, 0, 0};
    // shared_from_this throws unless a shared_ptr already owns the controller, so this method
    // cannot be run from the constructor.
    auto self = std::static_pointer_cast<CheckListController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    // Read once while the view is built; changing dataKind afterwards would not change the
    // selection mode.
    table_->allowsMultipleSelection = dataKind == 32;
    view()->addSubview(table_);
}

void CheckListController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The reset makes loadEntries look up the owner's current value, since it keeps a lastIndex
    // that is not negative.
    lastIndex = -1;
    loadEntries();
}

// Rebuilds the rows from scratch. Kinds 9, 11 and 13 fill values_ in step with listData, because
// their stored value cannot be worked out from the row number; kind 16 does the same with
// devices_. A new kind also needs its cases in currentRow and in write or writeOnLeaving if it
// stores a choice.
void CheckListController::loadEntries() {
    loaded_ = true;
    listData.clear();
    values_.clear();
    devices_.clear();
    AddrItem* w = detailParentView ? detailParentView->currentItem.get() : nullptr;
    switch (dataKind) {
    case 0:
        for (const char* q : {"BEST", "HIGH", "NORMAL", "BASIC"}) listData.push_back(kit::localized(q));
        break;
    case 1:
        for (int i = 1; i <= 5; ++i) listData.push_back(std::to_string(i));
        break;
    case 2: {
        // Without an item, or with audioSupportCH at 0, six channels are offered.
        const int n = w && w->audioSupportCH != 0 ? w->audioSupportCH.load() : 6;
        for (int i = 1; i <= n; ++i) listData.push_back(format("CH%d", i));
        break;
    }
    case 3: {
        const int reported = dlOptParentView ? dlOptParentView->loggedInChannels() : 0;
        // A count of zero or less falls back to 16 channels.
        const int n = reported > 0 ? reported : 16;
        for (int i = 1; i <= n; ++i) listData.push_back(format("CH%d", i));
        break;
    }
    case 9: {
        const uint32_t mask = playChannelParent ? playChannelParent->emailFileCHMask() : 0;
        // Bit 0 is CH1. A mask of 0x5 gives the rows CH1 and CH3 with values_ {1, 3}, so the row
        // number alone no longer tells the channel.
        for (int bit = 0; bit < 16; ++bit) {
            if (!(mask & (1u << bit))) continue;
            listData.push_back(format("CH%d", bit + 1));
            values_.push_back(bit + 1);
        }
        break;
    }
    case 5:
        // These five labels pair by position with kLatencies, so "Default" stands for 200.
        for (const char* l : {"Lowest Latency", "Low Latency", "Default", "Fluency", "Better Fluency"})
            listData.push_back(kit::localized(l));
        break;
    case 6:
        for (int s : kSeqTimes) listData.push_back(withUnit(s, "Seconds"));
        break;
    case 7:
        listData = {"1080P", "720P", "1.3M", "D1"};
        break;
    case 8:
        // The row number itself is stored, and playTone derives the file name from it, so
        // reordering these names would change what a saved setting plays.
        listData = {kit::localized("Default"), "Alarm 1", "Alarm 2", "Alarm 3", "Beep 1", "Beep 2",
                    "Beep 3",                  "Coin",    "Ding",    "Ring",    "Submarine"};
        break;
    case 10:
        listData = {withUnit(1, "Second"), withUnit(3, "Seconds"), withUnit(10, "Seconds")};
        break;
    case 11:
        // Both lists share the same stored codes. The shorter one skips 1, so its second row still
        // stores 2, as "Record Stream" does in the longer one.
        if (w && nvrStreamTypes(*w)) {
            listData = {kit::localized("Sub Stream"), kit::localized("Live Stream"), kit::localized("Record Stream")};
            values_ = {0, 1, 2};
        } else {
            listData = {kit::localized("Sub Stream"), kit::localized("Record Stream")};
            values_ = {0, 2};
        }
        break;
    case 12:
        if (detailParentView && detailParentView->pCapabilityInfo) {
            const auto& profile = detailParentView->pCapabilityInfo->profile;
            // The count comes from the device's capability record, so it is held to 0..8, the same
            // bound cellForRow checks before reading a profile row.
            const int count = std::clamp(profile.iCount, 0, 8);
            for (int i = 0; i < count; ++i) listData.push_back(format("Profile%d", i + 1));
        }
        break;
    case 13:
        if (w && (w->webServerID == 98 || w->hybridLikeNVRStreamPath == 1)) {
            // For these devices w->resolution holds 4 or 7 according to the stream chosen, in
            // place of a code looked up from a resolution name.
            listData = {kit::localized("Sub Stream"), kit::localized("Live Stream")};
            values_ = {4, 7};
        } else if (w) {
            // The names are shown in upper case but looked up in lower case; the code lands in
            // values_ at the same index as its label.
            for (const std::string& name : split(w->resList(), ',')) {
                listData.push_back(upper(name));
                values_.push_back(resolution_code_from_name(lower(name).c_str()));
            }
        }
        break;
    case 14:
        listData = {kit::localized("High Resolution"), kit::localized("Low Resolution")};
        break;
    case 15:
        listData = {"128KB", "256KB", "512KB", "1MB"};
        break;
    case 16:
        // The list is copied once so that row numbers keep pointing at the same devices while the
        // view is open; selectRow and cellForRow both index devices_.
        if (detailParentView) devices_ = detailParentView->host().addressList();
        for (const auto& d : devices_) listData.push_back(d->name());
        break;
    case 18:
        listData = {withUnit(10, "Seconds"), withUnit(30, "Seconds"), withUnit(1, "Minute"), withUnit(3, "Minutes")};
        break;
    // ---- (title) kind 20
    case 20: {
        const auto table = w ? w->pDVRCamera() : nullptr;
        for (int channel = 1; w && channel <= int(w->videoSupportCH); ++channel) {
            std::string title;
            // With a title table, channels beyond its last row get an empty title. The "CHn" names
            // appear only when there is no table at all.
            if (table && channel <= app::kDVRCameraRows) {
                const auto& row = (*table)[size_t(channel - 1)].title;
                // strnlen keeps the read inside the fixed-size field even when the title fills it
                // and has no terminator.
                title.assign(row, strnlen(row, sizeof row));
            }
            listData.push_back(table ? title : format("CH%d", channel));
        }
        break;
    }
    case 21:
        if (optionParentView) {
            // Both texts are put in upper case before comparing, so a difference in case between
            // the offered and the chosen items does not lose a mark.
            const std::vector<std::string> chosen = split(upper(optionParentView->display()), ',');
            for (const std::string& item : split(upper(optionParentView->displayList()), ',')) {
                // "NONE" is what viewWillDisappear stores for an empty choice, so it is a marker
                // and not an item to tick.
                if (item == "NONE") continue;
                listData.push_back(item);
                faceSelect.push_back(std::find(chosen.begin(), chosen.end(), item) != chosen.end() ? "1" : "0");
            }
        }
        break;
    case 32:
        if (optionParentView) listData = optionParentView->eventTypeArr();
        break;
    // ---- (acctforms) the configuration pages, the HTTP form and the person editor.
    case 24:
        // Ten rows, 50 to 500. The row text is the value itself: currentRow compares it as text
        // and writeOnLeaving parses it back.
        for (int ms = 50; ms <= 500; ms += 50) listData.push_back(std::to_string(ms));
        break;
    case 25:
        for (const std::string& level : kLevels) listData.push_back(kit::localized(level));
        break;
    case 26:
        if (auto form = accountParentView.lock()) listData = form->getHttpMethodList();
        break;
    case 29:
        if (auto form = accountParentView.lock()) {
            // Only aliases the form does not use yet are offered, so one alias cannot be picked
            // twice from here.
            const std::vector<std::string> chosen = form->getAliasParams();
            for (const std::string& alias : form->getAliasList())
                if (std::find(chosen.begin(), chosen.end(), alias) == chosen.end()) listData.push_back(alias);
        }
        break;
    case 30:
        if (optionParentView) listData = split(optionParentView->ledActionList(), ';');
        break;
    case 31:
        listData = {"White", "Black", "Visitor"};
        break;
    case 33:
    case 34:
        loadCloudEntries();
        break;
    default:
        // An unknown kind leaves an empty table and a log line.
        vm_log_warning("CheckListController: kind %d is not in this program yet", dataKind);
        break;
    }
    // A row already chosen survives a second load, such as the one after a title was edited; the
    // owner is asked only when there is none.
    if (lastIndex < 0) lastIndex = currentRow();
}

// Finds the first entry equal to value, or -1. Kind 25 passes kLevels as names because its
// listData holds translated texts, which would not match the stored level.
int CheckListController::rowOf(const std::string& value, bool ignoringCase,
                               const std::vector<std::string>& names) const {
    // The entries as stored (the kinds that show localised texts keep the stored names apart).
    const std::vector<std::string>& entries = names.empty() ? listData : names;
    for (size_t i = 0; i < entries.size(); ++i)
        if (ignoringCase ? lower(entries[i]) == lower(value) : entries[i] == value) return int(i);
    return -1;
}

// The reverse of write and writeOnLeaving: each case must undo exactly what they store, or the
// mark appears on the wrong row when the list is opened again. A missing owner gives -1.
int CheckListController::currentRow() const {
    AddrItem* w = detailParentView ? detailParentView->currentItem.get() : nullptr;
    const CheckListSettingsOwner* s = settingParentView.get();
    // Used by the kinds whose codes have gaps. A streamPath of 2 is row 2 in the three-stream list
    // but row 1 in the two-stream one.
    auto valueRow = [&](int value) {
        const auto it = std::find(values_.begin(), values_.end(), value);
        return it == values_.end() ? -1 : int(it - values_.begin());
    };
    int row = -1;
    switch (dataKind) {
    case 0: row = w ? w->quality.load() : -1; break;
    case 1: row = s ? s->curTurbo - 1 : -1; break;
    case 2: row = w ? w->audioActiveCH - 1 : -1; break;
    case 3: row = dlOptParentView ? dlOptParentView->getChannel() - 1 : -1; break;
    case 5: row = s ? indexOf(kLatencies, s->cacheSize) : -1; break;
    case 6: row = s ? indexOf(kSeqTimes, s->seqTime) : -1; break;
    case 7: row = s ? s->dlresolution - 1 : -1; break;
    case 8: row = s ? s->sndIndex : -1; break;
    case 10: row = s ? indexOf(kToneRepeats, s->sndduration) : -1; break;
    case 11: row = w ? valueRow(w->streamPath) : -1; break;
    case 12: row = w ? w->profileIndex - 1 : -1; break;
    case 13: row = w ? valueRow(w->resolution) : -1; break;
    // A dlResolution of 1 is the first row and any other value the second; write stores 1 and 0.
    case 14: row = processItem ? (processItem->dlResolution == 1 ? 0 : 1) : -1; break;
    case 15: row = s ? indexOf(kBufferSizes, s->cacheSize2) : -1; break;
    case 18: row = s ? indexOf(kRecordLengths, s->recordDuration) : -1; break;
    // ---- (acctforms)
    case 24:
        // An interval that is not one of the offered steps, such as 120, matches no text and
        // leaves the list unmarked.
        if (const auto interval = optionParentView ? optionParentView->faceInterval() : std::nullopt)
            row = rowOf(std::to_string(*interval), false);
        break;
    case 25: row = optionParentView ? rowOf(optionParentView->lprLevel(), true, kLevels) : -1; break;
    case 26:
        if (auto form = accountParentView.lock()) row = rowOf(form->curHttpMethod(), true);
        break;
    case 30: row = optionParentView ? rowOf(optionParentView->getLedActionValue(), true) : -1; break;
    case 31: row = optionParentView ? rowOf(optionParentView->getCurrentList(), true) : -1; break;
    default: break;
    }
    // One check covers all the cases above: an owner value outside the list, such as an
    // audioActiveCH of 0 giving row -1, ends as "no row".
    return row >= 0 && size_t(row) < listData.size() ? row : -1;
}

// The kinds named here only move lastIndex or their flags on a tap. Each needs a matching store
// when the view goes: kind 21 in viewWillDisappear, the others in writeOnLeaving.
bool CheckListController::writesAtOnce() const {
    switch (dataKind) {
    case 21:
    case 24:
    case 25:
    case 26:
    case 30:
    case 31: return false;  // on leaving
    default: return true;
    }
}

void CheckListController::writeOnLeaving() {
    // With no row marked nothing is stored, so an owner value that the list does not offer is left
    // alone.
    if (lastIndex < 0 || size_t(lastIndex) >= listData.size()) return;
    const std::string& entry = listData[size_t(lastIndex)];
    switch (dataKind) {
    case 24:
        if (optionParentView) optionParentView->setTimeInterval(std::atoi(entry.c_str()));
        break;
    case 25:
        // Stores the untranslated name from kLevels; entry holds the localised text here, which
        // currentRow could not match again.
        if (optionParentView) optionParentView->setLPRLevel(kLevels[size_t(lastIndex)]);
        break;
    case 26:
        if (auto form = accountParentView.lock()) form->setHttpMethod(entry);
        break;
    case 30:
        if (optionParentView) optionParentView->setLedActionValue(entry);
        break;
    case 31:
        if (optionParentView) optionParentView->setCurrentList(entry);
        break;
    default: break;
    }
}

// Stores the row for the kinds that take effect on the tap. Owners that are not set are skipped
// silently.
void CheckListController::write(int row) {
    if (row < 0 || size_t(row) >= listData.size()) return;
    AddrItem* w = detailParentView ? detailParentView->currentItem.get() : nullptr;
    CheckListSettingsOwner* s = settingParentView.get();
    // The index is held to the last value, so a list with more labels than values cannot read past
    // the array.
    auto at = [row](const std::vector<int>& values) { return values[std::min(size_t(row), values.size() - 1)]; };
    switch (dataKind) {
    case 0: if (w) w->quality = uint8_t(row); break;
    case 1: if (s) s->curTurbo = row + 1; break;
    case 2: if (w) w->audioActiveCH = uint8_t(row + 1); break;
    case 3: if (dlOptParentView) dlOptParentView->setChannel(row + 1); break;
    case 5: if (s) s->cacheSize = at(kLatencies); break;
    case 6: if (s) s->seqTime = at(kSeqTimes); break;
    case 7: if (s) s->dlresolution = row + 1; break;
    case 8:
        if (s) s->sndIndex = row;
        break;
    case 10: if (s) s->sndduration = at(kToneRepeats); break;
    case 11: if (w && size_t(row) < values_.size()) w->streamPath = uint8_t(values_[size_t(row)]); break;
    case 12: if (w) w->profileIndex = uint8_t(row + 1); break;
    case 13:
        // A row whose code is 0 or less leaves the item's resolution as it was.
        if (w && size_t(row) < values_.size() && values_[size_t(row)] > 0) w->resolution = uint8_t(values_[size_t(row)]);
        break;
    case 14: if (processItem) processItem->dlResolution = row == 0 ? 1 : 0; break;
    case 15: if (s) s->cacheSize2 = at(kBufferSizes); break;
    case 18: if (s) s->recordDuration = at(kRecordLengths); break;
    default: break;
    }
}

// The mark has three sources: faceSelect for kind 21, the owner's dicEventType for kind 32, and
// lastIndex for the single-choice kinds. Kinds 16 and 33 show none.
bool CheckListController::isMarked(int row) const {
    if (row < 0 || size_t(row) >= listData.size()) return false;
    if (dataKind == 21) return size_t(row) < faceSelect.size() && faceSelect[size_t(row)] == "1";
    if (dataKind == 32) {
        if (!optionParentView) return false;
        const auto it = optionParentView->dicEventType.find(listData[size_t(row)]);
        return it != optionParentView->dicEventType.end() && it->second == "1";
    }
    if (dataKind == 16 || dataKind == 33) return false;
    return row == lastIndex;
}

// Cases that return have handled the tap completely. Those that break fall through to the
// single-choice handling at the end.
void CheckListController::selectRow(int row) {
    if (row < 0 || size_t(row) >= listData.size()) return;
    switch (dataKind) {
    case 16:
        if (size_t(row) < devices_.size()) addDevice(devices_[size_t(row)]);
        return;
    case 33:
        return;  // its rows are not selectable
    case 9:
        // One channel of the clip plays: the mask keeps its bit, and the home screen takes the
        // list away and plays.
        if (!playChannelParent || size_t(row) >= values_.size()) return;
        // values_ counts channels from 1 and the mask counts bits from 0: channel 3 gives 1 << 2,
        // so the mask becomes 4.
        playChannelParent->setEmailFileCHMask(1u << (values_[size_t(row)] - 1));
        playChannelParent->playChannelChosen();
        return;
    case 20:
        openTitleEditor(row);
        return;
    case 21:
        // Only the flag changes here; the owner receives the joined choice when the view
        // disappears.
        faceSelect[size_t(row)] = faceSelect[size_t(row)] == "1" ? "0" : "1";
        reload();
        return;
    case 29:
        // An alias goes to the HTTP form at once, and the list leaves.
        if (auto form = accountParentView.lock()) form->appendAliasParam(listData[size_t(row)]);
        closeView();
        return;
    case 32: {
        if (!optionParentView) return;
        auto& types = optionParentView->dicEventType;
        const std::string& type = listData[size_t(row)];
        // The lookup with [] adds an empty entry for a type the map does not hold yet, which
        // counts as off.
        if (types[type] == "1") {
            const auto on = std::count_if(listData.begin(), listData.end(),
                                          [&](const std::string& t) { return types.count(t) && types[t] == "1"; });
            // At least one type has to stay on. With two on, a tap turns one off; a tap on the
            // remaining one finds a count of 1 and changes nothing.
            if (on >= 2) types[type] = "0";
        } else {
            types[type] = "1";
        }
        reload();
        return;
    }
    default:
        break;
    }
    // A tap on the row already marked stores nothing and needs no redraw, yet for kind 8 it still
    // plays the tone again below.
    if (row != lastIndex) {
        lastIndex = row;
        if (writesAtOnce()) write(row);
        reload();
    }
    if (dataKind == 8) playTone(row);
}

void CheckListController::playTone(int row) {
    // Ends any earlier preview first; the count and flag it clears are set anew below, so it must
    // come before them.
    stopAudio();
    if (!sound) return;
    // A setting of zero or less still gives one play.
    sndPlayCnt = settingParentView ? std::max(1, settingParentView->sndduration) : 1;
    // Tone files count from 1 while rows count from 0, so the first row plays pva1.wav.
    const std::string file = format("pva%d.wav", row + 1);
    const uint64_t generation = ++toneGeneration_;
    sndPlaying = true;
    // Each completion plays the tone again until the count runs out; a later preview or a stop
    // ends the chain (its generation is no longer the list's).
    auto again = std::make_shared<std::function<void()>>();
    // The function refers to itself only weakly. A strong pointer inside its own captures would be
    // a cycle that is never freed; the completion callback handed to play carries the strong one
    // and keeps it alive between plays.
    std::weak_ptr<std::function<void()>> weakAgain = again;
    // A completion may come after the list is gone, so the controller is held weakly and locked on
    // each call.
    std::weak_ptr<ViewController> weak = weak_from_this();
    *again = [weak, file, generation, weakAgain] {
        auto self = std::static_pointer_cast<CheckListController>(weak.lock());
        auto next = weakAgain.lock();
        if (!self || !next || !self->sndPlaying || self->toneGeneration_ != generation) return;
        // sndPlayCnt still includes the play that has just ended. With 3, the completions lower it
        // to 2 and then 1, starting a play each time, and the third completion stops: three plays
        // in all.
        if (self->sndPlayCnt < 2) {
            self->stopAudio();
            return;
        }
        --self->sndPlayCnt;
        if (!self->sound->play(file, [next] { (*next)(); })) self->stopAudio();
    };
    if (!sound->play(file, [again] { (*again)(); })) sndPlaying = false;  // a tone that cannot be made
}

void CheckListController::stopAudio() {
    // The new generation makes a completion that is still pending give up, even if another preview
    // has set sndPlaying again by then.
    ++toneGeneration_;
    sndPlaying = false;
    sndPlayCnt = 0;
}

// Decides whether a device can join the multi view now, must be queried first, or is refused. The
// order of the tests matters: a permissionStatus of 255 leads to a query before the other fields
// are looked at.
void CheckListController::addDevice(const std::shared_ptr<AddrItem>& d) {
    if (!detailParentView || !d) return;
    DetailFormHost& host = detailParentView->host();
    bool mustRead = false;
    if (d->permissionStatus == 255) {
        mustRead = true;
    } else if (d->bSupportMultiLogin == 2) {
        // A recorder that reports fewer than two channels is queried first; other devices with
        // this multi-login value go straight on.
        mustRead = d->isDVRServer == 1 && d->videoSupportCH < 2;
    } else if (d->bSupportMultiLogin == 1) {
        showAlert(host.errTOString(-62, d.get()));
        return;
    } else if (d->permissionStatus == 0) {
        showAlert(host.errTOString(-64, d.get()));
        return;
    } else {
        mustRead = true;
    }
    // This comes after the refusals above, so it cancels a query but does not undo a refusal that
    // has already returned.
    if (d->webServerID == kLiteServerID) {
        d->permissionStatus = 1;
        mustRead = false;
    }
    if (mustRead) {
        // Set before the query starts, so the form already refers to this list when an answer
        // comes.
        detailParentView->childView = std::static_pointer_cast<CheckListController>(shared_from_this());
        detailParentView->queryServerType(d);
        return;
    }
    // The -1 says that no query was made. It skips the tests for a failed (0) and an answered
    // (above 0) query, while the permission test still applies.
    handleQueryResult(d, -1);
}

void CheckListController::handleQueryResult(const std::shared_ptr<AddrItem>& d, int result) {
    // didSelectRow leaves the tapped row of kind 16 highlighted while the device is being queried;
    // the highlight ends here.
    if (table_)
        if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRow(*selected, true);
    if (!d || !detailParentView) return;
    DetailFormHost& host = detailParentView->host();
    if (result == 0) {
        if (host.isNetworkAvailable() == 0) showAlert(kit::localized("Undefine error happened!"));
        return;
    }
    // Must precede the two tests below, which would otherwise judge the device by the fields this
    // replaces.
    if (result > 0 && d->webServerID == kLiteServerID) {
        d->permissionStatus = 1;
        d->bSupportMultiLogin = 2;
    }
    if (d->permissionStatus == 0) {
        const auto text = app::permissionDeviceString(d->permissionDenyFor);
        showAlert(text ? *text : kit::localized("Forbidden!"));
        return;
    }
    // Tested only after a real answer: a device let through by its webServerID in addDevice can
    // arrive with -1 and another multi-login value.
    if (result > 0 && d->bSupportMultiLogin != 2) {
        showAlert(kit::localized("Your device doesn't support this function!"));
        return;
    }
    auto view = detailParentView->curMultiItem;
    if (!view) return;
    // A recorder is not added as a whole; the user picks its channels in a grid. Any other device
    // becomes one sub item below.
    if (d->isDVRServer == 1) {
        openChannelGrid(d, *view);
        return;
    }
    // Compares the device objects themselves. An entry whose device no longer exists locks to null
    // and so cannot match d.
    const bool present = std::any_of(view->subItems.begin(), view->subItems.end(),
                                     [&](const std::shared_ptr<MultiSubItem>& sub) { return sub->childItem.lock() == d; });
    if (present) {
        displayAddFailAlert();
        return;
    }
    auto sub = std::make_shared<MultiSubItem>();
    // The sub item does not own the device, so it stays usable only as long as something else
    // holds it.
    sub->childItem = d;
    view->subItems.push_back(sub);
    detailParentView->isNeedReloadTable = true;
    closeView();
}

void CheckListController::openChannelGrid(const std::shared_ptr<AddrItem>& d, const MultiItem& view) {
    // The recorder's channels that the multi view does not show yet.
    std::vector<int> free;
    // With four channels and channel 2 already in the view, free becomes {1, 3, 4}.
    for (int channel = 1; channel <= int(d->videoSupportCH); ++channel) {
        const bool shown = std::any_of(view.subItems.begin(), view.subItems.end(), [&](const auto& sub) {
            return sub->childItem.lock() == d && sub->subCH != 0 && sub->subCH == channel;
        });
        if (!shown) free.push_back(channel);
    }
    if (free.empty()) {
        showAlert(kit::localized("No valid channel to choose!"));
        return;
    }
    auto previewHost = detailParentView->host().previewHost();
    auto* nav = navigationController();
    if (!previewHost || !nav) {
        vm_log_warning("CheckListController: no channel grid to open for the recorder");
        return;
    }
    auto grid = kit::make<PreviewViewController>(std::move(previewHost));
    grid->mode = 1;
    grid->curItem = d;
    // The size must be taken before the next line moves the vector away.
    grid->multiCHCount = int(free.size());
    grid->shotCHArr = std::move(free);
    grid->parentViewCtrl = detailParentView;
    // Tells viewWillAppear that the next return to this list comes from the grid.
    detailParentView->isEditMultiItemCH = true;
    nav->pushViewController(grid, true);
}

// ---- (title) kind 20's editor and kind 21's opener

void CheckListController::openTitleEditor(int row) {
    if (bCaptureImage || !detailParentView) return;
    auto* nav = navigationController();
    if (!nav) return;
    // Makes viewWillAppear load the titles again and drop the editor when the user comes back.
    editingTitle = true;
    auto editor = kit::make<AccountTableViewController>(1);
    editor->editIndex = row;
    editor->listParentView = std::static_pointer_cast<CheckListController>(shared_from_this());
    editor->detailParentView = detailParentView;
    accountModifyViewController = editor;
    nav->pushViewController(editor, true);
}

namespace {

// What the face, plate and LED configuration pages offer their lists: the display items (kind
// 21), the face interval (24), the plate level (25) and the LED action (30) of the form's records.
class FormOptions final : public CheckListOptionOwner {
public:
    // The form is held weakly, so these options alone do not keep it alive. Once it is gone the
    // getters give empty values and the setters that go to the form do nothing.
    FormOptions(std::weak_ptr<DetailTableViewController> form, std::function<void(const std::string&)> set)
        : form_(std::move(form)), set_(std::move(set)) {}
    std::string displayList() override { return text(&ZKV::_tagZKV_FR::displaylist, &ZKV::_tagZKV_LPR::displaylist); }
    std::string display() override { return text(&ZKV::_tagZKV_FR::display, &ZKV::_tagZKV_LPR::display); }
    void setFaceDisplayString(const std::string& display) override {
        // A callback given by the opener takes the place of the form's own setter.
        if (set_) set_(display);
        else if (auto form = form_.lock()) form->setFaceDisplayString(display);
    }
    std::optional<unsigned> faceInterval() override {
        auto form = form_.lock();
        return form ? std::optional<unsigned>(form->frConfig.interval) : std::nullopt;
    }
    void setTimeInterval(int interval) override {
        if (auto form = form_.lock()) form->setTimeInterval(interval);
    }
    std::string lprLevel() override {
        auto form = form_.lock();
        return form ? std::string(form->lprConfig.level, strnlen(form->lprConfig.level, sizeof form->lprConfig.level))
                    : std::string();
    }
    void setLPRLevel(const std::string& level) override {
        if (auto form = form_.lock()) form->setLPRLevel(level);
    }
    std::string ledActionList() override {
        auto form = form_.lock();
        const ZKV::_tagZKV_LED* led = form ? form->getLedConfigInfo() : nullptr;
        // The action list is a plain pointer that may be null even when the record exists; both
        // cases give an empty list.
        return led && led->pLEDActionList ? std::string(led->pLEDActionList) : std::string();
    }
    std::string getLedActionValue() override {
        auto form = form_.lock();
        return form ? form->getLedActionValue() : std::string();
    }
    void setLedActionValue(const std::string& action) override {
        if (auto form = form_.lock()) form->setLedActionValue(action);
    }

private:
    using FaceText = char (ZKV::_tagZKV_FR::*)[64];
    using PlateText = char (ZKV::_tagZKV_LPR::*)[64];
    // Reads one text field from either the face or the plate record, as the form's isFaceConfig
    // says. The member pointers let displayList and display share this choice, and strnlen covers
    // a field with no terminator in its 64 characters.
    std::string text(FaceText face, PlateText plate) const {
        auto form = form_.lock();
        if (!form) return {};
        const char* field = form->isFaceConfig ? form->frConfig.*face : form->lprConfig.*plate;
        return std::string(field, strnlen(field, 64));
    }
    std::weak_ptr<DetailTableViewController> form_;
    std::function<void(const std::string&)> set_;
};

// The person editor's list (kind 31).
class PersonListOption final : public CheckListOptionOwner {
public:
    // Serves only kind 31 and holds the editor weakly; with the editor gone, the list opens
    // unmarked and a choice is dropped.
    explicit PersonListOption(std::weak_ptr<analytics::FaceDetailViewController> editor) : editor_(std::move(editor)) {}
    std::string getCurrentList() override {
        auto editor = editor_.lock();
        return editor ? editor->getCurrentList() : std::string();
    }
    void setCurrentList(const std::string& list) override {
        if (auto editor = editor_.lock()) editor->setCurrentList(list);
    }

private:
    std::weak_ptr<analytics::FaceDetailViewController> editor_;
};

}  // namespace

// Opens the kind 21 list over the form and returns false, with nothing changed, when there is no
// form or it has no navigation controller. An empty callback sends the choice to the form itself.
bool CheckListController::openDisplayItems(const std::shared_ptr<DetailTableViewController>& form,
                                           std::function<void(const std::string&)> setFaceDisplayString) {
    auto* nav = form ? form->navigationController() : nullptr;
    if (!nav) return false;
    form->setViewState(17);
    auto list = kit::make<CheckListController>();
    list->dataKind = 21;
    // The list keeps a reference to the form and the form gets one to the list below;
    // viewWillDisappear drops this one when the list is popped.
    list->detailParentView = form;
    list->optionParentView = std::make_shared<FormOptions>(form, std::move(setFaceDisplayString));
    form->childView = list;
    nav->pushViewController(list, true);
    return true;
}

void CheckListController::displayAddFailAlert() { showAlert(kit::localized("The item is already in the list!")); }

void CheckListController::showAlert(const std::string& text) { settings::OneAlert{msgAlert, isAlertShow}.show(*this, text); }

void CheckListController::closeAlertView() { settings::OneAlert{msgAlert, isAlertShow}.close(); }

void CheckListController::reload() {
    // There is no table before loadView has run, so an early call does nothing.
    if (table_) table_->reloadData();
}

void CheckListController::closeView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void CheckListController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (dataKind == 33) applyCloudBarColours();
    if (dataKind == 33 && bRefreshCloudDevice && cloudHost) {
        // An upload happened in the list above: fetch the records anew; the fetch redraws.
        bRefreshCloudDevice = false;
        cloudHost->cloudManagerView = std::static_pointer_cast<CheckListController>(shared_from_this());
        cloudHost->fetchCloudData(false);
    }
    if (dataKind == 20 && editingTitle) {
        // The rows show the device's titles, which the editor may have changed.
        accountModifyViewController.reset();
        editingTitle = false;
        // Runs while lastIndex is kept, and the reload at the end of this method then draws the
        // new titles.
        loadEntries();
    }
    // Coming back from the channel grid clears the flag and leaves the table as it is, without a
    // reload.
    if (dataKind == 16 && detailParentView && detailParentView->isEditMultiItemCH) {
        detailParentView->isEditMultiItemCH = false;
        return;
    }
    reload();
}

void CheckListController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (dataKind == 21 && optionParentView) {
        std::string chosen;
        // The chosen items are joined in list order: flags 1, 0, 1 over A, B, C give "A,C".
        for (size_t i = 0; i < listData.size() && i < faceSelect.size(); ++i) {
            if (faceSelect[i] != "1") continue;
            if (!chosen.empty()) chosen += ",";
            chosen += listData[i];
        }
        optionParentView->setFaceDisplayString(chosen.empty() ? "NONE" : chosen);
    }
    // Runs on every disappearance, so a controller pushed on top also causes the store, and it may
    // be repeated later.
    writeOnLeaving();
    if (sndPlaying) stopAudio();
    // Leaving for good: the opener is no longer needed (it holds this list as its child view).
    if (isMovingFromParent()) {
        detailParentView.reset();
        dlOptParentView.reset();
    }
}

int CheckListController::numberOfRows(kit::TableView&, int) { return int(listData.size()); }

std::shared_ptr<kit::TableViewCell> CheckListController::cellForRow(kit::TableView&, kit::IndexPath ip) {
    if (dataKind == 33) return cloudCell(size_t(ip.row));
    auto cell = kit::make<kit::TableViewCell>(dataKind == 12 ? kit::TableViewCell::Style::Subtitle
                                                             : kit::TableViewCell::Style::Default);
    const size_t row = size_t(ip.row);
    if (row >= listData.size()) return cell;
    std::string text = listData[row];
    // Only the shown text is translated; listData keeps the stored spelling that is handed to the
    // owner.
    if (dataKind == 21 || dataKind == 29 || dataKind == 31) text = kit::localized(text);
    if (dataKind == 30) text = ledActionTitle(text);
    // Shows the part before the first hyphen, so "face-1" reads "FACE"; without a hyphen the whole
    // text is shown. The map lookup still uses the full name.
    if (dataKind == 32) text = upper(text.substr(0, text.find('-')));
    cell->textLabel().setText(text);
    // Grey marks the multi-login value that addDevice refuses unless permissionStatus is 255. The
    // row can still be tapped, and the tap then explains the refusal.
    if (dataKind == 16 && row < devices_.size())
        cell->textLabel().setTextColor(devices_[row]->bSupportMultiLogin == 1 ? kit::Color::gray(0.6)
                                                                              : kit::Color::black());
    if (dataKind == 12 && detailParentView && detailParentView->pCapabilityInfo && row < 8) {
        const auto& p = detailParentView->pCapabilityInfo->profile.row[row];
        // The three fields have a fixed size and may lack a terminator, hence the bounded lengths.
        const std::string fmt(p.chFormat, strnlen(p.chFormat, sizeof p.chFormat));
        const std::string res(p.chResolution, strnlen(p.chResolution, sizeof p.chResolution));
        const std::string quality(p.chQuality, strnlen(p.chQuality, sizeof p.chQuality));
        cell->detailTextLabel().setText(fmt + " : " + res + " : " + kit::localized(upper(quality)));
    }
    cell->setAccessoryType(isMarked(int(row)) ? kit::TableViewCell::Accessory::Checkmark
                                              : kit::TableViewCell::Accessory::None);
    cell->separatorInset = kit::EdgeInsets{0, 0, 0, 0};
    return cell;
}

void CheckListController::didSelectRow(kit::TableView& table, kit::IndexPath ip) {
    selectRow(ip.row);
    // Kind 16 is left out because its highlight lasts until handleQueryResult clears it.
    if (dataKind != 16) table.deselectRow(ip, true);
}

// The 46 must match the height of the label made in viewForHeader; the other kinds have no header
// view.
double CheckListController::heightForHeader(kit::TableView&, int) { return dataKind == 9 ? 46 : -1; }

std::shared_ptr<kit::View> CheckListController::viewForHeader(kit::TableView& table, int) {
    if (dataKind != 9) return nullptr;
    auto header = kit::make<kit::Label>(kit::Rect{0, 0, table.bounds().width(), 46}, kit::localized("Play Channel"));
    header->setFont(kit::Font::named("HelveticaNeue-Light", 18));
    header->setTextAlignment(kit::TextAlignment::Center);
    header->setBackgroundColor(kit::Color::gray(0.9));
    header->setUserInteractionEnabled(false);
    return header;
}

double CheckListController::heightForRow(kit::TableView&, kit::IndexPath) {
    const kit::Screen& screen = kit::Screen::main();
    // A short screen is tested first and wins over the status bar height, which only separates the
    // taller ones.
    const bool small = screen.bounds().height() <= 480;
    const bool thinBar = screen.statusBarHeight() <= 20;
    switch (dataKind) {
    case 20:
    case 21:
    case 26:
    case 32:
        return 55;
    case 16:
    case 34:
        return small ? 60.5 : thinBar ? 56.1 : 60.7;
    case 33:
        return 60;
    case 12:
        return small ? 56.8 : thinBar ? 53.6 : 58.2;
    default:
        if (small) return 41.6;
        if (thinBar) return 41.9;
        return dataKind == 2 && screen.statusBarHeight() > 20 ? 43 : 39.9;
    }
}

// Without a callback, a kind 21 choice goes to the form's own setFaceDisplayString.
std::shared_ptr<CheckListOptionOwner> CheckListController::formOptions(const std::shared_ptr<DetailTableViewController>& form) {
    return std::make_shared<FormOptions>(form, nullptr);
}

std::shared_ptr<CheckListOptionOwner> CheckListController::personListOption(
    const std::shared_ptr<analytics::FaceDetailViewController>& editor) {
    return std::make_shared<PersonListOption>(editor);
}
