vm_fuzz_target(fuzz_legacy_emulation SOURCES fuzz_legacy_emulation.cpp ../stream/legacy/session_stand_in.cpp DEPS vm_stream_legacy)
