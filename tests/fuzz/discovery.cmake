# The discovery readers alone (not the screens the library also holds).
vm_fuzz_target(fuzz_discovery_replies
  SOURCES fuzz_discovery_replies.cpp
    ${CMAKE_SOURCE_DIR}/discovery/SearchProtocol.cpp
    ${CMAKE_SOURCE_DIR}/discovery/SearchDeviceController.cpp
    ${CMAKE_SOURCE_DIR}/discovery/DeviceSearch.cpp
  DEPS vm_compat)

# What a found device answers its network settings screen (framed commands 2, 10 and 11).
vm_fuzz_target(fuzz_found_device_replies
  SOURCES fuzz_found_device_replies.cpp
    ${CMAKE_SOURCE_DIR}/discovery/SearchDetailReplies.cpp
  DEPS vm_compat)
