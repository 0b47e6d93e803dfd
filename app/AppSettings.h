// The user's settings and one-time flags (AppSettingContent), kept as one "key=value;..." row
// of APPSETTINGS, and the colours every screen paints its bars with (AppCustomInfo, not stored).
//
// Both objects belong to the main thread: screens set them there and the write path reads
// them there. A worker that needs a setting is handed its value when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AppSettingContent {
    bool autoLogin = false;
    bool ptzGesture = true;
    int32_t turboStep = 257;  // bit 0x100 marks the current form; bits 0-7 the PTZ turbo level
    bool notifySnd = true;
    bool autoLock = false;
    int32_t cacheSize = 200;
    int32_t seqTime = 3;
    bool updatedDBV1027 = false;
    int32_t startupAction = 0;
    int32_t rtspProto = 0;
    bool agreementShowed = false;
    int32_t soundDuration = 1;
    int32_t dlresolution = 4;
    int32_t soundIndex = 0;
    std::string pushAudioFile = "pva1_1.wav";
    bool audioCommit = true;
    int32_t addrMode = 0;
    bool updatedDBV1035 = false;
    int32_t cacheSize2 = 128;
    int32_t recordDuration = 30;
    bool hwDecode = true;
    bool privatepolicyShowed = false;
    bool fmUpdateNotify = false;
    bool deviceSortByAsc = false;
    bool supportEasyDDNS = true;
    // Optional items: written only when set (an empty text counts as set).
    std::optional<std::string> loginUUID;
    std::optional<std::string> wizardMac;
    int32_t wizardMode = 0;
    std::optional<std::string> skipUpdateVersion;
    // Not stored.
    bool deviceSortDisplay = false;
    bool audioCommitThreadRun = false;
    bool needUpdateDB = false;

    // The defaults, with hardware decoding off below system version 10.
    static AppSettingContent defaults(double systemVersion);
};

// A colour with components 0-1.
struct AppColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const AppColor&, const AppColor&) = default;
};

struct AppCustomInfo {
    AppColor mainTopBarColor{0, 0.56, 0.66, 1};
    AppColor mainBottomBarColor{0.19, 0.19, 0.19, 1};
    AppColor mainTitleSelectColor{0, 0.85, 1, 1};
    AppColor mainTitleDisableColor{0.5, 0.5, 0.5, 1};
    AppColor leftBarTitleDisableColor{0.517, 0.776, 0.824, 1};
    std::optional<std::string> customUIPath;
    std::optional<std::string> infoURL;
    int32_t loadCustomUIStatus = 0;
    bool bNeedDownloadUIFile = false;
    bool bMainViewOK = false;
    bool bShowLaunchImage = false;
};

namespace app {

// What the reader needs to know about the device.
struct SettingsReadContext {
    bool isPad = false;
    double systemVersion = 16;
};

// The stored row of `s`: the main items, at most one optional suffix and then "skipversion".
std::string composeAppSettingsRow(const AppSettingContent& s);

// Applies the items of a stored row to `s`. Items without "=" or a value, and unknown keys,
// are skipped; a value ends at the first white space. Answers 1 when "turbo" had the old form
// (the row must be rewritten at once), else 0.
int applyAppSettingsRow(std::string_view row, AppSettingContent& s, const SettingsReadContext& context);

// The standard decimal conversion: blanks, a sign, leading digits; 0 without digits; values
// beyond 32 bits saturate.
int32_t decimalValue(std::string_view text);
// 64-bit form of the same.
int64_t decimalValue64(std::string_view text);

}  // namespace app
