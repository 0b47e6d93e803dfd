vm_fuzz_target(fuzz_helpers SOURCES fuzz_helpers.cpp DEPS vm_compat)
