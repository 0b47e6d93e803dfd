// The home screen's side of a ScreenHost: requests on its session's workers, its activity view,
// network-busy mark and presenter, each step skipped once the home screen has gone. A screen's
// host derives from it with the screen's host interface and adds what that screen needs.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>

#include "app/DeviceSession.h"
#include "app/ScreenHost.h"
#include "app/VistamoorAppDelegate.h"
#include "ui/home/AddressbookViewController.h"

template <class Interface>
class HomeScreenHost : public Interface {
    static_assert(std::is_base_of_v<ScreenHost, Interface>);

public:
    HomeScreenHost(AddressbookViewController& home, std::weak_ptr<std::atomic<bool>> alive, bool pad)
        : home_(home), session_(home.session()), alive_(std::move(alive)), pad_(pad) {}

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
    // Over the home screen's presenter (the tablet shell's on tablets).
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        if (live()) home_.presentAlert(std::move(alert));
    }
    std::string strOK() const override { return live() ? home_.strOK() : "OK"; }

protected:
    bool live() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }
    AddressbookViewController& home_;
    DeviceSession& session_;
    std::weak_ptr<std::atomic<bool>> alive_;
    const bool pad_;
};

// A screen opened over the live view `parent`: the application's system version and wide-phone
// step, and the home screen's return-to-root flag.
class VideoViewController;
template <class Interface>
class HomeLiveScreenHost : public HomeScreenHost<Interface> {
public:
    HomeLiveScreenHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                       std::weak_ptr<std::atomic<bool>> alive, std::weak_ptr<VideoViewController> parent, bool pad)
        : HomeScreenHost<Interface>(home, std::move(alive), pad),
          parent_(std::move(parent)),
          systemVersion_(delegate.fOSVersion),
          plusWidthIncrease_(delegate.plusWidthIncrease) {}

    double systemVersion() const override { return systemVersion_; }
    int plusWidthIncrease() const override { return plusWidthIncrease_; }
    void setBReturnRoot(bool on) override {
        if (this->live()) this->home_.bReturnRoot = on;
    }

protected:
    std::weak_ptr<VideoViewController> parent_;

private:
    const double systemVersion_;
    const int plusWidthIncrease_;
};
