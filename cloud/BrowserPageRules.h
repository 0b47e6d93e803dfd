// Plain rules of the web-page screen: page addresses, the account pages' parameter text and the
// page-driven toolbar's item widths. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// A device's configuration page (type 1): port 80 is left out of the address.
std::string deviceConfigURL(std::string_view address, int port, int random);

// The parameter text of an account page, before its Base64: types 6 and 8 "account&password&lang&
// random"; type 9 adds the entry's kind letter ("c" for a cloud entry, "b" otherwise) and uuid,
// and for a cloud entry whose share switch was just turned on a "1" field before the random.
struct AccountPageFacts {
    int viewType = 6;
    std::string account, password, lang;
    bool cloudEntry = false;  // the entry's kind is 1
    std::string uuid;
    bool addBuddy = false;
    int random = 0;
};
std::string accountPageParameter(const AccountPageFacts& facts);

// An address without its query and fragment: what may be logged of it.
std::string addressWithoutQuery(std::string_view url);

// The width of each item of a page-driven toolbar of `buttons` items; 0 keeps the natural width.
enum class ToolbarDevice { Tablet, Phone, WidePhoneNarrow, WidePhone };
double toolbarItemWidth(int buttons, ToolbarDevice device);

}  // namespace cloud
