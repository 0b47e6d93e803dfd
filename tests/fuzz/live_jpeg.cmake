# Frames of a JPEG-stream device into the phone's live view (GetJpegBitstream, the frame status).
vm_fuzz_target(fuzz_jpeg_frame SOURCES fuzz_jpeg_frame.cpp DEPS vm_live_view vm_app)
