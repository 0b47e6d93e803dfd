# The set-up pages' LAN texts: set-up commands, device lines and the answers from device replies.
vm_fuzz_target(fuzz_lan_setup_texts SOURCES fuzz_lan_setup_texts.cpp DEPS vm_cloud)
