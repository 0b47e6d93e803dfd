// One device record of the cloud record store: the read-only `CloudDevice` made from a fetched
// record, and the mapping between address-book entries and the record's text fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compat/Json.h"
#include "kit/CloudRecordStore.h"

class AddrItem;

class CloudDevice {
public:
    // initWithInputData: + mapObject:. A field the record lacks, or holds as anything but a text,
    // reads as empty: the writer leaves out the values an entry does not have.
    explicit CloudDevice(const kit::CloudRecord& record);

    const std::string& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    const std::string& ip() const { return ip_; }
    const std::string& port() const { return port_; }
    const std::string& account() const { return account_; }
    const std::string& password() const { return password_; }
    const std::string& userlevel() const { return userlevel_; }
    const std::string& modelname() const { return modelname_; }
    const std::string& videoch() const { return videoch_; }
    const std::string& audioch() const { return audioch_; }
    const std::string& macaddr() const { return macaddr_; }
    const std::string& extra() const { return extra_; }

private:
    std::string identifier_, title_, ip_, port_, account_, password_, userlevel_, modelname_, videoch_, audioch_,
        macaddr_, extra_;
};

namespace cloudrecords {

// The device type code of a lightweight camera.
constexpr uint16_t kLiteWebServerID = 0xFFFD;

// The stored text of a user level: 1 "power user", 2 "user", 3 "guest", any other "supervisor".
std::string userLevelText(int userLevelID);
// The level of a stored text, compared in lower case: "guest" 3, "power user" 1, "user" 2,
// anything else 0.
uint8_t userLevelOfText(const std::string& text);
// The leading integer of a text (sign and digits after leading blanks, saturating), 0 without
// one; the channel counts keep its low 8 bits.
int64_t leadingInteger(const std::string& text);

// The fields of the record of `entry`, "id" (its uuid) included; a text the entry lacks is not
// stored, "extra" never.
compat::JsonObject recordFields(const AddrItem& entry);
// A new entry (not part of the address book, no kind of its own) from a fetched record.
std::shared_ptr<AddrItem> entryOfDevice(const CloudDevice& device);

}  // namespace cloudrecords
