# The account forms' readings of device values: log entry lines, HTTP notification values.
# (acctforms)
vm_fuzz_target(fuzz_account_forms SOURCES fuzz_account_forms.cpp DEPS vm_ui_settings)
