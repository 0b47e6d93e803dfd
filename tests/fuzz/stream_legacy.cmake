# The legacy stream's unit framing, and its login and device-information reply parsers.
# korvel_placeholders.cpp stands in for the RS-485 and CGI emulation sources until they are in
# the library.
vm_fuzz_target(fuzz_legacy_framing SOURCES fuzz_legacy_framing.cpp
  ${CMAKE_SOURCE_DIR}/tests/stream/legacy/korvel_placeholders.cpp DEPS vm_stream_legacy)
vm_fuzz_target(fuzz_legacy_replies SOURCES fuzz_legacy_replies.cpp
  ${CMAKE_SOURCE_DIR}/tests/stream/legacy/korvel_placeholders.cpp DEPS vm_stream_legacy)
