/*
 * Turns the settings record into editable page values, describes the page's sections and rows, and
 * writes the values back. loadPage copies the record into a PageValues, generalPage and the text
 * functions supply what is displayed, and apply compares the edited values with the record before
 * overwriting it. Work that reaches beyond the record is returned as flags, optional values and
 * trace lines in ApplyEffects, so the caller has to act on the result.
 */
#include "ui/home/AppSettingPage.h"

#include <cstdarg>
#include <cstdio>

#include "kit/Localized.h"

namespace appsetting {

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Results longer than 95 characters are cut, as vsnprintf keeps the last byte for the
    // terminator. Localised words pass through here too, so a long translation counts towards that
    // limit.
    char buffer[96];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

}  // namespace

PageValues loadPage(const AppSettingContent& r, bool syncPassword) {
    PageValues v;
    v.autoLogin = r.autoLogin;
    v.ptzGesture = r.ptzGesture;
    v.notifySnd = r.notifySnd;
    v.autoLock = r.autoLock;
    v.hwDecode = r.hwDecode;
    v.fmUpdateNotify = r.fmUpdateNotify;
    v.rtspProtocol = r.rtspProto;
    // Only the low byte is the step shown to the user. apply adds 256 when storing, so step 5 is
    // saved as 261 and read back here as 5.
    v.curTurbo = r.turboStep & 0xFF;
    v.cacheSize = r.cacheSize;
    v.seqTime = r.seqTime;
    v.dlresolution = r.dlresolution;
    v.sndIndex = r.soundIndex;
    v.sndduration = r.soundDuration;
    v.cacheSize2 = r.cacheSize2;
    v.recordDuration = r.recordDuration;
    // Both copies start equal. apply reads deviceSortByAsc as the state at load time and
    // deviceSortByAsc2 as the edited one, so only the second may change while the page is open.
    v.deviceSortByAsc = v.deviceSortByAsc2 = r.deviceSortByAsc;
    v.bUpdateSort = false;
    v.syncDevicePwd = syncPassword;
    v.bDDNSEnable = r.supportEasyDDNS;
    return v;
}

// The list kinds given to the Choice rows must match the cases in choiceText; a kind missing there
// shows an empty text. On a tablet the Auto Login row is marked hidden instead of being left out,
// so the rows after it keep their indexes.
std::vector<Section> generalPage(bool isPad, bool sortDisplay, double systemVersion) {
    std::vector<Section> page;
    Section live{"Live Streaming", {}};
    live.rows = {
        {"AutoLoginCell", "Auto Login", RowKind::Switch, 0, isPad},
        {"RtspProtocolCell", "RTSP Protocol", RowKind::Segmented},
        {"PtzGestureCell", "Gesture Command", RowKind::Switch},
        {"PTZTurboCell", "PTZ Turbo", RowKind::Choice, 1},
        {"CacheCell", "Latency", RowKind::Choice, 5},
        {"SeqCell", "Sequence Time", RowKind::Choice, 6},
        {"CacheSizeCell", "Cache Size", RowKind::Choice, 15},
        {"RecordDurationCell", "Record Duration", RowKind::Choice, 18},
    };
    // Appended last, so the indexes of the other rows are the same with or without it. apply uses
    // the same version limit before it stores hwDecode.
    if (systemVersion >= 10) live.rows.push_back({"HWDecodeCell", "Hardware Decode", RowKind::Switch});
    page.push_back(std::move(live));
    page.push_back({"Push Notification",
                    {{"PushNotifySndCell", "Alert Sound", RowKind::Switch},
                     {"SoundFileCell", "Sound Tones", RowKind::Choice, 8},
                     {"SoundDurationCell", "Sound Duration", RowKind::Choice, 10}}});
    page.push_back({"System",
                    {{"SysAutoLockCell", "Auto Lock", RowKind::Switch},
                     {"FirmwareUpdateCell", "Firmware Update Notification", RowKind::Switch}}});
    // This section shifts the one after it: the WiFi section has index 4 when sorting is displayed
    // and 3 otherwise. Code that addresses sections by number has to allow for both.
    if (sortDisplay) page.push_back({"Display", {{"DeviceSortCell", "Device List Sorting", RowKind::Switch}}});
    page.push_back({"", {{"WifiCell", "WiFi QR Code", RowKind::Button}}});
    return page;
}

std::string turboText(int32_t curTurbo) { return format("%d", curTurbo); }

std::string latencyText(int32_t cacheSize) {
    switch (cacheSize) {
    case 50: return kit::localized("Lowest Latency");
    case 100: return kit::localized("Low Latency");
    case 200: return kit::localized("Default");
    case 350: return kit::localized("Fluency");
    case 500: return kit::localized("Better Fluency");
    // A latency outside the five presets gives an empty text, unlike toneText and cacheSizeText,
    // which fall back to a named default.
    default: return {};
    }
}

std::string toneText(int32_t sndIndex) {
    static const char* const names[] = {"Alarm 1", "Alarm 2", "Alarm 3", "Beep 1", "Beep 2",
                                        "Beep 3",  "Coin",    "Ding",    "Ring",   "Submarine"};
    // Index 0 is the default tone, so the names start at 1 and the array is read one lower: index
    // 4 gives names[3], "Beep 1". The upper bound must follow the array's length if tones are
    // added.
    if (sndIndex >= 1 && sndIndex <= 10) return kit::localized(names[sndIndex - 1]);
    return kit::localized("Default");
}

