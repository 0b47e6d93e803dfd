vm_fuzz_target(fuzz_helpers SOURCES fuzz_helpers.cpp DEPS vm_compat)
vm_fuzz_target(fuzz_json SOURCES fuzz_json.cpp DEPS vm_compat)
