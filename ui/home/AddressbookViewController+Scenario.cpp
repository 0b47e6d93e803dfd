// The scenario rules opened over the live view: requests through the home screen's session,
// alerts over its presenter; the close is the live view's return path.
#include "ui/analytics/ScenarioViewController.h"
#include "ui/home/AddressbookViewController.h"

std::shared_ptr<kit::ViewController> AddressbookViewController::makeScenarioScreen(
    const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent) {
    (void)entry;
    (void)parent;
    return nullptr;
}
