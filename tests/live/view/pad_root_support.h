// Shared by the tablet tests that run the real root container: its host (a bare address book and
// the one live view, made at first use) and a landscape tablet window showing it.
#pragma once

#include <functional>
#include <memory>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/VideoViewController.h"

namespace liveviewtest {

template <class LiveHost, class View = VideoViewController>
class PadRootTestHost : public PadRootHost {
public:
    PadRootTestHost(std::shared_ptr<LiveHost> live, decode::_tagVIDEOCHANNELS* records)
        : live_(std::move(live)), records_(records) {}
    std::shared_ptr<kit::ViewController> addressBook() override { return book; }
    std::shared_ptr<VideoViewController> liveView() override {
        if (!video) {
            video = std::make_shared<View>(live_, records_);
            if (onMade) onMade(*video);
        }
        return video;
    }
    std::shared_ptr<kit::NavigationController> book =
        std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    std::shared_ptr<View> video;
    std::function<void(View&)> onMade;  // set before the window shows the root

private:
    std::shared_ptr<LiveHost> live_;
    decode::_tagVIDEOCHANNELS* records_;
};

// A root container whose host has a bare address book and no live view.
struct BookOnlyPadRootHost : PadRootHost {
    std::shared_ptr<kit::ViewController> addressBook() override { return book; }
    std::shared_ptr<VideoViewController> liveView() override { return nullptr; }
    std::shared_ptr<kit::NavigationController> book =
        std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
};

// That container in a new 1366 x 1024 `window`, shown.
inline std::shared_ptr<BKController> showBookOnlyPadRoot(std::shared_ptr<kit::Window>& window) {
    auto padRoot = std::make_shared<BKController>(std::make_shared<BookOnlyPadRootHost>());
    window = kit::make<kit::Window>(kit::Rect{0, 0, 1366, 1024});
    window->setRootViewController(padRoot);
    window->makeKeyAndVisible();
    return padRoot;
}

// A 1366 x 1024 tablet held upright: the landscape-only container turns the screen.
inline void showTabletRoot(kit::Window& window, const std::shared_ptr<kit::ViewController>& root) {
    kit::ScreenFacts tablet = kit::tabletScreen();
    tablet.portraitSize = {1024, 1366};
    kit::Screen::main().configure(tablet);
    window.setFrame(kit::Screen::main().bounds());
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    window.updateOrientationIfNeeded();
}

// The window lets the root go, the live view's relogins stop, the screen is as it was.
inline void closeTabletRoot(kit::Window& window, VideoViewController* live, const kit::ScreenFacts& saved) {
    window.setRootViewController(nullptr);
    if (live) live->stopRelogin();
    kit::RunLoop::main().runUntilIdle();
    kit::Screen::main().configure(saved);
}

}  // namespace liveviewtest
