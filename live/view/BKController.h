// The tablet's root container: a landscape screen split into the address book (left zone: the
// app's navigation controller with the home screen) and the live view (right zone), with the
// other screens of the app laid over them as panels. It keeps the tablet-wide interaction state
// (open panel, running animations, hidden address book, shared tile overlays) and no business
// logic. Main thread, except the plain getters the tiles read.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/LiveViewSeam.h"
#include "kit/ZonedContainer.h"
#include "live/view/PadRootRules.h"
#include "live/view/PadSeams.h"

class VideoViewController;
namespace kit {
class Button;
class View;
}  // namespace kit

// What the container asks of the application and the home screen.
class PadRootHost {
public:
    virtual ~PadRootHost() = default;
    // The delegate's status height and bottom safe-area padding.
    virtual double statusHeight() const { return 20; }
    virtual double bottomPadding() const { return 0; }
    // The container writes back the raised status height and the height that right-hand
    // panels lose (status height + bottom bar).
    virtual void setStatusHeights(double statusHeight, double padRightHeightReduce) {}
    // The app's navigation controller with the home screen.
    virtual std::shared_ptr<kit::ViewController> addressBook() = 0;
    // The app's one live view; the same one on every call.
    virtual std::shared_ptr<VideoViewController> liveView() = 0;
    // The home screen starts its time controller (each appearance, not after a gallery video).
    virtual void initialTimeController() {}
    // The home screen's view state goes back to its list once a panel closed.
    virtual void resetHomeViewState() {}
    // After a size change: the QR scanner, while in use, re-lays itself out.
    virtual void rotateQRScanner() {}
    // The home screen's view state reset, the change from live to playback noted and the
    // playback of `item` opened.
    virtual void openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) {}
};

class BKController final : public kit::ZonedContainer, public TabletRootLink, public liveview::PadShellLink {
public:
    explicit BKController(std::shared_ptr<PadRootHost> host);
    std::string_view className() const override { return "BKController"; }

    void viewDidLoad() override;
    // Lays the zones out (not after a full-screen gallery video).
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // A turn of the screen lays the zones out again along with it; then the QR scanner turns.
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    unsigned supportedInterfaceOrientations() const override { return kit::Orientations::Landscape; }
    bool prefersStatusBarHidden() const override;
    kit::StatusBarStyle preferredStatusBarStyle() const override { return kit::StatusBarStyle::Default; }

    // ---- zones and the frames of hosted panels
    kit::Rect getLeftZoneRect() const { return zones_.left; }
    kit::Rect getRightZoneRect() const { return zones_.right; }
    kit::Rect getFullZoneRect() const { return zones_.full; }
    kit::Rect getScreenRect() const;
    kit::Rect panelRect(liveview::padroot::PanelRect which) const;
    kit::Rect getSettingRect() const { return panelRect(liveview::padroot::PanelRect::Setting); }
    kit::Rect getWebRect() const { return panelRect(liveview::padroot::PanelRect::Web); }
    kit::Rect getWizardRect() const { return panelRect(liveview::padroot::PanelRect::Wizard); }
    kit::Rect getAccountRect() const { return panelRect(liveview::padroot::PanelRect::Account); }
    kit::Rect getWebAdvanceRect() const { return panelRect(liveview::padroot::PanelRect::WebAdvance); }
    kit::Rect getIVSRect() const { return panelRect(liveview::padroot::PanelRect::IVS); }
    kit::Rect getIVSRect2() const { return panelRect(liveview::padroot::PanelRect::IVSChart); }
    kit::Rect getPreviewRect() const { return panelRect(liveview::padroot::PanelRect::Preview); }
    kit::Rect getOemCommonRect() const { return panelRect(liveview::padroot::PanelRect::OemCommon); }

    const std::shared_ptr<kit::View>& leftZoneView() const { return leftZoneView_; }
    const std::shared_ptr<kit::View>& statusBarBKView() const { return statusBarBKView_; }
    std::shared_ptr<VideoViewController> videoViewCtrl() const { return videoViewCtrl_; }

