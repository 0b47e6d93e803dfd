# The face and plate screen's rules over hostile entry texts.
# (list)
vm_fuzz_target(fuzz_face_list_entries SOURCES fuzz_face_list_entries.cpp DEPS vm_ui_analytics)
