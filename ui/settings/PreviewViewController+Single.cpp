#include "ui/settings/PreviewViewController.h"

// Placeholders until the single-image pages land.
void PreviewViewController::singleViewDidLoad() {}
void PreviewViewController::singleCaptureImage(const std::optional<std::string>&) {}
