vm_fuzz_target(fuzz_h264_bitstream SOURCES fuzz_h264_bitstream.cpp DEPS vm_decode)
vm_fuzz_target(fuzz_h265_parser SOURCES fuzz_h265_parser.cpp DEPS vm_decode)
vm_fuzz_target(fuzz_video_format SOURCES fuzz_video_format.cpp DEPS vm_kit)
