# The scenario model over hostile template texts and schedule day strings.
vm_fuzz_target(fuzz_scenario_texts SOURCES fuzz_scenario_texts.cpp DEPS vm_ui_analytics)
