// Shared by the tablet tile tests: a stand-in for the tablet's wall of sixteen tiles (level,
// single and audio tiles, select modes, the tile table) over the real live view, and a rig that
// builds the live view, the wall and its tiles. Tests extend the harness by subclassing.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/View.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSeams.h"
#include "tests/live/view/live_view_support.h"

namespace liveviewtest {

// The wall: a 4 x 4 grid of 256 x 192 tiles on a 1024 x 768 landscape tablet.
class PadWallHarness : public liveview::PadWallLink {
public:
    int getCurrLevel() const override { return level; }
    std::shared_ptr<MyPadVideoView> getSingleView() const override { return singleView.lock(); }
    bool switchToLevel1(const std::shared_ptr<MyPadVideoView>& tile) override {
        note("switchToLevel1 " + std::to_string(tile ? tile->splitIndex : -1));
        if (singleView.lock()) return false;
        singleView = tile;
        level = 1;
        return true;
    }
    bool getLogoutSelectMode() const override { return logoutSelect; }
    bool getAudioSelectMode() const override { return audioSelect; }
    bool getRatioStatus() const override { return ratio; }
    bool getTitleShowFlag() const override { return titles; }
    int getDisplayMode() const override { return displayCells; }
    std::shared_ptr<MyPadVideoView> getAudioView() const override { return audioView.lock(); }
    void setAudioView(const std::shared_ptr<MyPadVideoView>& tile) override { audioView = tile; }
    void reBackChannelNo(int loginCH) override { note("reBackChannelNo " + std::to_string(loginCH)); }
    std::shared_ptr<MyPadVideoView> CheckTouchOtherViewBoundary(const MyPadVideoView& from,
                                                                kit::Point point) const override {
        for (const auto& tile : grid)
            if (tile && tile.get() != &from && !tile->isCurrViewSelected && !tile->isHidden() &&
                tile->frame().contains(point))
                return tile;
        return nullptr;
    }
    void exChangeViewPos(int a, int b) override {
        note("exChangeViewPos " + std::to_string(a) + " " + std::to_string(b));
        if (a >= 0 && b >= 0 && a < 16 && b < 16) std::swap(grid[a], grid[b]);
    }
    void updateUIForLoginStatusChanged() override { note("updateUIForLoginStatusChanged"); }
    void updateUIForAudioStatusChanged(bool on) override { note(std::string("updateUIForAudioStatusChanged ") + (on ? "1" : "0")); }
    std::vector<std::shared_ptr<MyPadVideoView>> tiles() const override { return {grid.begin(), grid.end()}; }
    liveview::PadShellLink* shell() const override { return shellLink; }
    liveview::PadPanelLink* livePanelForPad() const override { return panelLink; }

    void note(const std::string& step) {
        std::lock_guard guard(lock_);
        steps.push_back(step);
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(lock_);
        return steps;
    }

    int level = 0;
    bool logoutSelect = false, audioSelect = false, ratio = false, titles = true;
    int displayCells = 16;
    std::weak_ptr<MyPadVideoView> singleView, audioView;
    std::array<std::shared_ptr<MyPadVideoView>, 16> grid{};
    liveview::PadShellLink* shellLink = nullptr;
    liveview::PadPanelLink* panelLink = nullptr;

private:
    std::mutex lock_;
    std::vector<std::string> steps;
};

// A 1024 x 768 tablet environment.
inline decode::VideoEnvironment tabletEnvironment() {
    decode::VideoEnvironment env;
    env.wWindow = 768;
    env.hWindow = 1024;
    env.isPad = true;
    return env;
}

// The real live view (tablet host) with the harness as its wall and sixteen tiles in a grid.
struct PadRig {
    explicit PadRig(int tiles = 16) { build(tiles); }
    // The same over a host of the test's own.
    PadRig(std::shared_ptr<RecordingHost> own, int tiles) : host(std::move(own)) { build(tiles); }
    void build(int tiles) {
        host->pad = true;
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setPadWall(&wall);
        for (int i = 0; i < tiles; ++i) {
            kit::Rect frame{double(i % 4) * 256, double(i / 4) * 192, 256, 192};
            auto tile = MyPadVideoView::create(frame, tabletEnvironment(), view, view);
            tile->splitIndex = i;
            wall.grid[i] = tile;
        }
    }
    ~PadRig() {
        if (view) view->setPadWall(nullptr);
    }
    std::shared_ptr<MyPadVideoView> tile(int i) const { return wall.grid[i]; }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    PadWallHarness wall;
    std::shared_ptr<VideoViewController> view;
};

}  // namespace liveviewtest
