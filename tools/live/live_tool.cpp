/*
 * Turns the tool's command line into an Options value, and numeric codes into printable names.
 * parseOptions walks the words, keeps the one URL as text and, after the loop, hands it to
 * parseRtspUrl, which cuts it at its separators and decodes the credentials with percentDecode.
 * User and password options are laid over the URL's values last, so their place on the command
 * line does not matter. Failure is an empty optional, to which parseOptions adds the reason in its
 * error text. loginPathFor works on the finished Options.
 */
#include "tools/live/live_tool.h"

#include <cstdlib>

#include "live/client/live_client.h"

namespace livetool {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each escape becomes one byte: in "%41" the digits give 4 * 16 + 1 = 65, the letter A. A '%'
// without two hex digits after it fails the whole string instead of being kept as it is.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // The size test comes first, so that the two digits are read only when they exist.
        if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
        i += 2;
    }
    return out;
}

// strtod stops at the first character it cannot use, so end has to sit on the terminating NUL:
// "2.5" passes, "2.5s" does not. Empty text also leaves end on the NUL and needs its own test.
bool readNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

}  // namespace

std::optional<RtspUrl> parseRtspUrl(std::string_view url) {
    constexpr std::string_view kScheme = "rtsp://";
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    url.remove_prefix(kScheme.size());
    // The first slash ends the authority, so a slash inside the user or password has to be written
    // as %2F.
    size_t slash = url.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = url.substr(0, slash);
    RtspUrl out;
    out.path.assign(url.substr(slash + 1));
    // The last '@' splits off the credentials, which lets a raw '@' stand in the password:
    // "u:a@b@cam" gives user u, password a@b and host cam.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The first colon divides user from password, so a password may contain colons. Without a
        // colon, substr(0, npos) takes everything as the user. Cutting before decoding keeps a %3A
        // in the user name from acting as the divider.
        size_t colon = info.find(':');
        auto user = percentDecode(info.substr(0, colon));
        auto password = percentDecode(colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1));
        if (!user || !password) return std::nullopt;
        out.user = *user;
        out.password = *password;
    }
    // An IPv6 literal has to be refused before the port search, which would stop at the first of
    // its colons.
    if (authority.empty() || authority.front() == '[') return std::nullopt;
    if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        // Five digits at most keep value at 99999 or below, so it cannot overflow before the range
        // test.
        if (port.empty() || port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return std::nullopt;
        out.port = value;
    }
    out.host.assign(authority);
    // The login record's fields, with their terminating NUL.
    if (out.host.empty() || out.host.size() > 63 || out.path.empty() || out.path.size() > 127 || out.user.size() > 31 ||
        out.password.size() > 31)
        return std::nullopt;
    return out;
}

std::string usage() {
    return "usage: live [options] rtsp://[user[:password]@]host[:port]/path\n"
           "  -u USER        user name (instead of the URL's)\n"
           "  -p PASSWORD    password (instead of the URL's)\n"
           "  -o FILE        write the video frames to FILE, one after another\n"
           "  -t SECONDS     log out after this long (default: at Ctrl-C)\n"
           "  --udp          media over UDP (default: interleaved on the RTSP connection)\n"
           "  --audio        ask for audio as well\n"
           "  --server-id N  the device's web-server id (default 0xFFFD: the path as given;\n"
           "                 other devices serve their paths below /live/)\n"
           "  --channel N    the session's channel, 1..32 (default 1)\n"
           "Frame records go to standard output, the client's log lines to standard error. The exit\n"
           "status is 1 when the login failed, the session broke or no frame arrived.\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    std::string url, user, password;
    bool haveUser = false, havePassword = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the option's value, so that the loop does not read it as a word of its
        // own. The value is taken as it stands, even with a leading dash: "-p -x" gives the
        // password -x.
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "-u" || a == "-p" || a == "-o" || a == "-t" || a == "--server-id" || a == "--channel") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (a == "-u") {
                user = *v;
                haveUser = true;
            } else if (a == "-p") {
                password = *v;
                havePassword = true;
            } else if (a == "-o") {
                o.outputPath = *v;
            } else if (a == "-t") {
                if (!readNumber(*v, o.seconds) || o.seconds < 0) {
                    error = "bad -t " + *v;
                    return std::nullopt;
                }
            } else {
                char* end = nullptr;
                // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0xFFFD" and
                // "65533" are the same id, and "010" is channel 8. Numbers too large for a long
                // are clamped by strtol and then fail the range tests.
                long n = std::strtol(v->c_str(), &end, 0);
                bool bad = v->empty() || !end || *end != '\0';
                if (a == "--server-id") {
                    if (bad || n < 0 || n > 0xFFFF) {
                        error = "bad --server-id " + *v;
                        return std::nullopt;
                    }
                    o.webServerId = static_cast<uint16_t>(n);
                } else {
                    if (bad || n < 1 || n > 32) {
                        error = "bad --channel " + *v;
                        return std::nullopt;
                    }
                    o.channel = static_cast<int>(n);
                }
            }
        } else if (a == "--udp") {
            o.udp = true;
        } else if (a == "--audio") {
            o.audio = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (url.empty()) {
            url = a;
        } else {
            error = "one URL only";
            return std::nullopt;
        }
    }
    if (url.empty()) {
        error = "no URL";
        return std::nullopt;
    }
    auto parsed = parseRtspUrl(url);
    if (!parsed) {
        error = "cannot use the URL " + url;
        return std::nullopt;
    }
    o.url = *parsed;
    // The flags decide, not the text, so -p with an empty value clears the URL's password.
    if (haveUser) o.url.user = user;
    if (havePassword) o.url.password = password;
    // parseRtspUrl measured only the URL's own credentials; values from -u and -p are checked here
    // for the first time.
    if (o.url.user.size() > 31 || o.url.password.size() > 31) {
        error = "user and password are limited to 31 characters";
        return std::nullopt;
    }
    return o;
}

std::string loginPathFor(const Options& o) {
    if (o.webServerId == kWebServerIdLite) return o.url.path;
    std::string_view path = o.url.path;
    // The prefix is optional in the URL: "live/cam1" and "cam1" both give "cam1".
    if (path.substr(0, 5) == "live/") path.remove_prefix(5);
    return std::string(path);
}

std::string codecName(int streamFormat) {
    switch (streamFormat) {
        case 1: return "h264";
        case 2: return "mpeg4";
        case 3: return "mjpeg";
        case 4: return "hevc";
        default: return "unknown";
    }
}

const char* eventName(int code) {
    switch (code) {
        case ZKV_CALLBACK_LOGIN_OK: return "LOGIN_OK";
        case ZKV_CALLBACK_LOGIN_FAIL: return "LOGIN_FAIL";
        case ZKV_CALLBACK_RELOGIN: return "RELOGIN";
        case ZKV_CALLBACK_AV_OPTION: return "AV_OPTION";
        case ZKV_CALLBACK_LOGOUT: return "LOGOUT";
        case ZKV_CALLBACK_TUNNEL_GET_OK: return "TUNNEL_GET_OK";
        case ZKV_CALLBACK_TUNNEL_POST_OK: return "TUNNEL_POST_OK";
        case ZKV_CALLBACK_NO_MEMORY: return "NO_MEMORY";
        default: return "?";
    }
}

}  // namespace livetool
