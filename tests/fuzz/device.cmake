vm_fuzz_target(fuzz_cgi_reply SOURCES fuzz_cgi_reply.cpp DEPS vm_device vm_ui_settings)
vm_fuzz_target(fuzz_lite_reply SOURCES fuzz_lite_reply.cpp DEPS vm_device)