    // ---- interaction state
    int padAnimation() const override { return padAnimation_.load(); }
    // Sets or clears one animation bit; the zones take touches by the bits still set.
    void setAppAnimationStatus(int bit, bool on) override;
    int padDisplayStatus() const { return padDisplayStatus_.load(); }
    void setPadDisplayStatus(int status) { padDisplayStatus_.store(status); }
    int videoTouchCount() const override { return videoTouchCount_.load(); }
    void setVideoTouchCount(int count) override { videoTouchCount_.store(count); }
    bool addrHide() const { return addrHide_; }
    void setAddrHide(bool hide) { addrHide_ = hide; }
    bool playMode() const override { return playMode_.load(); }
    void setPlayMode(bool on) override { playMode_.store(on); }
    // The address-book zone slides out by its width (the live view takes the full zone) or back.
    void slideAddressBook(bool hide) override;
    // The home screen leaves the live view for the playback of `item`.
    void openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) override;
    bool bMediaPlay() const override { return bMediaPlay_.load(); }
    void setBMediaPlay(bool on) { bMediaPlay_.store(on); }

    // Dims (NO) or restores (YES) both zones under an open panel that dims them.
    void setAppEnableStatus(bool enable);
    // Dims the address book while the live view is in one of its choice modes.
    void setAddressbookAlphaForLiveMode(bool on);
    // Shows or hides the strip behind the status bar.
    void displayStatusView(bool show);

    // ---- hosted panels
    // Lays `panel` over the zones as the panel of `displayStatus` (padroot::DisplayStatus): in
    // its own navigation controller unless `wrap` is off, at the frame of its value (or `rect`),
    // faded in over 0.5 s with animation bit 8 set and the zones dimmed. Null logs and leaves
    // everything as it is (a panel whose screen is not built); so does a panel while another is
    // open. False when nothing opened.
    bool openPanel(std::shared_ptr<kit::ViewController> panel, int displayStatus,
                   std::optional<liveview::padroot::PanelRect> rect = {}, bool wrap = true);
    // No panel is open (one fading out no longer counts).
    bool canOpenPanel() const { return !panelShown_; }
    // Closes `panel` when it is the open one: zones restored, faded out, then `closed`, bit 8
    // cleared, the panel state back to 0, the home screen's view state reset and the slot
    // emptied. False when `panel` is not the open one.
    bool closePanel(const std::shared_ptr<kit::ViewController>& panel, std::function<void()> closed = {});
    // The controller held for a panel value while that panel is open (null otherwise).
    std::shared_ptr<kit::ViewController> panelSlot(int displayStatus) const;

    // ---- shared with the tiles
    kit::Button* audioBtn() const override { return audioBtn_.get(); }
    kit::Image vlossImage() const override { return vlossImage_; }
    kit::Image coverImage() const override { return coverImage_; }
    kit::Image szOverImage() const override { return szOverImage_; }
    const kit::Image& audioImage() const { return audioImage_; }

private:
    void buildZones();
    void applyTouches();

    std::shared_ptr<PadRootHost> host_;
    liveview::padroot::PadZones zones_;
    std::shared_ptr<kit::View> statusBarBKView_, statusLine_, leftZoneView_, leftZoneLine_;
    std::shared_ptr<VideoViewController> videoViewCtrl_;
    std::shared_ptr<kit::Button> audioBtn_;
    kit::Image vlossImage_, coverImage_, szOverImage_, audioImage_;

    std::atomic<int> padAnimation_{0}, padDisplayStatus_{0}, videoTouchCount_{0};
    std::atomic<bool> playMode_{false}, bMediaPlay_{false};
    bool addrHide_ = false;
    bool panelDimmed_ = false, choiceMode_ = false;
    // The open panel as laid over (wrapped or not), and the controller in its value's slot.
    std::shared_ptr<kit::ViewController> panelShown_;
    std::array<std::shared_ptr<kit::ViewController>, liveview::padroot::kPanelCount> slots_;
};
