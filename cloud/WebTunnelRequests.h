// Texts of the set-up pages' tunnel, device-request and camera Wi-Fi requests: what the pages
// write is parsed here and every text going back into a script literal is made here, so both
// sides are plain functions tested as tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// The field sizes of the screen's tunnel: the device id ("MAC" and the MAC), the key and the
// registration code, terminator included. Longer values are cut to fit.
inline constexpr size_t kNATTHostSize = 128;
inline constexpr size_t kNATTKeySize = 128;
inline constexpr size_t kNATTCaptchaSize = 16;

// A tunnel request "page&MAC=..&Key=..&Captcha=..": from field 1 on, a field holding "MAC="
// (any case) gives the device id "MAC<value>", else one holding "Key=" the key, else one holding
// "Captcha=" the code, each the text after the first "=". What the request does not carry is
// none (the screen keeps its earlier value).
struct TunnelRequest {
    std::optional<std::string> host, key, captcha;
};
TunnelRequest parseTunnelRequest(std::string_view text);

// The page's code for a tunnel that failed with the library's status: -6 (51), -11 (17),
// -5 (15), else -1.
int tunnelFailureCode(int status);

// A device request "7&<request in Base64>&<unread>&<callback>&<uuid>".
struct DeviceCGIRequest {
    bool isRequest = false;  // field 0 is "7" (any case)
    std::string uuid;        // field 4
    std::string callback;    // field 3
    // The request decoded as UTF-8; none when field 1 is not Base64 of a non-empty text (or is
    // not valid UTF-8, or holds a NUL, which the device request could not carry).
    std::optional<std::string> request;
};
DeviceCGIRequest parseDeviceCGIRequest(std::string_view text);

// The page's answers of the device request: the reply and the callback, or the failure.
std::string deviceCGIReplyScript(std::string_view reply, std::string_view callback);
std::string deviceCGIFailureScript(std::string_view callback);

// The confirmation key of camera set-up data: the second part of the first ";" item that
// splits at ":" into exactly two parts whose first is "K" (any case); none without one.
std::optional<std::string> setupConfirmKey(std::string_view data);

// The camera's port for the Wi-Fi connect request "20&<data>[&<third>]": "80" when a third
// field other than "IP" (exact) is there, else "88".
std::string wifiConnectPort(std::string_view text);

}  // namespace cloud
