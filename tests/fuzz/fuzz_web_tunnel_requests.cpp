// Arbitrary bytes as the set-up pages' tunnel, device-request and Wi-Fi set-up texts: the
// tunnel's fields stay within their sizes, a device request is either decoded UTF-8 without a
// NUL or nothing, and no reply or callback can end the script literal of the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/WebTunnelRequests.h"

namespace {

// The text between the quotes of the answer's '...' literal must not close it or break its line.
void checkLiteral(std::string_view script) {
    const size_t open = script.find('\'');
    const size_t close = script.rfind('\'');
    if (open == std::string_view::npos || close <= open || script.substr(close) != "');") std::abort();
    for (size_t i = open + 1; i < close; ++i) {
        const char c = script[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '\n' || c == '\r') std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const cloud::TunnelRequest tunnel = cloud::parseTunnelRequest(text);
    if (tunnel.host && (tunnel.host->size() >= cloud::kNATTHostSize || tunnel.host->rfind("MAC", 0) != 0)) std::abort();
    if (tunnel.key && tunnel.key->size() >= cloud::kNATTKeySize) std::abort();
    if (tunnel.captcha && tunnel.captcha->size() >= cloud::kNATTCaptchaSize) std::abort();

    const cloud::DeviceCGIRequest request = cloud::parseDeviceCGIRequest(text);
    if (request.request && (request.request->empty() || request.request->find('\0') != std::string::npos)) std::abort();
    checkLiteral(cloud::deviceCGIReplyScript(text, request.callback));
    checkLiteral(cloud::deviceCGIFailureScript(request.callback));

    if (const auto key = cloud::setupConfirmKey(text); key && key->size() > size) std::abort();
    const std::string port = cloud::wifiConnectPort(text);
    if (port != "80" && port != "88") std::abort();
    return 0;
}
