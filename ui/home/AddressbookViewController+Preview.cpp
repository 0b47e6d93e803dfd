#include "app/PreviewHost.h"
#include "ui/home/AddressbookViewController.h"

std::shared_ptr<PreviewHost> AddressbookViewController::previewHost() { return nullptr; }
