// The names a new address-book item carries until the user names it. The settings form shows
// them as its Title's hint and saves them when the Title is left empty.
#pragma once

namespace app {

inline constexpr const char* kNewItemName = "New Item";          // a device entry
inline constexpr const char* kNewGroupName = "New Group";        // a folder
inline constexpr const char* kNewMultipleName = "New Multiple";  // a multi-device view

}  // namespace app
