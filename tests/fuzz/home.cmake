# The home screen's parsers of outside texts: the QR text that adds a device.
vm_fuzz_target(fuzz_qr_text SOURCES fuzz_qr_text.cpp ${CMAKE_SOURCE_DIR}/ui/home/QRCodeText.cpp DEPS vm_device)
