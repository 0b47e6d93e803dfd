# The notification payload, cloud-info and launch-URL readers need nothing of the program but
# compat: built here from their sources so that the fuzz tree does not build the whole program
# library (screens, sessions, video area) for them.
add_library(vm_fuzz_app_readers STATIC
  ${CMAKE_SOURCE_DIR}/app/AppPushNotify.cpp
  ${CMAKE_SOURCE_DIR}/app/AppCloudInfo.cpp
  ${CMAKE_SOURCE_DIR}/app/AppSettings.cpp)
target_include_directories(vm_fuzz_app_readers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vm_fuzz_app_readers PUBLIC vm_compat)
vm_apply_defaults(vm_fuzz_app_readers)

vm_fuzz_target(fuzz_app_payload SOURCES app_payload_fuzz.cpp DEPS vm_fuzz_app_readers)
vm_fuzz_target(fuzz_app_launch_url SOURCES app_launch_url_fuzz.cpp DEPS vm_fuzz_app_readers)

# The address-book store and the database layer under it, likewise without the program library
# (vm_kit is in the fuzz tree already, for its unpacker and identifiers).
find_package(SQLite3 REQUIRED)
add_library(vm_fuzz_app_store STATIC
  ${CMAKE_SOURCE_DIR}/app/AddressBookStore.cpp
  ${CMAKE_SOURCE_DIR}/app/AddressBookTree.cpp
  ${CMAKE_SOURCE_DIR}/app/AppDatabase.cpp
  ${CMAKE_SOURCE_DIR}/app/Database.cpp
  ${CMAKE_SOURCE_DIR}/app/AddrItem.cpp
  ${CMAKE_SOURCE_DIR}/app/AddrItemLayouts.cpp
  ${CMAKE_SOURCE_DIR}/app/AppPaths.cpp
  ${CMAKE_SOURCE_DIR}/app/MultiItem.cpp
  ${CMAKE_SOURCE_DIR}/app/FileItem.cpp
  ${CMAKE_SOURCE_DIR}/app/FileUtilities.cpp)
target_link_libraries(vm_fuzz_app_store PUBLIC vm_fuzz_app_readers vm_kit SQLite::SQLite3)
vm_apply_defaults(vm_fuzz_app_store)

vm_fuzz_target(fuzz_app_addressbook_loader SOURCES app_addressbook_loader_fuzz.cpp DEPS vm_fuzz_app_store)
