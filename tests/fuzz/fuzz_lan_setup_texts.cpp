// Arbitrary bytes as the set-up pages' LAN texts: a set-up command a page asks for, and a found
// device's record and reply as a host on the LAN could make them. Records stay terminated and
// within their fields, and nothing a device or a page sends can end a script literal built
// from it.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cloud/LanSetupTexts.h"
#include "discovery/SearchProtocol.h"

namespace {

template <size_t N> void checkTerminated(const char (&field)[N]) {
    if (std::memchr(field, 0, N) == nullptr) std::abort();
}

// The text between `head` and `tail` of a script: no quote, line end or line separator that is
// not escaped (the TABs between fields are the answer's own).
void checkScript(std::string_view script, std::string_view head, std::string_view tail) {
    if (script.size() < head.size() + tail.size() || script.substr(0, head.size()) != head ||
        script.substr(script.size() - tail.size()) != tail)
        std::abort();
    const std::string_view inside = script.substr(head.size(), script.size() - head.size() - tail.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(inside[i]);
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '\n' || c == '\r' || (c < 0x20 && c != '\t')) std::abort();
        if (c == 0xE2 && i + 2 < inside.size() && static_cast<unsigned char>(inside[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(inside[i + 2]) & 0xFE) == 0xA8)
            std::abort();
    }
}

void checkSetting(std::string_view script) {
    const bool doubled = script.find("Result(\"") != std::string_view::npos;
    checkScript(script, doubled ? "VistamoorSetSearchDeviceSettingResult(\"" : "VistamoorSetSearchDeviceSettingResult('",
                doubled ? "\");" : "');");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    cloud::SearchDeviceSetting setting = cloud::parseSearchDeviceSetting(text);
    SearchDeviceRecord& r = setting.record;
    checkTerminated(r.ip), checkTerminated(r.mac), checkTerminated(r.netmask), checkTerminated(r.gateway);
    checkTerminated(r.dns), checkTerminated(r.user), checkTerminated(r.password), checkTerminated(r.networkType);
    checkTerminated(r.ddns), checkTerminated(r.title);
    if (r.text || setting.action < 0 || setting.action > 4) std::abort();
    if (setting.text && setting.text->size() > cloud::kSetupTextLimit) std::abort();
    if (setting.deviceMac.size() > 31) std::abort();

    // The record as a device's reply could have left it, its body and content from the input.
    SearchDeviceRecord device{};
    if (size) std::memcpy(&device, data, std::min(size, sizeof device));
    device.text = nullptr;
    copyField(r.ddns, text);
    if (!setRecordText(r, text)) return 0;
    for (const SearchDeviceRecord* record : {static_cast<const SearchDeviceRecord*>(&device), static_cast<const SearchDeviceRecord*>(&r)}) {
        const std::string line = cloud::searchDeviceLine(*record);
        checkScript("'" + line + "'", "'", "'");
        checkScript(cloud::searchDeviceResultScript(record, 1), "VistamoorSetSearchDeviceResult(\"", "\");");
        for (const std::string& script : cloud::queryDeviceScripts(record, 1, setting.wifiDevice)) {
            if (script.rfind("VistamoorSetSearchDeviceTitle(", 0) == 0)
                checkScript(script, "VistamoorSetSearchDeviceTitle(\"", "\");");
            else
                checkSetting(script);
        }
    }
    for (int form : {0, 1, 2}) {
        r.command = form;
        for (int command : {2, 3, 10, 11, 12}) checkSetting(cloud::framedCommandScript(command, r, true));
    }
    freeRecordText(r);
    return 0;
}
