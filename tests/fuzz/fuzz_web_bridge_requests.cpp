// Arbitrary bytes as every request text a web page hands the script bridge: nothing the page
// writes can end a script literal the program builds from it, records stay terminated, pictures
// come back whole from their chunks and the account keeps its values inside their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cloud/WebBridgeRequests.h"

namespace {

// The text between the quotes of a '...' literal built by the bridge must not close it or
// break its line.
void checkLiteral(std::string_view inside) {
    for (size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '\n' || c == '\r') std::abort();
    }
}

template <size_t N> void checkTerminated(const char (&field)[N]) {
    if (std::memchr(field, 0, N) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto alert = cloud::parseWebAlert(text);
    if (!alert.plain && alert.titles.empty()) std::abort();
    cloud::parseWebToolbar(text);
    const auto spinner = cloud::parseWebSpinner(text);
    if (spinner.kind != 0 && (spinner.kind < 5 || spinner.kind > 8) && spinner.kind != 13) std::abort();
    cloud::parseAdvancedTitle(text);

    for (const auto& file : cloud::parseConfigFileList(text)) {
        if (file.name.empty() || file.name.find('/') != std::string::npos) std::abort();
        const std::string script = cloud::configFileScript(file, text);
        const size_t open = script.find('\'');
        checkLiteral(std::string_view(script).substr(open + 1, script.size() - open - 3));
    }

    const auto action = cloud::parseWebAction(text);
    if (action.parts.empty()) std::abort();
    if (cloud::webActionPayload(text).size() > text.size()) std::abort();

    AppCloudInfo cloud;
    cloud::applyCloudLoginStatus(text, cloud);
    if (std::strlen(cloud.pchAccount()) > 127) std::abort();

    const auto status = cloud::parseSettingStatus(text);
    const SearchDeviceRecord& r = status.record;
    checkTerminated(r.ip), checkTerminated(r.mac), checkTerminated(r.user), checkTerminated(r.password);
    checkTerminated(r.networkType), checkTerminated(r.ddns);
    if (r.text != nullptr) std::abort();

    if (auto value = cloud::qrValueForPage(text)) checkLiteral(cloud::addBackslashes(*value));
    checkLiteral(cloud::addBackslashes(text));

    std::string joined;
    const auto scripts = cloud::base64ImageScripts(text);
    for (size_t i = 0; i < scripts.size(); ++i) {
        const std::string& s = scripts[i];
        const size_t head = std::strlen("VistamoorBase64Image('");
        const size_t tail = i + 1 == scripts.size() ? 4 : 3;
        if (s.size() < head + tail) std::abort();
        const std::string_view inside = std::string_view(s).substr(head, s.size() - head - tail);
        checkLiteral(inside);
        joined += inside;
    }
    std::string expected;
    for (size_t at = 0; at < text.size(); at += 256) expected += cloud::addBackslashes(text.substr(at, 256));
    if (joined != expected) std::abort();

    if (auto channel = cloud::snapshotChannel(text))
        if (channel->empty() || channel->find_first_not_of("0123456789") != std::string::npos) std::abort();
    return 0;
}
