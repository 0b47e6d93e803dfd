/*
 * Turns plain inputs such as a locale entry, the screen, a tick number or a reply text into
 * decisions, and keeps no state between calls. The language rules rest on the small text helpers
 * at the top, and screenMetrics takes its scale from mediaScale. Callers act on the results;
 * nothing here changes the program.
 */
#include "app/LaunchRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace app {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool containsNoCase(std::string_view text, std::string_view key) {
    for (size_t i = 0; i + key.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, key.size()), key)) return true;
    return false;
}

// Gives at least one part, even for an empty text, so a caller may read parts[0] without a check.
std::vector<std::string_view> splitAtDash(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t dash = text.find('-');
        parts.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos) return parts;
        text = text.substr(dash + 1);
    }
}

}  // namespace

std::string preferredLanguage(std::string_view entry, double systemVersion) {
    if (entry.empty()) return {};
    const auto parts = splitAtDash(entry);
    // From version 9 on, "zh-Hans-CN" gives "zh-Hans" and "en-US" gives "en". A Chinese entry of
    // fewer than three parts, such as "zh-TW", becomes "zh-Hant".
    if (systemVersion >= 9) {
        const bool chinese = parts[0] == "zh";
        if (parts.size() < 3) return chinese ? "zh-Hant" : std::string(parts[0]);
        if (chinese) return std::string(parts[0]) + "-" + std::string(parts[1]);
        return std::string(parts[0]);
    }
    // Below version 9 a Chinese entry is kept whole, while "pt-PT" is cut to "pt".
    if (containsNoCase(entry, "zh")) return std::string(entry);
    if (parts.size() >= 2) return std::string(parts[0]);
    return std::string(entry);
}

bool isAccountModifyLanguage(std::string_view preferLang) {
    return equalsNoCase(preferLang, "zh-Hant") || equalsNoCase(preferLang, "en");
}

bool isRightToLeftEntry(std::string_view entry) { return equalsNoCase(entry, "he-IL") || equalsNoCase(entry, "ar-IL"); }

float mediaScale(double windowWidth) {
    double scale = windowWidth / 320.0;
    // A width of 375 gives 1.171875, less 0.05 is 1.121875, rounded down to 1.12; a width of 320
    // stays at 1.
    if (scale > 1.05) scale -= 0.05;
    // A hair of tolerance: 1.24 must not come out as 1.2399999 and round down to 1.23.
    return static_cast<float>(std::floor(scale * 100 + 1e-9) / 100);
}

ScreenMetrics screenMetrics(const kit::Screen& screen) {
    ScreenMetrics m;
    m.isPadModel = screen.isTablet();
    m.isIPhone6Style = screen.scale() > 2;
    const kit::Rect bounds = screen.bounds();
    m.wWindow = static_cast<float>(std::min(bounds.width(), bounds.height()));
    m.hWindow = static_cast<float>(std::max(bounds.width(), bounds.height()));
    if (!m.isPadModel) {
        m.plusWidthIncrease = static_cast<int32_t>(m.wWindow - 320);
        m.isIphoneX = m.hWindow > 800;
    }
    // The status bar spans the window's width; its smaller side is its height.
    m.fStatusHeight = static_cast<float>(std::min(bounds.width(), screen.statusBarHeight()));
    m.bottomPadding = static_cast<float>(screen.safeAreaInsets().bottom);
    m.fMediaScale = mediaScale(bounds.width());
    return m;
}

int countdownTicks(bool isPad) { return isPad ? 34 : 64; }

CountdownTick countdownTickActions(int tick, int ticks) {
    // With 64 ticks the upgrade is stopped from tick 32 and downloads from tick 54; with 34 ticks,
    // from 17 and 24.
    return {tick >= ticks / 2, tick >= ticks - 10};
}

bool isLongAbsence(compat::Nanos away) {
    // The cast drops the fraction, so 599.9 s counts as 599 and is not yet long; 600 s is.
    return std::chrono::duration_cast<std::chrono::seconds>(away).count() > 599;
}

std::string pingURL(std::string_view base, std::string_view deviceName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(base);
    url += "/cgi-bin/Ping.cgi?device=";
    // The unsigned type keeps bytes above 127 positive, as std::isalnum and the two table lookups
    // need; byte 0xC3 becomes "%C3".
    for (unsigned char c : deviceName) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

bool pingAsksForSync(std::string_view body) {
    size_t lines = 0;
    std::string_view first;
    for (size_t start = 0;;) {
        const size_t feed = body.find('\n', start);
        if (lines == 0) first = body.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        ++lines;
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    // Five line feeds make six lines, even when the last is empty. The first line must match
    // whole, so a carriage return after "-200" makes it fail.
    return lines >= 6 && first == "-200";
}

}  // namespace app
