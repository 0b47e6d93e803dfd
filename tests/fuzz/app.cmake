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
