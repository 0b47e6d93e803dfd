/*
 * Works out where the web strips sit on screen, builds the script statements handed to their
 * pages, and reads the text answers that come back. Everything here is a free function that keeps
 * no state between calls, so each result depends on the arguments alone. Statements come out as
 * separate strings ending in a semicolon, and text values in them pass through one shared quoting
 * helper. Answers arrive as optionals, and a missing one is handled like an empty one.
 */
#include "live/view/WebViewRules.h"

#include <algorithm>

#include "cloud/WebBridgeRequests.h"

namespace liveview {

namespace {

constexpr double kSideBarWidth = 52;  // the landscape side bar of the tablet
constexpr int kLargestPage = 10000;

// Half of what is left around `size` in `room`, in whole points; 0 when it does not fit.
double centred(double room, double size) { return size < room ? double(int((room - size) / 2)) : 0; }

// The text goes through addBackslashes, but the name is written as it stands, so pass fixed
// identifiers only.
std::string literal(const char* name, std::string_view text) {
    return std::string(name) + "='" + cloud::addBackslashes(text) + "';";
}

}  // namespace

// In landscape the x axis runs along hWindow, so the sizes are those of the portrait window. The
// phone frame starts at y = hWindow, just below the visible area.
kit::Rect haInitialFrame(const WebWindow& w) {
    if (w.tablet) return {w.hWindow - kSideBarWidth - 320, 0, 320, 60};
    return {0, w.hWindow, w.wWindow, 60};
}

kit::Rect haStripFrame(const HAPlacement& p) {
    const WebWindow& w = p.window;
    double left = 0, top = 0;
    if (p.landscape) {
        if (w.tablet) {
            const double bar = p.bottomPadding > 0 ? 64 : 44;
            // Puts the right edge against the side bar: 1024 - 52 - 320 gives 652. A strip too
            // wide for that starts at 0.
            left = p.width < w.hWindow - kSideBarWidth ? w.hWindow - kSideBarWidth - p.width : 0;
            top = centred(w.wWindow - bar, p.height);
        } else {
            left = centred(w.hWindow, p.width);
            top = centred(w.wWindow, p.height);
        }
    } else {
        left = centred(w.wWindow, p.width);
        top = p.ptzBarTop - p.height;
    }
    return {left, top, double(p.width), double(p.height)};
}

kit::Point haTabletCentre(const WebWindow& w, int width, double markCentreY) {
    return {w.hWindow - kSideBarWidth - width / 2.0, markCentreY};
}

std::string haCamURI(const HAEntry& e) {
    // The login address needs all four conditions; otherwise the entry's own address and port are
    // used.
    if (e.connectMethod == 2 && e.isGetIPValid && !e.loginIpAddress.empty() && e.loginPort > 0)
        return e.loginIpAddress + ":" + std::to_string(e.loginPort);
    return e.ipAddress + ":" + e.port;
}

std::vector<std::string> haPageStatements(const std::string& camURI, const std::string& user,
                                          const std::string& password) {
    return {literal("CamURI", camURI), literal("CamUserName", user), literal("CamPassword", password)};
}

int pageSizeAnswer(const std::optional<std::string>& answer, int fallback) {
    // Five digits are enough for kLargestPage and keep the sum below from overflowing an int.
    if (!answer || answer->empty() || answer->size() > 5) return fallback;
    int value = 0;
    for (char c : *answer) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
    }
    return value > 0 && value <= kLargestPage ? value : fallback;
}

bool isCloseAnswer(const std::optional<std::string>& answer) {
    if (!answer || answer->size() != 4) return false;
    static const char kTrue[] = "true";
    // Setting bit 0x20 folds ASCII capitals to lower case, so "TRUE" matches too.
    for (size_t i = 0; i < 4; ++i)
        if (((*answer)[i] | 0x20) != kTrue[i]) return false;
    return true;
}

std::vector<std::string> liteAccountStatements(const LitePageEntry& e) {
    return {literal("ip", e.ipAddress), literal("port", e.port), literal("username", e.userEncrypt),
            literal("password", e.passwordEncrypt)};
}

std::vector<std::string> litePageStatements(const LitePageEntry& e) {
    std::vector<std::string> out{"cmdInterval=50;", "cmdCount=5;"};
    for (std::string& s : liteAccountStatements(e)) out.push_back(std::move(s));
    out.push_back("turbo=" + std::to_string(e.turboStep & 0xFF) + ";");
    out.push_back("pullSubmanager=false;");
    out.push_back("debug=false;");
    return out;
}

std::string litePtzStatement(std::string_view verb) { return "setPTZCmd('" + cloud::addBackslashes(verb) + "');"; }

std::string fontTitleStatement(std::string_view title) { return literal("title", title); }

FontAnswer parseFontAnswer(const std::optional<std::string>& answer) {
    FontAnswer out;
    if (!answer || answer->empty()) return out;
    out.kind = FontAnswer::Bytes;
    const std::string& text = *answer;
    size_t start = 0;
    while (true) {
        // Without a further comma, the field runs to the end of the text.
        const size_t end = std::min(text.find(',', start), text.size());
        size_t a = start, b = end;
        while (a < b && text[a] == ' ') ++a;
        while (b > a && text[b - 1] == ' ') --b;
        // An empty field rejects the whole answer, so "1,2," is malformed.
        if (a == b) return {FontAnswer::Malformed, {}};
        unsigned value = 0;
        for (size_t i = a; i < b; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return {FontAnswer::Malformed, {}};
            // Masking at every digit gives the same low bits as masking once at the end, without
            // overflow: 300 becomes 44.
            value = (value * 10 + unsigned(c - '0')) & 0xFF;  // the low 8 bits of the number
        }
        out.bytes.push_back(uint8_t(value));
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace liveview
