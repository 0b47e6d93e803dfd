// The image-settings menu of the live view: panel 2100 made through the panel factory, the
// changes it sends (one item's code and value, or the feature bar's reset text) through the
// command workers, and the reset's finishing once the device confirmed it. Main thread.
#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/controls/ZirkPanelView.h"
#include "live/view/CommandDispatch.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

// The menu's host: the view, held weakly (the view owns the panel).
class VideoViewController::ZirkLink final : public ZirkPanelHost {
public:
    explicit ZirkLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}

    // Looked up afresh on each call, so the panel gets the item tree of the channel current at
    // that moment. Null when the view is gone or no channel row can be found.
    ZirkItem* zirkRoot() override {
        auto v = view_.lock();
        ZKV::_tagZKV_CapabilityCH* row = v ? v->zirkChannelRow() : nullptr;
        return row ? row->zirk.pItem : nullptr;
    }
    // Passing nullopt picks the single-item path of the view's sendZirkCommand; a null item then
    // sends nothing.
    void sendZirkCommand(ZirkItem* item) override {
        if (auto v = view_.lock()) v->sendZirkCommand(item, std::nullopt);
    }
    // Without a controller or its view the facts go back as ZirkLayoutFacts builds them, so the
    // panel must cope with those defaults.
    ZirkLayoutFacts zirkLayoutFacts() const override {
        ZirkLayoutFacts f;
        auto v = view_.lock();
        if (!v || !v->view()) return f;
        const decode::VideoEnvironment env = v->host_->videoEnvironment();
        const kit::Rect bounds = v->view()->bounds();
        f.portrait = !v->isLandscapeNow();
        f.pad = v->host_->isPad();
        f.windowWidth = bounds.width();
        f.windowHeight = bounds.height();
        f.halfBottomInset = env.notchedPhone ? env.bottomPadding / 2 : 0;
        // The side across the picture: 390 x 844 upright gives 390, and 844 x 390 on its side
        // gives 390 again.
        f.landscapeLimit = f.portrait ? bounds.width() : bounds.height();
        f.hWindow = f.portrait ? env.hWindow : bounds.width();
        f.arrowCenterY = bounds.height() / 2;
        f.liveCenter = {bounds.width() / 2, bounds.height() / 2};
        f.barColor = v->host_->mainTopBarColor();
        return f;
    }
    void setBAnimation(bool on) override {
        if (auto v = view_.lock()) v->panelState_.setBAnimation(on);
    }
    void setTouchesEnabled(bool on) override {
        auto v = view_.lock();
        if (!v) return;
        v->setNavigationTouches(on);
        if (v->view()) v->view()->setUserInteractionEnabled(on);
    }
    double fAniDuration() const override {
        auto v = view_.lock();
        return v ? v->panelState_.fAniDuration() : 0.3;
    }
    std::shared_ptr<kit::View> liveView() override {
        auto v = view_.lock();
        return v ? v->view() : nullptr;
    }
    // The panel id is checked when the posted block runs, because another third panel may have
    // taken the place by then.
    void closeZirkPanel() override {
        // Posted: the panel asking is still on the stack.
        kit::RunLoop::main().post([weak = view_] {
            if (auto v = weak.lock(); v && v->getThirdPanel() == kPanelZirk) v->removeThirdPanel(false);
        });
    }

private:
    std::weak_ptr<VideoViewController> view_;
};

// The link is made once and kept by the view, while the link and the factory refer back weakly, so
// no ownership cycle forms. Calling this again registers the factory with the same link.
void VideoViewController::registerZirkPanel() {
    if (!zirkLink_) zirkLink_ = std::make_shared<ZirkLink>(weakSelf());
    std::weak_ptr<ZirkLink> link = zirkLink_;
    // The factory captures a plain this, so it must not be run after the controller has ended.
    livePanels_.registerPanel(kPanelZirk, [this, link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<ZirkPanelView>(r.frame);
        panel->setParentView(link);
        panel->initStatus(host_->isPad());
        panel->OnOrientationChange(r.portrait);
        return panel;  // the category comes with the panel's mode step (switchZirkMode)
    });
}

// Returns a pointer into the record's own table, not a copy, so writes through it change the
// stored capability. The index starts at -1, which makes an unset one fail the range check; 0 to
// 63 are accepted.
ZKV::_tagZKV_CapabilityCH* VideoViewController::zirkChannelRow() {
    if (!getCurrentAddrItem()) return nullptr;
    int index = -1;
    app::LiveCHRef record = getCurrentCHInfo(&index);
    if (!record || index < 0 || index >= 64) return nullptr;
    return &record->capability.ch[index];
}

