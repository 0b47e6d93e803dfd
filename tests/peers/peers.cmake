# Helpers that run the real peers of the tests and benchmarks (GStreamer's RTSP server,
# tools/devsim's scripted responder):  include(${CMAKE_SOURCE_DIR}/tests/peers/peers.cmake)
# then link vm_test_peers.
include_guard(GLOBAL)
set(dir ${CMAKE_SOURCE_DIR}/tests/peers)
add_library(vm_test_peers STATIC ${dir}/peer_process.cpp ${dir}/rtsp_server_peer.cpp ${dir}/rtsp_responder_peer.cpp
  ${dir}/lan_namespaces.cpp)
target_include_directories(vm_test_peers PUBLIC ${dir})
target_link_libraries(vm_test_peers PUBLIC Threads::Threads)
vm_apply_defaults(vm_test_peers)
