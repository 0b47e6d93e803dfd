// The system log opened over the live view: its requests go through the home screen's session,
// its alerts over the home screen's presenter; its close is the live view's return path.
#include <atomic>
#include <memory>

#include "app/VistamoorAppDelegate.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/SystemlogViewController.h"
#include "ui/home/AddressbookViewController.h"

namespace {

class HomeSystemlogHost final : public analytics::SystemlogHost {
public:
    HomeSystemlogHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                      std::weak_ptr<std::atomic<bool>> alive, std::weak_ptr<VideoViewController> parent, bool pad)
        : home_(home),
          session_(home.session()),
          alive_(std::move(alive)),
          parent_(std::move(parent)),
          pad_(pad),
          systemVersion_(delegate.fOSVersion),
          plusWidthIncrease_(delegate.plusWidthIncrease) {}

    // On the session's worker: the session outlives its workers.
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session_.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override {
        if (live()) session_.startTask(std::move(work));
    }
    void showActivityView(int kind) override {
        if (live()) home_.showActivityView(kind);
    }
    void hideActivityView() override {
        if (live()) home_.removeActivityView();
    }
    void setIsNetworkBusy(bool busy) override {
        if (live()) home_.setIsNetworkBusy(busy);
    }
    bool isPad() const override { return pad_; }
    double systemVersion() const override { return systemVersion_; }
    int plusWidthIncrease() const override { return plusWidthIncrease_; }
    std::string strOK() const override { return live() ? home_.strOK() : "OK"; }
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        if (live()) home_.presentAlert(std::move(alert));
    }
    void setBReturnRoot(bool on) override {
        if (live()) home_.bReturnRoot = on;
    }
    void systemLogClosed() override {
        if (auto parent = parent_.lock()) parent->handleSystemLogClose();
    }

private:
    bool live() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }
    AddressbookViewController& home_;
    DeviceSession& session_;
    std::weak_ptr<std::atomic<bool>> alive_;
    std::weak_ptr<VideoViewController> parent_;
    const bool pad_;
    const double systemVersion_;
    const int plusWidthIncrease_;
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