std::string cacheSizeText(int32_t cacheSize2) {
    switch (cacheSize2) {
    case 256: return kit::localized("256KB");
    case 512: return kit::localized("512BK");
    case 1024: return kit::localized("1MB");
    default: return kit::localized("128KB");
    }
}

std::string recordDurationText(int32_t seconds) {
    // The string returned by kit::localized lives until the end of the full expression, so its
    // c_str() stays valid during the format call.
    if (seconds == 10 || seconds == 30) return format("%d %s", seconds, kit::localized("Seconds").c_str());
    if (seconds == 60) return format("1 %s", kit::localized("Minute").c_str());
    // Any duration other than 10, 30 or 60 is shown as 3 minutes, so 180 and an unexpected 45 read
    // the same.
    return format("3 %s", kit::localized("Minutes").c_str());
}

std::string seqTimeText(int32_t seconds) { return format("%d %s", seconds, kit::localized("Seconds").c_str()); }

std::string soundDurationText(int32_t seconds) {
    return format("%d %s", seconds, kit::localized(seconds == 1 ? "Second" : "Seconds").c_str());
}

std::string choiceText(int32_t listKind, const PageValues& v) {
    switch (listKind) {
    case 1: return turboText(v.curTurbo);
    case 5: return latencyText(v.cacheSize);
    case 6: return seqTimeText(v.seqTime);
    case 8: return toneText(v.sndIndex);
    case 10: return soundDurationText(v.sndduration);
    case 15: return cacheSizeText(v.cacheSize2);
    case 18: return recordDurationText(v.recordDuration);
    default: return {};
    }
}

std::string pushAudioFile(int32_t sndIndex, int32_t sndduration) {
    // The tone number in the file name is one higher than the index: tone 0 with duration 1 gives
    // "pva1_1.wav", and tone 3 with duration 5 gives "pva4_5.wav".
    return format("pva%d_%d.wav", sndIndex + 1, sndduration);
}

// Each comparison with the record has to come before the assignment that overwrites the same
// field, or the change would go unnoticed and its effect would be lost. Applying unchanged values
// therefore requests no push update, latency change or tone upload.
ApplyEffects apply(const PageValues& v, AppSettingContent& r, const ApplyContext& c) {
    ApplyEffects fx;
    // 1. Switches of the live view, the turbo step in its current form.
    r.autoLogin = v.autoLogin;
    r.ptzGesture = v.ptzGesture;
    r.turboStep = v.curTurbo + 256;
    // On systems below 10 the page has no row for this value, so the record keeps what it had.
    if (c.systemVersion >= 10) r.hwDecode = v.hwDecode;
    fx.trace.push_back(format("1 turbo %d", r.turboStep));
    // 2. The alert sound: the devices' push registrations follow it.
    if (v.notifySnd != r.notifySnd) {
        r.notifySnd = v.notifySnd;
        // A phone always asks for the later update, with or without a push token. A tablet asks
        // for an immediate one only if it has a token; without it the new setting is stored and no
        // push update is requested.
        if (!c.isPad)
            fx.updateAllPushLater = true;
        else if (c.hasPushToken)
            fx.updatePushNow = true;
        fx.trace.push_back("2 alert sound");
    }
    // 3.
    r.autoLock = v.autoLock;
    r.rtspProto = v.rtspProtocol;
    r.fmUpdateNotify = v.fmUpdateNotify;
    // This depends on the state and not on a change: each apply with the notification off requests
    // the reset again.
    if (!r.fmUpdateNotify) fx.resetFirmwareMarks = true;
    fx.trace.push_back("3 system");
    // 4. A new latency reaches the running pacer.
    if (v.cacheSize != r.cacheSize) {
        r.cacheSize = v.cacheSize;
        fx.newLatency = v.cacheSize;
        fx.trace.push_back(format("4 latency %d", v.cacheSize));
    }
    r.cacheSize2 = v.cacheSize2;
    r.seqTime = v.seqTime;
    r.dlresolution = v.dlresolution;
    r.recordDuration = v.recordDuration;
    // 5. Sorting by name.
    if (r.deviceSortDisplay) {
        // A resort is due when sorting was just switched on, or when it is on, bUpdateSort is set
        // and the list was re-ordered by hand. Switching it off leaves the current order alone.
        if ((!v.deviceSortByAsc && v.deviceSortByAsc2) || (v.bUpdateSort && c.manualResort && v.deviceSortByAsc2)) {
            fx.resortByName = true;
            fx.trace.push_back("5 resort");
        }
        r.deviceSortByAsc = v.deviceSortByAsc2;
    }
    // 6. The push tone: a changed one is uploaded to the devices when the network allows.
    if (v.sndduration != r.soundDuration || v.sndIndex != r.soundIndex) {
        r.soundDuration = v.sndduration;
        r.soundIndex = v.sndIndex;
        r.pushAudioFile = pushAudioFile(v.sndIndex, v.sndduration);
        // The tone is marked as uncommitted even without a network, while the upload itself is
        // requested only when the network is reachable.
        r.audioCommit = false;
        if (c.networkReachable) {
            r.audioCommitThreadRun = true;
            r.needUpdateDB = false;
            fx.startToneUpload = true;
        }
        fx.trace.push_back("6 tone " + r.pushAudioFile);
    }
    // 7.
    if (v.syncDevicePwd != c.syncPassword) {
        fx.newSyncPassword = v.syncDevicePwd;
        fx.trace.push_back("7 sync password");
    }
    return fx;
}

}  // namespace appsetting
