# The detection region's text from the camera, and the title editor's rules over any text.
vm_fuzz_target(fuzz_region_and_title SOURCES fuzz_region_and_title.cpp DEPS vm_ui_settings)
