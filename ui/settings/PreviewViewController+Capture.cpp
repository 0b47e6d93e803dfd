#include "ui/settings/PreviewViewController.h"

// Placeholders until the capture thread lands.
void PreviewViewController::startCaptureThread() {}
void PreviewViewController::stopCaptureThread() { isCloseView = true; }
void PreviewViewController::updateCaptureImage(const std::optional<std::string>& fileName) {
    if (!isGridMode()) singleCaptureImage(fileName);
    else if (fileName) gridCaptureImage(*fileName);
}
