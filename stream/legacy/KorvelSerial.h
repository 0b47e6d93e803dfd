// The RS-485 command table and a stream's serial-command state.
#pragma once

class KorvelDevice;

class KorvelSerial {
public:
    KorvelSerial();
    ~KorvelSerial();
    KorvelSerial(const KorvelSerial&) = delete;
    KorvelSerial& operator=(const KorvelSerial&) = delete;
};
