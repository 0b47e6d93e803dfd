// The system log opened over the live view: its requests go through the home screen's session,
// its alerts over the home screen's presenter; its close is the live view's return path.
#include <atomic>
#include <memory>

#include "app/VistamoorAppDelegate.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/SystemlogViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeScreenHost.h"

namespace {

class HomeSystemlogHost final : public HomeLiveScreenHost<analytics::SystemlogHost> {
public:
    using HomeLiveScreenHost::HomeLiveScreenHost;
    void systemLogClosed() override {
        if (auto parent = parent_.lock()) parent->handleSystemLogClose();
    }
};

}  // namespace

std::shared_ptr<kit::ViewController> AddressbookViewController::makeSystemLogScreen(
    const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent) {
    if (!entry) return nullptr;
    auto host = std::make_shared<HomeSystemlogHost>(*this, delegate_, alive_, parent, isPad());
    auto screen = kit::make<analytics::SystemlogViewController>(host);
    screen->setParentView(std::move(parent));
    screen->setCurItem(entry);
    return screen;
}
