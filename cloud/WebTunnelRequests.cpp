/*
 * Parses the tunnel, device and Wi-Fi requests of the set-up pages and builds the script calls
 * that answer device requests. Requests are split at "&" and read by key or by position, with
 * absent parts left as none or empty. Answers reuse addBackslashes for the texts they carry, and
 * the device request is decoded by compat::base64Decode. The functions share no state and can be
 * called in any order.
 */
#include "cloud/WebTunnelRequests.h"

#include "cloud/WebBridgeRequests.h"
#include "compat/Base64.h"
#include "device/CGIParseUtil.h"
#include "device/CGIReply.h"

namespace cloud {

namespace {

using device::containsNoCase;
using device::equalsNoCase;

// One place is kept for the terminator, so a size of 16 lets 15 characters through.
std::string cut(std::string_view text, size_t size) { return std::string(text.substr(0, size - 1)); }

std::string_view afterEquals(std::string_view field) {
    const size_t at = field.find('=');
    return at == std::string_view::npos ? std::string_view() : field.substr(at + 1);
}

std::string field(const std::vector<std::string_view>& fields, size_t i) {
    return i < fields.size() ? std::string(fields[i]) : std::string();
}

}  // namespace

TunnelRequest parseTunnelRequest(std::string_view text) {
    TunnelRequest out;
    const auto fields = device::splitAll(text, '&');
    // Field 0 names the page and is skipped. A repeated key overwrites the earlier value, and a
    // key with nothing after "=" yields a present but empty value, which differs from none. The
    // "MAC" prefix counts towards the host's limit, leaving 124 characters for the value.
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        if (containsNoCase(f, "MAC="))
            out.host = cut("MAC" + std::string(afterEquals(f)), kNATTHostSize);
        else if (containsNoCase(f, "Key="))
            out.key = cut(afterEquals(f), kNATTKeySize);
        else if (containsNoCase(f, "Captcha="))
            out.captcha = cut(afterEquals(f), kNATTCaptchaSize);
    }
    return out;
}

int tunnelFailureCode(int status) {
    switch (status) {
    case 51: return -6;
    case 17: return -11;
    case 15: return -5;
    default: return -1;
    }
}

DeviceCGIRequest parseDeviceCGIRequest(std::string_view text) {
    DeviceCGIRequest out;
    const auto fields = device::splitAll(text, '&');
    out.isRequest = equalsNoCase(fields[0], "7");
    out.callback = field(fields, 3);
    out.uuid = field(fields, 4);
    // The decoder answers empty both for bad input and for no input, so the test below covers the
    // two cases together.
    std::string decoded = compat::base64Decode(fields.size() > 1 ? fields[1] : std::string_view());
    if (!decoded.empty() && device::validUTF8(decoded) && decoded.find('\0') == std::string::npos)
        out.request = std::move(decoded);
    return out;
}

std::string deviceCGIReplyScript(std::string_view reply, std::string_view callback) {
    // Every character that could end or break the literal is escaped, not only line ends: a
    // device's reply is outside text.
    return "VistamoorSetInternetDeviceConnectStatus('7\t0\t" + addBackslashes(reply) + "\t" +
           addBackslashes(callback) + "');";
}

std::string deviceCGIFailureScript(std::string_view callback) {
    // Keeps the four tab-separated parts of the success answer, with the reply empty, so the
    // callback stays in the same position.
    return "VistamoorSetInternetDeviceConnectStatus('7\t-1\t\t" + addBackslashes(callback) + "');";
}

std::optional<std::string> setupConfirmKey(std::string_view data) {
    for (std::string_view item : device::splitAll(data, ';')) {
        const auto parts = device::splitAll(item, ':');
        // Exactly two parts are required: "S:ab;K:1234" gives "1234", while "K:12:34" is passed
        // over.
        if (parts.size() == 2 && equalsNoCase(parts[0], "K")) return std::string(parts[1]);
    }
    return std::nullopt;
}

std::string wifiConnectPort(std::string_view text) {
    const auto fields = device::splitAll(text, '&');
    // The comparison is case-sensitive, so a third field "ip" gives "80" where "IP" gives "88".
    return fields.size() >= 3 && fields[2] != "IP" ? "80" : "88";
}

}  // namespace cloud
