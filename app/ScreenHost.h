// What a screen opened from the home screen or over the live view asks of the home screen: the
// request dispatcher on a worker the host joins, the activity view, the network-busy mark and
// alerts. Screens extend it with their own needs. Main thread unless said.
#pragma once

#include <functional>
#include <memory>
#include <string>

class AddrItem;
namespace kit {
class AlertController;
class ViewController;
}  // namespace kit

class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    // The request dispatcher (normalCGIRequest:withActionID:withObj:withInParam:withRet:); runs
    // on the worker `startTask` gave.
    virtual int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                                 void* ret) = 0;
    // Runs `work` on a worker the host joins before it goes.
    virtual void startTask(std::function<void()> work) = 0;
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
    virtual void setIsNetworkBusy(bool busy) {}
    virtual bool isPad() const { return false; }
    virtual std::string strOK() const { return "OK"; }
    // Shows an alert over the screen's presenter (the tablet shell's on tablets); by default over
    // whatever the screen presents last.
    virtual void presentAlert(kit::ViewController& screen, std::shared_ptr<kit::AlertController> alert);
};
