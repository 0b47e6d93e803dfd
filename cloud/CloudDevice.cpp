/*
 * Converts address-book entries to the text fields of a cloud record and fetched records back to
 * entries. On the way out recordFields reads an AddrItem; on the way back the CloudDevice
 * constructor copies a record's fields into strings, which entryOfDevice turns into a new
 * AddrItem. The field keys are the contract between the two directions, so a key changed in one
 * must change in the other. No state is kept between calls.
 */
#include "cloud/CloudDevice.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "app/AddrItem.h"

namespace {

std::string textField(const compat::JsonObject& fields, const char* key) {
    auto it = fields.find(key);
    if (it == fields.end()) return {};
    const std::string* text = it->second.asString();
    return text ? *text : std::string();
}

}  // namespace

// The identifier comes from the record's name, not from a field: CloudKitManager::createRecord
// takes "id" out of the fields and uses it as that name.
CloudDevice::CloudDevice(const kit::CloudRecord& record)
    : identifier_(record.recordName),
      title_(textField(record.fields, "title")),
      ip_(textField(record.fields, "ip")),
      port_(textField(record.fields, "port")),
      account_(textField(record.fields, "account")),
      password_(textField(record.fields, "password")),
      userlevel_(textField(record.fields, "userlevel")),
      modelname_(textField(record.fields, "modelname")),
      videoch_(textField(record.fields, "videoch")),
      audioch_(textField(record.fields, "audioch")),
      macaddr_(textField(record.fields, "macaddress")),
      extra_(textField(record.fields, "extra")) {}

namespace cloudrecords {

std::string userLevelText(int userLevelID) {
    switch (userLevelID) {
    case 1: return "power user";
    case 2: return "user";
    case 3: return "guest";
    // Level 0 lands here and reads back as 0, but so does an unlisted one: 7 is stored as
    // "supervisor" and returns as 0.
    default: return "supervisor";
    }
}

uint8_t userLevelOfText(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "guest") return 3;
    if (lower == "power user") return 1;
    if (lower == "user") return 2;
    return 0;
}

int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The limit is tested after each digit, so value never exceeds ten times INT32_MAX plus 9,
        // which fits in 64 bits. "12ab" gives 12.
        value = value * 10 + (text[i] - '0');
        // A stored count has no business near this; stop before it can overflow.
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return negative ? -value : value;
}

compat::JsonObject recordFields(const AddrItem& entry) {
    compat::JsonObject fields;
    fields["id"] = entry.uuid();
    auto putText = [&](const char* key, std::string value) {
        if (!value.empty()) fields[key] = std::move(value);
    };
    putText("title", entry.name());
    putText("ip", entry.ipAddress());
    putText("port", entry.port());
    putText("account", entry.userName());
    putText("password", entry.password());
    fields["userlevel"] = userLevelText(entry.userLevelID);
    // Only an entry marked as a DVR server stores its own device name; the others store one of two
    // fixed words, which entryOfDevice later sets as the device name.
    if (entry.isDVRServer != 0)
        putText("modelname", entry.deviceName());
    else
        fields["modelname"] = entry.webServerID == kLiteWebServerID ? "ITS" : "IPCAM";
    fields["videoch"] = std::to_string(int(entry.videoSupportCH));
    fields["audioch"] = std::to_string(int(entry.audioSupportCH));
    putText("macaddress", entry.macAddress());
    return fields;
}

std::shared_ptr<AddrItem> entryOfDevice(const CloudDevice& device) {
    auto entry = std::make_shared<AddrItem>();
    entry->setUuid(device.identifier());
    entry->setName(device.title());
    entry->setIpAddress(device.ip());
    entry->setPort(device.port());
    entry->setUserName(device.account());
    entry->setPassword(device.password());
    entry->userLevelID = userLevelOfText(device.userlevel());
    entry->setDeviceName(device.modelname());
    // The mask wraps rather than clamps: "300" becomes 44, and a saturated INT32_MAX becomes 255.
    // An empty text gives 0.
    entry->videoSupportCH = static_cast<uint8_t>(leadingInteger(device.videoch()) & 0xFF);
    entry->audioSupportCH = static_cast<uint8_t>(leadingInteger(device.audioch()) & 0xFF);
    entry->setMacAddress(device.macaddr());
    return entry;
}

}  // namespace cloudrecords
