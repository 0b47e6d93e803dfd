// The pure rules of the settings form's face and plate configuration pages, the LED-scroller page
// and the plate entry: which rows each page shows, which list flag a row's switch binds, when a
// settings button reads the device first, the checks before Apply and the command strings the
// pages hand to the face list's command channel. Plain data in, plain data out; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/helpers.h"
#include "device/CGIReplyRecords.h"
#include "kit/TextField.h"
#include "ui/settings/EntryRules.h"

namespace settings {

// --- Rows.
enum class FaceRow {
    // Section 0 of the face and plate configuration pages.
    Enable, Display, Interval, Region, Level, LedScroller,
    // The white, black and visitor list sections.
    Push, AccessControl, AlarmOut, Http, Record, RereDizi,
    // The LED-scroller page.
    LedModule, LedServer, LedPort, LedX, LedY, LedWidth, LedHeight, LedAction, LedSpeed, LedStay,
    // The plate entry.
    EntryName, EntryPlate, EntryList, EntryValidTime, EntryDaily, EntryRemarks,
};
enum class FaceList { None = -1, White = 0, Black = 1, Visitor = 2 };
struct FaceSection {
    std::string header;  // localisation key; empty for none
    FaceList list = FaceList::None;
    std::vector<FaceRow> rows;
};
using FacePageLayout = std::vector<FaceSection>;

// A device without an alarm output gets no "Access Control" (face) or "Alarm Out" (plate) row in
// its list sections.
FacePageLayout faceConfigLayout(bool alarmOutSupport);
FacePageLayout plateConfigLayout(bool alarmOutSupport);
FacePageLayout ledLayout();
FacePageLayout plateEntryLayout();

// The list flag a switch row binds in the list section `list`; null for a row without one.
uint8_t* faceListFlag(ZKV::_tagZKV_FR& record, FaceList list, FaceRow row);
uint8_t* plateListFlag(ZKV::_tagZKV_LPR& record, FaceList list, FaceRow row);

// The label of a row (localisation key).
std::string faceRowLabel(FaceRow row);

// --- Section 0 texts.
// The display items: upper case, split at ",", each localised, joined with ","; the localised
// "NONE" for an empty text.
std::string displayItemsText(std::string_view display);
// The LED action as shown: "Scroll Left" / "Scroll Up" (any case of "ScrollLeft" / "ScrollUp"),
// otherwise the text itself.
std::string ledActionText(std::string_view action);

// --- Settings buttons: the page to open when the device's settings were read, else the command
// that reads them first (the channel opens the page afterwards).
struct SettingsButtonPlan {
    bool alreadyRead = false;
    int mode = 0;       // the account form's mode
    int viewState = 0;  // the form's iViewState while that page is open
    std::string command;
};
// None for a row without a settings button.
std::optional<SettingsButtonPlan> settingsButtonPlan(FaceRow row, bool plate, const ZKV::_tagZKV_FR& face,
                                                     const ZKV::_tagZKV_LPR& plateRecord);

// --- The LED-scroller page.
// Its values; the numbers are -1 until loaded or when their field was emptied.
struct LedValues {
    std::string module;
    std::optional<std::string> ledIpAddr;  // none when emptied
    std::string ledAction;
    int ledPort = -1, ledStartX = -1, ledStartY = -1, ledWidth = -1, ledHeight = -1, ledPlaySpeed = -1,
        ledStaySeconds = -1;
};
LedValues ledValuesOf(const ZKV::_tagZKV_LED& record);
// Server IP, Port, X, Y, Width, Height, Action, Play Speed, Stay Time(Seconds), in this order.
CheckResult checkLed(const LedValues& values);
// "23&action=set" and a pair for each value that differs from `record`, all under the record's
// module; none when nothing changed or the record names no module.
std::optional<std::string> ledSetCommand(const LedValues& values, const ZKV::_tagZKV_LED& record);
// Tags of the page's numeric fields (1001 and 1002 are the Server IP and Port).
inline constexpr int kTagLedX = 2000, kTagLedY = 2001, kTagLedWidth = 2002, kTagLedHeight = 2003,
                     kTagLedSpeed = 2004, kTagLedStay = 2005;
// The typing rule of the LED fields on the text as it would be after the change.
bool ledChangeAllowed(int tag, std::string_view after);

// --- The plate entry.
struct PlateEntryValues {
    std::string uid, user, plate, list, period, weekDays, validTime, remarks;
};
// A new entry: white list, every day, all day, valid to the end of next year.
PlateEntryValues newPlateEntry(int currentYear);
// Name, License Plate, Daily, Remarks, in this order.
CheckResult checkPlateEntry(const PlateEntryValues& values);
// The typing rule of the Name (1003), License Plate (1001) and Remarks (1000) fields.
bool plateEntryChangeAllowed(int tag, const std::string& text, kit::TextRange range, const std::string& replacement);
// Remarks in the program's Base64 variant (A-Z a-z 0-9 "*" "-", pad "_"), at most 1023
// characters; empty for empty remarks.
std::string encodeRemarks(std::string_view remarks);
// Code 12 (new) or 11 (update) of the entry.
std::string plateEntryCommand(const PlateEntryValues& values, bool isNew);
// The entry as the list holds it (composeLPRNewItem).
std::string plateEntryListText(const PlateEntryValues& values);
using compat::characterCount;

}  // namespace settings
