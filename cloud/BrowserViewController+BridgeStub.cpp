// Stand-ins for the bridge's side of the screen, until the bridge lands.
#include "cloud/BrowserViewController.h"

namespace cloud {

void BrowserViewController::startPoolingTimer() {}
void BrowserViewController::stopPoolingTimer() {}
void BrowserViewController::updateCloudStatus(bool) {}

}  // namespace cloud
