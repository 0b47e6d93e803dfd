// Remote-notification payloads and launch requests of other applications, parsed into the
// records the home screen acts on: AppPushNotify (one record reused for every payload) and
// AppLaunchInfo. Also the rules that decide whether a notification is taken, and the push
// token's text form.
//
// Payloads arrive as JSON text from outside the program; nothing in them is ever used as a
// format string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/Clock.h"
#include "compat/Json.h"

struct AppPushNotify {
    std::optional<std::string> macAddr;
    int32_t channel = 0;
    int32_t action = 0;  // 0 live, 1 playback, 2 message, 3 upgrade, 4/5 cloud on/offline, 6 cloud sync
    int64_t lServerTime = 0;
    std::optional<std::string> alertMsg;
    std::optional<std::string> pushMsg;
    std::optional<std::string> fwVersion;
    std::optional<std::string> smsServer;
    int32_t smsPort = 80;
    bool forceShow = false;
    bool forceOff = false;
};

struct AppLaunchInfo {
    std::string launchName;
    std::string launchUrl;
    std::string ipAddr;
    int32_t port = 0;
    std::string userName;
    std::string password;
    int32_t action = 0;  // 1 playback, 0 live view
    int32_t channel = 0;
    uint16_t st_year = 0, st_month = 0, st_day = 0, st_hour = 0, st_minute = 0, st_second = 0;
    uint16_t et_year = 0, et_month = 0, et_day = 0, et_hour = 0, et_minute = 0, et_second = 0;
};

namespace app {

// A notification payload: a JSON object. Refuses (nullopt) text that is not an object, is larger
// than kMaxPayloadBytes or nests deeper than kMaxPayloadDepth.
constexpr size_t kMaxPayloadBytes = 64 * 1024;
constexpr int kMaxPayloadDepth = 16;
std::optional<compat::JsonValue> parsePayloadText(std::string_view text);
// The payload's text description, compared to drop a repeated payload: its canonical JSON
// (compact, members in key order), so that the same payload sent with other spacing, member
// order or escapes is still recognised.
std::string payloadDescription(const compat::JsonValue& payload);

// The action for a "PLAY" value (compared without regard to case).
int32_t actionForPlayValue(std::string_view play);

// Fills `notify` from a payload, reusing what earlier payloads left in it. `localize` turns an
// alert's localisation key into text.
void parseNotification(const compat::JsonValue& payload, AppPushNotify& notify,
                       std::string (*localize)(std::string_view key));

// Whether the payload is a plain event message ("PLAY" = "Message", letter case ignored).
bool msgNotifyInfo(const compat::JsonValue& payload);

// A localised message with its one argument put in: "%@" (or "%1$@") becomes `argument` and
// "%%" a percent sign; every other "%" sequence stays as it is, so a text from outside cannot
// act as a format.
std::string substituteMessageArgument(std::string_view message, std::string_view argument);

// Fills `info` from a launch URL. Answers false, leaving `info` alone, when the first
// "&"-separated part lacks "BrowserUrl=".
bool parseLaunchInfo(std::string_view url, AppLaunchInfo& info);

// "%XX" sequences turned into their bytes; a broken one stays as it is.
std::string percentDecode(std::string_view text);

// Launch requests: an exchange file to import ("file:" ... "avz"/"xml", letter case ignored),
// and the name kept for the calling application (the last "."-separated part of its id).
bool isExchangeFileURL(std::string_view url);
std::string launchNameOf(std::string_view sourceApplication);
// The address that returns to the application that launched this one: after the system web
// browser (a launch name containing "mobilesafari", any case) its page with "?mode=back";
// else the launching application's "name://".
std::string backToLaunchAddress(const AppLaunchInfo& info);
// Whether a parsed launch notification opens something (live, playback, upgrade, or a message
// that names a device).
bool isPushNotifyOpen(const AppPushNotify& notify);

// The push token as text: two lower-case hexadecimal digits a byte, separated by ",".
std::string tokenText(const std::vector<uint8_t>& token);

// The duplicate and rate rules of a notification that arrives while the program runs.
struct NotifyRateState {
    std::optional<std::string> lastPushInfo;
    compat::Nanos lastNotifyDate{0};
    bool isFirstNotify = true;
};
enum class NotifyGate { Accepted, Duplicate, TooSoon };
constexpr compat::Nanos kNotifyInterval = std::chrono::milliseconds(2500);
// Updates `state` as the rules say: a payload equal to the last one is dropped; otherwise it
// becomes the last one, and unless it is the first since launch or the background, or a
// message, it is dropped when it comes less than 2.5 s after the last accepted one.
NotifyGate gateNotification(NotifyRateState& state, const std::string& description, bool isMessage, compat::Nanos now);

// Whether the home screen can take a notification now (before parsing): on a tablet whose root
// animates, only its web-page screen can (and then only a cloud synchronisation); the media
// gallery and the check-list page never can; otherwise not while a document sheet is open.
struct NotifyTarget {
    bool isPad = false;
    bool padAnimation = false;
    int32_t viewState = 0;
    bool docInteraction = false;
};
bool homeScreenCanTake(const NotifyTarget& target);

}  // namespace app
