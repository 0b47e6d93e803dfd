# The tablet tile's readers of device texts, through a real tile of a real live view.
vm_fuzz_target(fuzz_pad_device_texts SOURCES fuzz_pad_device_texts.cpp DEPS vm_live_view vm_app)