// A category is accepted only if it yields at least one page item, so the menu is not opened on an
// empty page.
bool VideoViewController::zirkModeAccepted(int category) {
    ZKV::_tagZKV_CapabilityCH* row = zirkChannelRow();
    return row && !zirkPageItems(findZirkCategory(row->zirk.pItem, category)).empty();
}

void VideoViewController::switchZirkMode(int category) {
    auto panel = std::dynamic_pointer_cast<ZirkPanelView>(toolbar(kPanelZirk));
    if (!panel || panel->initMode(category)) return;
    // The tree changed since the toggle asked: the panel closes once the running steps are done.
    kit::RunLoop::main().post([weak = weakSelf()] {
        if (auto self = weak.lock(); self && self->getThirdPanel() == kPanelZirk) self->removeThirdPanel(false);
    });
}

// Sends either one item's change or the reset text; the item wins if both are given, and with
// neither nothing is sent. Every early return comes before the busy state and the in-flight count
// are touched, so a refused call leaves nothing to undo.
void VideoViewController::sendZirkCommand(ZKV::_tagZKV_ZirkItem* item, const std::optional<std::string>& data) {
    if (!getCurrentAddrItem()) return;
    if (host_->isPad() && !padSingleTile(nullptr)) return;
    auto command = std::make_shared<liveview::CmdParamsObj>();
    command->cmdActionID = liveview::kActionImageSettings;
    {
        int index = -1;
        app::LiveCHRef record = getCurrentCHInfo(&index);
        if (!record || index < 0 || index >= 64 || record->capability.bValid != 1) return;
        if (item) {
            // Marked at sending, before the device has answered. The row's flag stays 1 until
            // finishZirkReset clears it.
            zirkModified(*item) = 1;
            record->capability.ch[index].zirk.flag = 1;
            command->pZirkItem = item;
            command->zirkCode = std::string(zirkCode(*item));
            command->zirkValue = item->iValue;
        } else if (data) {
            command->pData = *data;
        } else {
            return;
        }
    }
    // An item change leaves the screen usable and gives the reset button something to undo. A
    // reset instead blocks navigation and shows the activity view while it runs.
    if (item) {
        showPTZIcon(liveview::kActionPTZ, 0, false);
        if (auto bar = featureBar()) bar->enableButton(kTagZirkReset, true);
    } else {
        bProcessCmd = true;
        iNetworkRet = 1;
        setNavigationTouches(false);
        host_->setIsNetworkBusy(true);
        sessionHost().showActivityView();
    }
    // Counted before the worker starts, so even a worker that ends at once finds its command
    // already in the count.
    ++commandsInFlight_;
    startCommandWorker(command);
}

// Any result other than 1 leaves the values, the row's flag and the reset button as they were, so
// the user can try again.
void VideoViewController::finishZirkReset(int result) {
    if (result != 1) return;
    int index = -1;
    if (!getCurrentAddrItem()) return;
    if (app::LiveCHRef record = getCurrentCHInfo(&index); record && index >= 0 && index < 64) {
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
        recursiveResetZirkValue(row.zirk.pItem);
        row.zirk.flag = 0;
    }
    if (auto bar = featureBar()) bar->enableButton(kTagZirkReset, false);
}

// Both actions share one callable through the shared pointer instead of each copying it. The
// answer must not be empty, since either button calls it unchecked.
void VideoViewController::presentZirkResetAlert(std::function<void(bool yes)> answer) {
    auto alert = std::make_shared<kit::AlertController>("", kit::localized("Recover Zirk modification?"));
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(answer));
    alert->addAction(kit::AlertAction::create(kit::localized("Yes"), kit::AlertAction::Style::Default,
                                              [reply](kit::AlertAction&) { (*reply)(true); }));
    alert->addAction(kit::AlertAction::create(kit::localized("No"), kit::AlertAction::Style::Cancel,
                                              [reply](kit::AlertAction&) { (*reply)(false); }));
    // A view that is not in a window cannot present, so the host shows the alert then.
    if (isViewLoaded() && window()) present(alert, true);
    else host_->presentAlert(alert);
}

void VideoViewController::showEPTZButton() {
    ZKV::_tagZKV_CapabilityCH* row = zirkChannelRow();
    auto bar = featureBar();
    // Only the value 1 turns the button on. Without a row or a feature bar the button keeps its
    // present state.
    if (row && bar) bar->updateButtonStatus(kTagEPTZ, row->bSpare37 == 1);
}
