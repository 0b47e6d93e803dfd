vm_fuzz_target(fuzz_app_payload SOURCES app_payload_fuzz.cpp DEPS vm_app)
vm_fuzz_target(fuzz_app_launch_url SOURCES app_launch_url_fuzz.cpp DEPS vm_app)
