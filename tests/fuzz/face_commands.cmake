# The face photo cache's names from the device and the face command channel's poll replies.
vm_fuzz_target(fuzz_face_photo_names SOURCES fuzz_face_photo_names.cpp DEPS vm_ui_analytics)
vm_fuzz_target(fuzz_face_poll_reply SOURCES fuzz_face_poll_reply.cpp DEPS vm_ui_analytics)
# (person) The person editor's reading of a person entry.
vm_fuzz_target(fuzz_person_entry SOURCES fuzz_person_entry.cpp DEPS vm_ui_analytics)
