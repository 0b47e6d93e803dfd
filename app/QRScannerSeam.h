// What the application delegate uses of the QR-code scanner screen while it is shown.
#pragma once

class QRScannerLink {
public:
    virtual ~QRScannerLink() = default;
    // Stops the capture when it is reading. Main thread.
    virtual void cancel() {}
};
