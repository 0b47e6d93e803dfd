# The legacy stream's unit framing, and its login and device-information reply parsers.
vm_fuzz_target(fuzz_legacy_framing SOURCES fuzz_legacy_framing.cpp DEPS vm_stream_legacy)
vm_fuzz_target(fuzz_legacy_replies SOURCES fuzz_legacy_replies.cpp DEPS vm_stream_legacy)
