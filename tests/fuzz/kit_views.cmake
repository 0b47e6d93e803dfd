vm_fuzz_target(fuzz_image_decode SOURCES fuzz_image_decode.cpp DEPS vm_kit)
