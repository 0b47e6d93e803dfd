// The web-page screen: creation, page loading, chrome and life cycle.
#include "cloud/BrowserViewController.h"

#include "cloud/BrowserHost.h"

namespace cloud {

BrowserViewController::BrowserViewController(std::shared_ptr<BrowserHost> host) : host_(std::move(host)) {}

BrowserViewController::~BrowserViewController() = default;

void BrowserViewController::initStatus() {
    bCloudAddBuddy = false;
    bLocalConfig = false;
}

int BrowserViewController::loadWebPage() { return 0; }
void BrowserViewController::handlePushNotification() {}
void BrowserViewController::clearResource() {}
void BrowserViewController::closeSelf() {}

}  // namespace cloud
