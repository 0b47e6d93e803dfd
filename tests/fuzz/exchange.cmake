# The address-book exchange file's reader, the device-status reply and the recording header; the
# account service's synchronisation reply and the store's lookup reply.
find_package(LibXml2 REQUIRED)
add_library(vm_fuzz_exchange STATIC ${CMAKE_SOURCE_DIR}/app/ExchangeFile.cpp)
target_link_libraries(vm_fuzz_exchange PUBLIC vm_fuzz_app_store LibXml2::LibXml2)
vm_apply_defaults(vm_fuzz_exchange)

vm_fuzz_target(fuzz_exchange_file SOURCES fuzz_exchange_file.cpp DEPS vm_fuzz_exchange)
vm_fuzz_target(fuzz_status_reply SOURCES fuzz_status_reply.cpp ${CMAKE_SOURCE_DIR}/ui/home/OnlineStatus.cpp
  DEPS vm_device)
vm_fuzz_target(fuzz_zkv_header SOURCES fuzz_zkv_header.cpp DEPS vm_stream_readers)

# The account service's synchronisation reply and the store's lookup reply.
vm_fuzz_target(fuzz_cloud_reply SOURCES fuzz_cloud_reply.cpp ${CMAKE_SOURCE_DIR}/app/CloudSync.cpp
  DEPS vm_fuzz_app_store vm_device)
vm_fuzz_target(fuzz_store_lookup SOURCES fuzz_store_lookup.cpp ${CMAKE_SOURCE_DIR}/app/VersionCheck.cpp
  DEPS vm_kit vm_device vm_compat)
