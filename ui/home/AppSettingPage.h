// The application settings page as plain data: its sections and rows, the texts of the chosen
// values, the values the page edits (loaded from the settings record) and what applying them
// changes, in order. AppSettingTableViewController shows the rows and carries the effects out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/AppSettings.h"

namespace appsetting {

// The values the page edits; the record is changed only by apply().
struct PageValues {
    bool autoLogin = false, ptzGesture = false, notifySnd = false, autoLock = false, hwDecode = false;
    bool fmUpdateNotify = false;
    int32_t rtspProtocol = 0;
    int32_t curTurbo = 1, cacheSize = 200, seqTime = 3, dlresolution = 4, sndIndex = 0, sndduration = 1;
    int32_t cacheSize2 = 128, recordDuration = 30;
    bool deviceSortByAsc = false, deviceSortByAsc2 = false, bUpdateSort = false;
    bool syncDevicePwd = false;
    bool bDDNSEnable = false;
};

// viewWillAppear: with nothing open: every value from the record (the turbo step is its low
// byte) and the cloud account's password synchronisation.
PageValues loadPage(const AppSettingContent& record, bool syncPassword);

// What a row shows and does.
enum class RowKind { Switch, Segmented, Choice, Button };
struct Row {
    std::string identifier;  // the cell's reuse identifier
    std::string label;       // localisation key
    RowKind kind = RowKind::Switch;
    int32_t listKind = 0;    // Choice: the choice list's kind
    bool hidden = false;     // height 0
};
struct Section {
    std::string title;  // localisation key; empty: none
    std::vector<Row> rows;
};

// The general page (page 0). `sortDisplay`: the record's deviceSortDisplay.
std::vector<Section> generalPage(bool isPad, bool sortDisplay, double systemVersion);

// The value texts of the rows (localisation keys, or a format already filled).
std::string turboText(int32_t curTurbo);
std::string latencyText(int32_t cacheSize);
std::string toneText(int32_t sndIndex);
std::string cacheSizeText(int32_t cacheSize2);
std::string recordDurationText(int32_t seconds);
std::string seqTimeText(int32_t seconds);
std::string soundDurationText(int32_t seconds);
// The value text of the choice row of list kind `listKind`.
std::string choiceText(int32_t listKind, const PageValues& values);

// The push tone file of a tone and a duration.
std::string pushAudioFile(int32_t sndIndex, int32_t sndduration);

// What apply() asks of the rest of the program, in the order of the steps.
struct ApplyEffects {
    bool updateAllPushLater = false;      // 2, phone: register every push again later
    bool updatePushNow = false;           // 2, tablet with a push token
    bool resetFirmwareMarks = false;      // 3
    std::optional<int32_t> newLatency;    // 4: tell the running pacer
    bool resortByName = false;            // 5
    bool startToneUpload = false;         // 6
    std::optional<bool> newSyncPassword;  // 7: write the configuration
    // One line per step, in order ("1 switches", "4 latency 350"...), for the log.
    std::vector<std::string> trace;
};

struct ApplyContext {
    bool isPad = false;
    double systemVersion = 16;
    bool hasPushToken = false;
    bool networkReachable = true;
    bool manualResort = false;  // the home list was re-ordered by hand
    bool syncPassword = false;  // the cloud account's
};

// doApplyAction: the page's values into `record` (the settings are written by the caller in
// every case). Pure: the effects say what else to do.
ApplyEffects apply(const PageValues& values, AppSettingContent& record, const ApplyContext& context);

}  // namespace appsetting
