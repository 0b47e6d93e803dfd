/*
 * Turns the session's result codes into the localised texts of alerts. A code is first looked up
 * in a fixed table of English keys; one without a row gets a fallback built from the entry's kind,
 * name, address and port. errTOString copies those fields out of the entry and leaves the choice
 * of text to errorText. The refusal texts for device kinds 1 to 4 are built separately, from a
 * list of application names.
 */
#include "app/ErrorTexts.h"

#include <array>
#include <utility>

#include "app/AddrItem.h"
#include "kit/Localized.h"

namespace app {

namespace {

constexpr std::pair<int, const char*> kErrorTexts[] = {
    {-2, "The user is wrong or the authority is insufficient!"},
    {-8, "Your device doesn't support this function. Please visit Vistamoor official website."},
    {-13, "Unspecified Transport!"},
    {-14, "Session is not found!"},
    {-15, "Service is unavailable!"},
    {-16, "The stream is not found!"},
    {-17, "Not implemented!"},
    {-20, "Undefine error happened!"},
    {-21, "Your device doesn't support Vistamoor. Please visit Vistamoor official website."},
    {-24, "The network isn't available!"},
    {-25, "Connecting to ISP Server. Try later!"},
    {-26, "Invalid user level for this function!"},
    {-28, "System is busy... Please try later."},
    {-29, "Can not detect any storage device. Please check."},
    {-34, "Upgrading device firmware... Please try later."},
    {-35, "Data allowance is used up!"},
    {-36, "Upgrading device firmware... Please try later."},
    {-37, "Time is up!"},
    {-38, "Can not find the device!"},
    {-39, "The device isn't shared currently!"},
    {-59, "Connection is dropped!"},
    {-61, "Clearing device HDD... Please try later."},
    {-62, "Your device doesn't support this function!"},
    {-63, "Forbidden!"},
    {-64, "Forbidden!"},
    {-104, "Get RTSP port failed!"},
};

// The applications for the device families this one does not serve, by refusal kind.
constexpr std::array<const char*, 4> kOtherApplications = {
    "Vistamoor DVR Classic",
    "Vistamoor NVR Classic",
    "Vistamoor Hybrid",
    "Vistamoor Cam",
};

// The search resumes behind the inserted text, so a name that itself holds the mark is not
// expanded again. The mark must not be empty.
std::string replaceAll(std::string text, std::string_view mark, std::string_view with) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
    return text;
}

}  // namespace

const char* errorTextKey(int code) {
    for (const auto& [c, text] : kErrorTexts)
        if (c == code) return text;
    return nullptr;
}

std::string errorText(int code, const ErrorTextEntry* entry) {
    if (const char* key = errorTextKey(code)) return kit::localized(key);
    if (entry && entry->deviceKind != 0) return replaceAll(kit::localized("is not accessible!"), "%@", entry->name);
    // Without an entry both parts stay empty, so the text begins with "(:)".
    std::string address = entry ? entry->ipAddress : std::string();
    std::string port = entry ? entry->port : std::string();
    return "(" + address + ":" + port + ")" + kit::localized("The IP address is not accessible!");
}

std::string errTOString(int code, const AddrItem* obj) {
    if (!obj) return errorText(code, nullptr);
    ErrorTextEntry entry{obj->deviceKind, obj->name(), obj->ipAddress(), obj->port()};
    return errorText(code, &entry);
}

std::optional<std::string> permissionDeviceString(int kind) {
    if (kind < 1 || kind > 4) return std::nullopt;
    // The whole sentence, application name included, is the localisation key: kind 1 takes index 0
    // and asks for "Vistamoor DVR Classic". A word changed here needs the same change in the
    // localisation table.
    std::string key = std::string("The APP does not support your DVR model. Please download ") +
                      kOtherApplications[static_cast<size_t>(kind - 1)] + " in APP Store.";
    return kit::localized(key);
}

}  // namespace app
