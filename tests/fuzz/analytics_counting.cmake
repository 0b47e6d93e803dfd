# People counting: hostile reply records through the count reduction and the chart's scale.
# (counting data)
vm_fuzz_target(fuzz_people_counting SOURCES fuzz_people_counting.cpp DEPS vm_ui_analytics)
