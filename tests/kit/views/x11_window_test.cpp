// The desktop window on a real X server (Xvfb): what kit draws reaches the window's pixels, a
// redraw of one changed rectangle reaches it too, and so does a window that changed size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "compat/Log.h"
#include "kit/Display.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "tests/kit/test_peers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The screen as the server holds it, read on a connection of the test's own: pixels of each
// colour (0xRRGGBB), and the size of the box around everything not the white root.
struct Counts : std::map<uint32_t, int> {
    int width = 0, height = 0;
};

Counts screenColours(const std::string& name) {
    Counts counts;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    Display* dpy = XOpenDisplay(name.c_str());
    if (!dpy) return counts;
    const int screen = DefaultScreen(dpy);
    const unsigned w = unsigned(DisplayWidth(dpy, screen)), h = unsigned(DisplayHeight(dpy, screen));
    if (XImage* img = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, w, h, AllPlanes, ZPixmap)) {
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const uint32_t colour = uint32_t(XGetPixel(img, int(x), int(y)) & 0xFFFFFF);
                ++counts[colour];
                if (colour != 0xFFFFFF)
                    x0 = std::min(x0, int(x)), x1 = std::max(x1, int(x)), y0 = std::min(y0, int(y)),
                    y1 = std::max(y1, int(y));
            }
        XDestroyImage(img);
        counts.width = x1 - x0 + 1, counts.height = y1 - y0 + 1;
    }
    XCloseDisplay(dpy);
    return counts;
}

TEST(X11Window, DrawingAndRedrawingOneRectangleAndResizingReachTheServer) {
    testpeers::Child xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1000x1000x24", "-wr", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.running()) << "Xvfb is needed (scripts/install-deps)";
    const auto number = xvfb.waitForLine([](const std::string& l) { return !l.empty() && std::isdigit(l[0]); });
    ASSERT_TRUE(number) << xvfb.seen();
    const std::string name = ":" + *number;
    ::setenv("DISPLAY", name.c_str(), 1);

    const kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::ScreenFacts small = kit::phoneScreen();
    ASSERT_TRUE(kit::parseScreenOption("phone:300x400@1", small));
    kit::Screen::main().configure(small);
    {
        compat::LogCapture log;
        std::string error;
        auto display = kit::openWindowDisplay(&error, 1);
        ASSERT_TRUE(display) << error;
        auto window = kit::make<kit::Window>();
        auto root = std::make_shared<kit::ViewController>();
        root->view()->setBackgroundColor(kit::Color::rgb255(0, 0, 255));
        auto patch = kit::make<kit::View>(kit::Rect{10, 10, 100, 50});
        patch->setBackgroundColor(kit::Color::rgb255(255, 0, 0));
        root->view()->addSubview(patch);
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        // Pumps until the server shows what `done` looks for (the server reads the window's
        // memory on its own time).
        auto shows = [&](auto done) {
            Counts last;
            const bool ok = testpeers::eventually([&] {
                display->pump();
                return done(last = screenColours(name));
            }, std::chrono::seconds(5));
            if (!ok)
                for (const auto& [colour, n] : last)
                    if (n > 100) ADD_FAILURE() << std::hex << colour << std::dec << ": " << n;
            return ok;
        };
        EXPECT_TRUE(shows([](Counts c) {
            return c.width == 300 && c.height == 400 && c[0xFF0000] == 100 * 50 && c[0x0000FF] == 300 * 400 - 100 * 50;
        }));

        // Only the patch's rectangle is redrawn and sent.
        kit::detail::takeDirtyRect();
        patch->setBackgroundColor(kit::Color::rgb255(0, 255, 0));
        EXPECT_TRUE(shows([](Counts c) { return c[0x00FF00] == 100 * 50 && c[0xFF0000] == 0; }));

        // Turned: the window takes the other shape and new memory, drawn whole.
        window->deviceDidRotate(kit::Orientation::LandscapeRight);
        EXPECT_TRUE(shows([](Counts c) { return c.width == 400 && c.height == 300 && c[0x00FF00] == 100 * 50; }));
        patch->setBackgroundColor(kit::Color::rgb255(255, 255, 0));
        EXPECT_TRUE(shows([](Counts c) { return c[0xFFFF00] == 100 * 50 && c[0x00FF00] == 0; }));
        // Each picture's read report came back (none was waited for in vain).
        EXPECT_TRUE(log.contains("X11 shared memory"));
        EXPECT_FALSE(log.contains("did not report"));
        display->close();
    }
    kit::Screen::main().configure(saved);
}

}  // namespace
