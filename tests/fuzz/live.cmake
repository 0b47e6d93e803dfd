vm_fuzz_target(fuzz_live_rtsp SOURCES fuzz_live_rtsp.cpp DEPS vm_live_client)
vm_fuzz_target(fuzz_live_sdp SOURCES fuzz_live_sdp.cpp DEPS vm_live_client)
vm_fuzz_target(fuzz_live_composer SOURCES fuzz_live_composer.cpp DEPS vm_live_client)
vm_fuzz_target(fuzz_live_status SOURCES fuzz_live_status.cpp DEPS vm_live_client)
vm_fuzz_target(fuzz_live_view_status
  SOURCES fuzz_live_view_status.cpp ${CMAKE_SOURCE_DIR}/live/view/StatusRules.cpp DEPS vm_decode_view)
# Frame records into a tablet tile (the live view's tablet branch, the tile's decoding).
vm_fuzz_target(fuzz_pad_frame SOURCES fuzz_pad_frame.cpp DEPS vm_live_view vm_app)
# The live view's web pages: their answers and the user text put into their statements.
vm_fuzz_target(fuzz_live_web_answers
  SOURCES fuzz_live_web_answers.cpp ${CMAKE_SOURCE_DIR}/live/view/WebViewRules.cpp DEPS vm_cloud vm_kit)
