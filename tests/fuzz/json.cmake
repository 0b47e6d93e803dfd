vm_fuzz_target(fuzz_json SOURCES json/fuzz_json.cpp DEPS vm_compat)
