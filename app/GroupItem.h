// A folder of the address book. Folders and their children lists belong to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class AddrItem;
class GroupItem;

// A child of a folder: a folder or a device entry.
using GroupChild = std::variant<std::shared_ptr<GroupItem>, std::shared_ptr<AddrItem>>;

namespace app {
// The fixed folder keys.
inline constexpr const char* kRootGroupUUID = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";
inline constexpr const char* kCloudGroupUUID = "cccccccc-cccc-cccc-cccc-cccccccccccc";
inline constexpr const char* kBuddyGroupUUID = "bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb";
}  // namespace app

class GroupItem {
public:
    std::string uuid;
    std::string name;
    std::string groupID;              // key of the parent folder
    std::vector<GroupChild> subItems; // children in display order; holding them keeps them alive
    int32_t groupIndex = 0;           // position among the parent's children, from 1
    uint32_t modifyTime = 0;
    uint8_t chkExport = 0;
};
