// The one place where the session's result codes become the texts that alerts show. Texts are
// looked up in the localisation table with the English text as the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class AddrItem;

namespace app {

// The English key of a code that has a text of its own; null for the codes that fall back to
// the entry's "not accessible" text.
const char* errorTextKey(int code);

// What the fallback text needs of the entry.
struct ErrorTextEntry {
    int deviceKind = 0;
    std::string name, ipAddress, port;
};

// errTOString: the text of `code`. Without a text of its own: for an entry of a kind other
// than 0, the localised "is not accessible!" with the entry's name in place of its "%@"; for
// kind 0 or no entry, "(address:port)" followed by the localised "The IP address is not
// accessible!". The name is put in by plain replacement, never read as a format.
std::string errorText(int code, const ErrorTextEntry* entry);
std::string errTOString(int code, const AddrItem* obj);

// permissionDeviceString: the refusal texts of kinds 1 to 4, naming the application to use
// instead; nothing for other kinds.
std::optional<std::string> permissionDeviceString(int kind);

}  // namespace app
