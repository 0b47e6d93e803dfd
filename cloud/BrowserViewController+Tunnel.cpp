// The set-up pages' tunnels, device requests and camera Wi-Fi set-up: a tunnel to a new device
// by its MAC, the address of an address-book entry, requests the page composes for an entry,
// and putting a camera that runs its own access point on the user's Wi-Fi.
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"

namespace cloud {

void BrowserViewController::handleInternetDeviceMac(const std::string& /*text*/) {
    evaluate("VistamoorSetInternetDeviceMac('')");
    // Not in this program yet: answered as a tunnel that failed.
    evaluate("VistamoorSetInternetDeviceConnectStatus('2\t-1\t');");
}

void BrowserViewController::handleNetworkConnect(const std::string& /*text*/) {
    evaluate("VistamoorSetInternetDeviceConnectStatus('6\t-1\t');");
}

void BrowserViewController::handleNetworkCGI(const std::string& text) {
    const auto fields = device::splitAll(text, '&');
    const std::string callback = fields.size() > 3 ? std::string(fields[3]) : std::string();
    evaluate("VistamoorSetInternetDeviceConnectStatus('7\t-1\t\t" + addBackslashes(callback) + "');");
}

void BrowserViewController::closeNATTConnect() {}

void BrowserViewController::handleWifiSetupCommand(int command, const std::string& /*text*/) {
    evaluate("VistamoorSetSearchDeviceSetting('')");
    // Not in this program yet: answered as a command that failed.
    evaluate("VistamoorSetSearchDeviceSettingResult('" + std::to_string(command) + "\t-999\t');");
}

void BrowserViewController::runTunnelAction(int /*action*/, const std::shared_ptr<AddrItem>& /*item*/) {}

void BrowserViewController::answerTunnelAction(int /*action*/, const std::shared_ptr<AddrItem>& /*item*/) {}

}  // namespace cloud
