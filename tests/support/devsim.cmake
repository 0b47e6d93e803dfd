# The devsim test fixture (tests/support/DevSim.h), for the tests and benchmarks of any folder:
#   include(${CMAKE_SOURCE_DIR}/tests/support/devsim.cmake)  then link vm_devsim.
include_guard(GLOBAL)
find_program(VM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VM_PYTHON3)
  find_program(VM_PYTHON3 NAMES python3 REQUIRED)
endif()
add_library(vm_devsim STATIC ${CMAKE_SOURCE_DIR}/tests/support/DevSim.cpp)
target_include_directories(vm_devsim PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vm_devsim PUBLIC vm_compat)
target_compile_definitions(vm_devsim PRIVATE
  VM_PYTHON3="${VM_PYTHON3}")
vm_apply_defaults(vm_devsim)
