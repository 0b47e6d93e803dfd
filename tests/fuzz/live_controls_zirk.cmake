# The image-settings menu: a device's option texts and the number field, and the walks over the
# trees the capability parser builds from arbitrary keys.
vm_fuzz_target(fuzz_zirk_options SOURCES fuzz_zirk_options.cpp DEPS vm_live_controls vm_device)
vm_fuzz_target(fuzz_zirk_tree SOURCES fuzz_zirk_tree.cpp DEPS vm_live_controls vm_device)
