// The picture of a device row (getImageFromDevice:): chosen from the entry's kind, the name the
// device reports, its family code and, for entries of the cloud account, whether it is online
// and shared. A pure decision over plain facts, so it is tested as a table.
#pragma once

#include <cstdint>
#include <string>

class AddrItem;

struct DevicePictureFacts {
    uint8_t deviceKind = 0;   // 1 own cloud entry, 2 shared by a buddy, else local
    std::string deviceName;   // as the device reports it
    uint16_t webServerID = 0;
    uint8_t isOnline = 0;
    uint8_t isShareOn = 0;
    uint8_t isShareBuddyOn = 0;
    int32_t shareNumber = 0;
    uint8_t cloudModel = 0;
};

DevicePictureFacts devicePictureFacts(const AddrItem& entry);

// The name of the picture resource ("type_unknown", "type_owner_on2"...).
std::string devicePictureName(const DevicePictureFacts& facts);
