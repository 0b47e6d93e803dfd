/*
 * Turns the command line into an AppOptions value and loads the payload file that one of the
 * options can name. Parsing goes through the arguments once and stops at the first mistake; it
 * opens no file, so a wrong path shows up only in readPayloadFile(). Both report failure as
 * nullopt with a reason in the caller's string.
 */
#include "app/AppOptions.h"

#include <fstream>
#include <iterator>

namespace app {

// Written by hand beside parseAppOptions(), so a new option has to be added in both places.
const char* appUsage() {
    return "usage: vistamoor [--home DIR] [--screen phone|tablet|phone:WxH@S|tablet:WxH@S]\n"
           "                 [--url URL] [--source-app ID] [--notification FILE] [--headless]\n"
           "  --home DIR           data folder (default $VISTAMOOR_HOME, else ~/.local/share/vistamoor)\n"
           "  --screen SPEC        the screen to lay out for (default phone: 390x844 at scale 3)\n"
           "  --url URL            launch as if another application opened URL\n"
           "  --source-app ID      the identifier of that application\n"
           "  --notification FILE  launch as if the user opened the notification in FILE (JSON)\n"
           "  --headless           run without a window\n";
}

// A repeated option overwrites the earlier value. --help does not end the parsing, so a mistake
// after it still gives nullopt.
std::optional<AppOptions> parseAppOptions(const std::vector<std::string>& args, std::string& error) {
    AppOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as it stands and moves i past it, so "--url --headless" makes
        // "--headless" the URL.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--home") {
            auto v = value("--home");
            if (!v) return std::nullopt;
            // An empty home in AppOptions means the option was not given, so an empty value is
            // refused here.
            if (v->empty()) {
                error = "--home needs a folder";
                return std::nullopt;
            }
            o.home = *v;
        } else if (a == "--screen") {
            auto v = value("--screen");
            if (!v) return std::nullopt;
            kit::ScreenFacts facts;
            if (!kit::parseScreenOption(*v, facts)) {
                error = "--screen: cannot read '" + *v + "'";
                return std::nullopt;
            }
            o.screen = facts;
        } else if (a == "--url") {
            auto v = value("--url");
            if (!v) return std::nullopt;
            o.url = *v;
        } else if (a == "--source-app") {
            auto v = value("--source-app");
            if (!v) return std::nullopt;
            o.sourceApplication = *v;
        } else if (a == "--notification") {
            auto v = value("--notification");
            if (!v) return std::nullopt;
            o.notificationFile = *v;
        } else {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    return o;
}

std::optional<std::string> readPayloadFile(const std::string& path, size_t limit, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // The last short block makes read() fail but still has a count: 5000 bytes arrive as 4096,
    // then 904, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each block, so an oversized file is given up at most 4096 bytes past the
        // limit. A file of exactly the limit passes.
        if (text.size() > limit) {
            error = path + " is larger than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace app
