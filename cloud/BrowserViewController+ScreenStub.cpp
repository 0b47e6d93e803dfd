// Stand-ins for the screen's side of the bridge, until the screen lands.
#include "cloud/BrowserViewController.h"

namespace cloud {

void BrowserViewController::updateBarButtonItem(const std::string&) {}
void BrowserViewController::setToolbarItemEnabled(int, bool) {}
void BrowserViewController::popScreen(bool) {}
void BrowserViewController::closeFinish() {}

}  // namespace cloud
