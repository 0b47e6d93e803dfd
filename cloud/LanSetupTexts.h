// Texts of the set-up pages' LAN set-up: the line that reports a found device to a page, the
// set-up command a page asks for, and the answers built from what a device replied. Pure
// functions over records; the screen (BrowserViewController+Setup.cpp) runs the exchanges.
//
// Every value that came from a device or a page is escaped before it goes into a script
// literal: a host on the LAN must not be able to write script into a page that holds the
// account's password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SearchDeviceRecord.h"

namespace cloud {

// The longest device line, before escaping and without its TAB.
constexpr size_t kDeviceLineLimit = 511;
// The longest command text of framed commands 3, 6 and 8 to 12.
constexpr size_t kSetupTextLimit = 511;

// The 18 fields of a found device joined by "&" (cut to kDeviceLineLimit characters, never
// inside a UTF-8 character), escaped for a "..." or '...' script literal. Field 17 is the
// record's wireless flag for a search; for the query of one device, whether `wifiDevice` is 1.
std::string searchDeviceLine(const SearchDeviceRecord& record, std::optional<uint8_t> wifiDevice = std::nullopt);

// The answer to a search: one line per record, each ended by a TAB; the empty answer without
// records.
std::string searchDeviceResultScript(const SearchDeviceRecord* records, int count);

// What a set-up command ("VistamoorGetSearchDeviceSetting()") asks of the network worker.
struct SearchDeviceSetting {
    int command = 0;
    // The worker's action: 0 nothing (the run only ends), 2 query one device, 3 framed command,
    // 4 legacy set. Commands 13 and up are not read here.
    int action = 0;
    // The set-up record as the command fills it; its `text` stays null (see `text`).
    SearchDeviceRecord record{};
    // The command text of framed commands 3, 6 and 8 to 12, when the key field was found.
    std::optional<std::string> text;
    // Command 7: the device to query and the page's Wi-Fi flag, echoed in the answer.
    std::string deviceMac;
    uint8_t wifiDevice = 0;
};
// Fields the request lacks read as empty; values longer than their record fields are cut.
SearchDeviceSetting parseSearchDeviceSetting(std::string_view text);

// ---- The legacy set (worker action 4)

// Kind of a legacy set by the record's network type, compared exactly: 0 "STATIC", 1 "PPPOE"
// or "PPPoE", 2 "DHCP", 3 anything else.
int legacySetKind(std::string_view networkType);
// The discovery operation of a kind: 26 for kinds 0 to 2, 2 otherwise.
int legacySetOperation(int kind);
// The early answer of a successful static or DHCP set, before the port-mapping wait.
std::string legacySetEarlyScript(int command);
// The final answer. `result` is the record's command after the exchange (the device's result
// byte); `portMapping` the result of the port-mapping wait (kinds 0 and 2).
std::string legacySetResultScript(int command, int kind, bool succeeded, int result, int portMapping);

// ---- Framed commands and the query of one device (worker actions 2 and 3)

// The failure answer of a set-up command: "<n> TAB -999 TAB".
std::string settingFailureScript(int command);
// The answer of a framed command from the record after the exchange (`ddns` holds the reply
// body, `text` the content of a command-12 reply and `command` its form).
std::string framedCommandScript(int command, const SearchDeviceRecord& record, bool succeeded);
// The answers of the query of one device: the device's line under command 7 and, when a record
// has a title, the title of the last such one; the failure answer without a record.
std::vector<std::string> queryDeviceScripts(const SearchDeviceRecord* records, int count, uint8_t wifiDevice);

}  // namespace cloud
