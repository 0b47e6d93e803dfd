// The tablet's wall of sixteen tiles (MyPadVideoView) in the live view: its tiles and their
// positions, the login numbers of the devices shown, the display modes and pages, the two
// levels (wall, one tile full size) and their animations, the audio and logout choices, the
// login of a device into a free tile and the logout of all. The live view owns it on a tablet
// and answers it as its wall(). Main thread, except the getters marked for any thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "live/view/PadSeams.h"
#include "live/view/PadWallRules.h"

class AddrItem;
class VideoViewController;
namespace kit {
class View;
}

class PadLiveWall final : public liveview::PadWallLink {
public:
    explicit PadLiveWall(VideoViewController& live);
    ~PadLiveWall() override;

    // initPadView: the sixteen tiles in a 4 x 4 grid over the live view's view, all login
    // numbers free, mode 16.
    void initPadView();
    bool isBuilt() const { return built_; }
    // viewDidLayoutSubviews: each tile learns its frame's size.
    void viewDidLayoutSubviews();
    // The bottom bar under the wall (LivePanelViewForPad), made by the live view.
    void setPadBottomBar(std::shared_ptr<liveview::PadPanelLink> bar);

    // ---- any thread
    int getCurrLevel() const override { return padDisplayLevel_.load(); }
    std::shared_ptr<MyPadVideoView> getSingleView() const override;
    bool getRatioStatus() const override { return ratio_.load(); }
    bool getTitleShowFlag() const override { return bPadShowTitle_.load(); }
    std::shared_ptr<MyPadVideoView> getAudioView() const override;
    int getDisplayMode() const override { return padDisplayMode_.load(); }
    std::vector<std::shared_ptr<MyPadVideoView>> tiles() const override;
    std::shared_ptr<MyPadVideoView> getViewByIndex(int position) const override;
    std::shared_ptr<MyPadVideoView> getPadValidView(int loginCH) const override;
    liveview::PadShellLink* shell() const override;
    liveview::PadPanelLink* livePanelForPad() const override;

    // ---- main thread
    bool switchToLevel1(const std::shared_ptr<MyPadVideoView>& tile) override;
    bool getLogoutSelectMode() const override { return padLogoutSelectMode_; }
    bool getAudioSelectMode() const override { return padAudioSelectMode_; }
    void setAudioView(const std::shared_ptr<MyPadVideoView>& tile) override;
    bool switchAudioMode() override;
    void reBackChannelNo(int loginCH) override { channelNoValid_.reBackChannelNo(loginCH); }
    std::shared_ptr<MyPadVideoView> CheckTouchOtherViewBoundary(const MyPadVideoView& from,
                                                                kit::Point point) const override;
    void exChangeViewPos(int a, int b) override;
    void updateUIForLoginStatusChanged() override;
    void updateUIForAudioStatusChanged(bool on) override;
    void updateBottombar() override;
    void enablePadBottomBar(bool on) override;
    bool bottomBtnEnable(int button) const override;
    void enableBottomButton(int button, bool on) override;

    int getValidChannelNo() override { return channelNoValid_.getValidChannelNo(); }
    bool checkValidChannelNo() const override { return channelNoValid_.checkValidChannelNo(); }
    bool padLoginAction(const std::shared_ptr<AddrItem>& item, int pushCH) override;
    std::shared_ptr<MyPadVideoView> getValidViewForLive() const override;
    void handle4CutButtonClick() override { cutButton(4); }
    void handle9CutButtonClick() override { cutButton(9); }
    void handle16CutButtonClick() override { cutButton(16); }
    void updateDisplayMode() override;
    void switchToCutView() override;
    void animationFinished(int bit) override;
    void addressbookShowAni(bool hide) override;
    bool switchLogoutMode() override;
    void singleLogout() override;
    void closeConnect(const std::shared_ptr<AddrItem>& item) override;
    void closeAllConnect() override;
    void setRatioStatus(bool on) override { ratio_.store(on); }
    bool padLogoutButtonEnable() const override { return bPadLogoutEnable_; }
    void deselectAddressbook() override;
    int getPageIndex() const override { return padPageIndex_; }
    uint32_t getDisplayCHMask() const override { return padDisplayCHMask_; }

private:
    void cutButton(int mode);
    void setAnimationBit(int bit, bool on);
    void setAddressbookDimmed(bool on);
    double bottomBarHeight() const;
    // The bottom bar's frame in a live view of `size`.
    kit::Rect barFrame(kit::Size size) const;
    std::shared_ptr<liveview::PadPanelLink> bar() const;
    // The bar's switch button; without a bar, the way back from a full-size tile.
    void pressSwitchButton();

    VideoViewController& live_;
    bool built_ = false;
    kit::Size laidOutSize_{};

    // chView, padSingleView, padAudioView: read by the stream threads.
    mutable std::mutex lock_;
    std::array<std::shared_ptr<MyPadVideoView>, liveview::padwall::kTiles> chView_{};
    std::weak_ptr<MyPadVideoView> padSingleView_, padAudioView_;
    std::shared_ptr<liveview::PadPanelLink> padBottomBar_;

    std::atomic<int> padDisplayLevel_{0}, padDisplayMode_{16};
    std::atomic<bool> ratio_{false}, bPadShowTitle_{true};
    uint32_t padDisplayCHMask_ = 0xFFFF;
    int padPageIndex_ = 0;
    liveview::padwall::LoginNumbers channelNoValid_;
    bool padLogoutSelectMode_ = false, padAudioSelectMode_ = false;
    bool padAnimateToShowAddr_ = false;
    std::atomic<bool> bPadLogoutEnable_{false};  // read by the relay reports' threads
};
