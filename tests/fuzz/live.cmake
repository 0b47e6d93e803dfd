vm_fuzz_target(fuzz_live_rtsp SOURCES fuzz_live_rtsp.cpp DEPS vm_live_client)
vm_fuzz_target(fuzz_live_sdp SOURCES fuzz_live_sdp.cpp DEPS vm_live_client)
