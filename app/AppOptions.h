// The program's command line: --home DIR, --screen SPEC, --url URL, --source-app ID,
// --notification FILE, --headless, --help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/Screen.h"

namespace app {

struct AppOptions {
    std::string home;  // empty: $VISTAMOOR_HOME or the default
    std::optional<kit::ScreenFacts> screen;
    std::optional<std::string> url;
    std::optional<std::string> sourceApplication;
    std::optional<std::string> notificationFile;
    bool headless = false;
    bool help = false;
};

// Parses the arguments after the program's name. On a mistake answers nullopt with the reason
// in `error`.
std::optional<AppOptions> parseAppOptions(const std::vector<std::string>& args, std::string& error);

const char* appUsage();

// Reads a notification payload file (at most `limit` bytes). nullopt with the reason on failure.
std::optional<std::string> readPayloadFile(const std::string& path, size_t limit, std::string& error);

}  // namespace app
