/*
 * Builds each result from the arguments alone and keeps no state, so the calls need no order;
 * addresses and parameter texts are joined as given, without escaping.
 */
#include "cloud/BrowserPageRules.h"

#include <array>
#include <cstdio>

namespace cloud {

std::string deviceConfigURL(std::string_view address, int port, int random) {
    const std::string host(address);
    // snprintf never writes past this buffer: an address is cut at 511 characters.
    char url[512];
    if (port == 80)
        std::snprintf(url, sizeof url, "http://%s/nobody/mlogin.htm?spinner=no&random=%d", host.c_str(), random);
    else
        std::snprintf(url, sizeof url, "http://%s:%d/nobody/mlogin.htm?spinner=no&random=%d", host.c_str(), port,
                      random);
    return url;
}

std::string accountPageParameter(const AccountPageFacts& f) {
    std::string text = f.account + "&" + f.password + "&" + f.lang + "&";
    if (f.viewType == 9) {
        text += (f.cloudEntry ? "c&" : "b&") + f.uuid + "&";
        if (f.cloudEntry && f.addBuddy) text += "1&";
    }
    return text + std::to_string(f.random);
}

std::string addressWithoutQuery(std::string_view url) {
    // Without either mark the search gives npos, and substr then keeps the whole text.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

double toolbarItemWidth(int buttons, ToolbarDevice device) {
    // Rows: 1 to 5 buttons; columns: tablet, phone, wide phone up to 375 points, wider one.
    static constexpr std::array<std::array<double, 4>, 5> kWidths{{
        {400, 320, 370, 414},
        {200, 160, 187, 212},
        {133, 105, 125, 137},
        {100, 80, 95, 102},
        {80, 65, 77, 82},
    }};
    if (buttons < 1 || buttons > int(kWidths.size())) return 0;
    // The enumerators' order must match the columns: three buttons on a Phone read row 2, column
    // 1, which is 105.
    return kWidths[size_t(buttons - 1)][size_t(device)];
}

}  // namespace cloud
