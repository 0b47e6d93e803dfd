vm_fuzz_target(fuzz_route_netlink SOURCES fuzz_route_netlink.cpp DEPS vm_kit)
vm_fuzz_target(fuzz_wifi_netlink SOURCES fuzz_wifi_netlink.cpp DEPS vm_kit)
vm_fuzz_target(fuzz_zip_unpack SOURCES fuzz_zip_unpack.cpp DEPS vm_kit)
vm_fuzz_target(fuzz_photo_index SOURCES fuzz_photo_index.cpp DEPS vm_kit)
