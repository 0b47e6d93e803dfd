// Rules of the live view's web pages, apart from the web engine: where the home-automation strip
// goes, the camera address it is handed, the statements that set the pages' variables and call
// their functions (user text always escaped), and how the pages' answers are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"

namespace liveview {

// ---- home-automation strip

// The window's sides (shorter, longer), as the live view's layouts use them.
struct WebWindow {
    double wWindow = 320, hWindow = 480;
    bool tablet = false;
};

// Where a newly made strip waits before its page says its size: tablets at the top right of the
// landscape screen (320 x 60), phones just below the screen, as wide as it.
kit::Rect haInitialFrame(const WebWindow& w);

struct HAPlacement {
    WebWindow window;
    bool landscape = false;
    double bottomPadding = 0;  // the screen's bottom safe area (tablet bar: 64 with it, else 44)
    double ptzBarTop = 0;      // portrait: the top edge of the PTZ bar
    int width = 320, height = 60;  // the page's size
};
// Where the strip goes once its page reported its size.
kit::Rect haStripFrame(const HAPlacement& p);

// Tablet: the centre of a strip that is about to show, left of the side bar at the height of
// the live view's lower mark `markCentreY`.
kit::Point haTabletCentre(const WebWindow& w, int width, double markCentreY);

// The camera address handed to the page: a LAN connection with a valid login address uses it
// with its numeric port, anything else the configured address and port text.
struct HAEntry {
    int connectMethod = 0;  // 2: LAN
    bool isGetIPValid = false;
    std::string loginIpAddress;
    int loginPort = 0;
    std::string ipAddress, port;
};
std::string haCamURI(const HAEntry& e);

// The statements that hand the page its camera and account, in order.
std::vector<std::string> haPageStatements(const std::string& camURI, const std::string& user,
                                          const std::string& password);

// A page size answer (GetWindowWidth / GetWindowHeight): a whole number above 0 and at most
// 10000 points; anything else (none, empty, text, out of range) gives `fallback`.
int pageSizeAnswer(const std::optional<std::string>& answer, int fallback);

// GetClose(): the page wants to close when it answers "true" in any case.
bool isCloseAnswer(const std::optional<std::string>& answer);

// ---- the lightweight camera's PTZ page

struct LitePageEntry {
    std::string ipAddress, port, userEncrypt, passwordEncrypt;
    int turboStep = 0;  // the application setting; its low 8 bits are the page's turbo
};
// The page's variables after its load, in the order the page expects them.
std::vector<std::string> litePageStatements(const LitePageEntry& e);
// Only the camera and account again (the same page, another camera of a multi view).
std::vector<std::string> liteAccountStatements(const LitePageEntry& e);
// A PTZ verb or preset command for the page.
std::string litePtzStatement(std::string_view verb);

// ---- the font page

std::string fontTitleStatement(std::string_view title);

// VistamoorGetUploadFontFileContent(): nothing yet (keep polling), the bytes (each item's decimal
// number kept to its low 8 bits), or a malformed answer (an item that is not a number).
struct FontAnswer {
    enum Kind { Pending, Bytes, Malformed } kind = Pending;
    std::vector<uint8_t> bytes;
};
FontAnswer parseFontAnswer(const std::optional<std::string>& answer);

}  // namespace liveview
