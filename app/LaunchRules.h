// The launch's and the lifecycle's pure decisions: the preferred language, the screen metrics
// every screen lays itself out by, the background countdown's schedule and the long-absence
// rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compat/Clock.h"
#include "kit/Screen.h"

namespace app {

// The language code kept as `preferLang` for the first preferred-language entry.
std::string preferredLanguage(std::string_view firstEntry, double systemVersion);
// "zh-Hant" or "en" (letter case ignored).
bool isAccountModifyLanguage(std::string_view preferLang);
// The first entry names a right-to-left locale the program mirrors its layout for.
bool isRightToLeftEntry(std::string_view firstEntry);

struct ScreenMetrics {
    bool isPadModel = false;
    bool isIPhone6Style = false;  // scale > 2
    float wWindow = 0, hWindow = 0;  // shorter and longer side of the window
    int32_t plusWidthIncrease = 0;
    bool isIphoneX = false;
    float fStatusHeight = 0;
    float bottomPadding = 0;
    float fMediaScale = 1;
};
ScreenMetrics screenMetrics(const kit::Screen& screen);
// Window width / 320, less 0.05 above 1.05, rounded down to two decimals.
float mediaScale(double windowWidth);

// The background countdown: one tick every 0.25 s, 34 ticks on a tablet (8.5 s), 64 on a phone
// (16 s). From tick N/2 a running firmware upgrade is told to stop on every tick; from tick
// N - 10 downloads are cancelled on every tick; after tick N the connections are closed (phone)
// or the process ends (tablet).
constexpr compat::Nanos kCountdownTick = std::chrono::milliseconds(250);
int countdownTicks(bool isPad);
struct CountdownTick {
    bool cancelUpgrade = false;
    bool cancelDownload = false;
};
CountdownTick countdownTickActions(int tick, int ticks);

// Away for more than 599 whole seconds.
bool isLongAbsence(compat::Nanos away);

// The ping service's URL for the background fetch: `base` + "/cgi-bin/Ping.cgi?device=" + the
// device's name, percent-encoded (a space becomes "%20").
std::string pingURL(std::string_view base, std::string_view deviceName);
// Whether a ping reply asks for a cloud synchronisation: at least 6 lines, the first "-200".
bool pingAsksForSync(std::string_view body);

}  // namespace app
