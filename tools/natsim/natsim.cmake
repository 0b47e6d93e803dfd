# The tunnel simulator's compiled parts: the UDT device end and the C++ harness that runs
# natsim.py. Included by the tunnel's tests and benchmarks.
include_guard(GLOBAL)

find_path(UDT_INCLUDE_DIR udt/udt.h REQUIRED)
find_library(UDT_LIBRARY udt REQUIRED)

# The device end uses only the peer-check rule of the library (shared with device firmware):
# the static link takes that one object from vm_natt.
add_executable(natsim_udt_device ${CMAKE_SOURCE_DIR}/tools/natsim/natsim_udt_device.cpp)
target_include_directories(natsim_udt_device PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(natsim_udt_device PRIVATE vm_natt vm_compat ${UDT_LIBRARY} Threads::Threads)
vm_apply_defaults(natsim_udt_device)

add_library(natsim_harness STATIC ${CMAKE_SOURCE_DIR}/tools/natsim/NatSim.cpp)
target_include_directories(natsim_harness PUBLIC ${CMAKE_SOURCE_DIR})
vm_target_path_header(natsim_harness NatSimDevicePath.h NATSIM_UDT_DEVICE natsim_udt_device)
target_link_libraries(natsim_harness PUBLIC Threads::Threads)
vm_apply_defaults(natsim_harness)
