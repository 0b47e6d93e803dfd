/*
 * Picks the picture resource name for a device row. The entry's fields are first copied into plain
 * facts, and the choice then splits on the kind: cloud entries get a name built from online and
 * sharing state plus a model suffix, while the rest are matched by reported name or family id.
 */
#include "ui/home/DevicePictures.h"

#include "app/AddrItem.h"
#include "compat/helpers.h"
#include "device/CGIParseUtil.h"

using device::containsNoCase;

namespace {

constexpr uint16_t kLiteCamera = 65533;

std::string localPicture(const DevicePictureFacts& f) {
    const std::string& name = f.deviceName;
    // A reported name settles the choice alone: one that matches no word here gives type_unknown,
    // even if webServerID would match a family.
    if (!name.empty()) {
        if (containsNoCase(name, "IPCAM")) return containsNoCase(name, "FIX") ? "type_ipcam" : "type_dome";
        if (containsNoCase(name, "DVR") || containsNoCase(name, "NVR")) return "type_nvr_dvr";
        if (containsNoCase(name, "Video Server")) return "type_videoserver";
        return "type_unknown";
    }
    const uint16_t id = f.webServerID;
    // Tested before the family lookups, so 65533 does not reach them; 65534 and 65535 end as
    // unknown.
    if (id == kLiteCamera) return "type_ipcam";
    if (id == 0 || id > kLiteCamera) return "type_unknown";
    if (server_is_ipcam(id)) return "type_ipcam";
    if (server_is_dome(id)) return "type_dome";
    if (id == 98 || server_video_channels(id) > 1) return "type_nvr_dvr";
    return "type_unknown";
}

const char* cloudFamily(const DevicePictureFacts& f) {
    const bool on = f.isOnline == 1, share = f.isShareOn == 1;
    if (f.deviceKind == 1) {
        if (f.shareNumber == 0) return on ? "type_owner_on" : "type_owner_off";
        if (on) return share ? "type_owner_on_shareon" : "type_owner_on_shareoff";
        return share ? "type_owner_off_shareon" : "type_owner_off_shareoff";
    }
    // Sharing shows as on only when both flags are 1; either one alone gives shareoff.
    const bool both = share && f.isShareBuddyOn == 1;
    if (on) return both ? "type_buddy_on_shareon" : "type_buddy_on_shareoff";
    return both ? "type_buddy_off_shareon" : "type_buddy_off_shareoff";
}

}  // namespace

DevicePictureFacts devicePictureFacts(const AddrItem& e) {
    DevicePictureFacts f;
    f.deviceKind = e.deviceKind;
    f.deviceName = e.deviceName();
    f.webServerID = e.webServerID;
    f.isOnline = e.isOnline;
    f.isShareOn = e.isShareOn;
    f.isShareBuddyOn = e.isShareBuddyOn;
    f.shareNumber = e.shareNumber;
    f.cloudModel = e.cloudModel;
    return f;
}

std::string devicePictureName(const DevicePictureFacts& f) {
    if (f.deviceKind != 1 && f.deviceKind != 2) return localPicture(f);
    std::string name = cloudFamily(f);
    // The model outranks the name: type_owner_on becomes type_owner_on2 for model 1 or 3. For
    // other models it stays as it is with FIX in the name and becomes type_owner_on3 without.
    if (f.cloudModel == 1 || f.cloudModel == 3) return name + "2";
    return containsNoCase(f.deviceName, "FIX") ? name : name + "3";
}
