vm_fuzz_target(fuzz_natt SOURCES fuzz_natt.cpp DEPS vm_natt)
