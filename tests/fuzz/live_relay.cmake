# The relay panel's item texts and status lists through its state rule.
vm_fuzz_target(fuzz_relay_texts SOURCES fuzz_relay_texts.cpp DEPS vm_live_controls)
