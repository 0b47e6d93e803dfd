#include "kit/Display.h"

#include <cstdlib>

#include "kit/Animation.h"
#include "kit/Render.h"
#include "kit/Timer.h"
#include "kit/Window.h"

namespace kit {

bool Display::saveScreenshot(const std::string& path, std::string* error) { return renderScreenToPNG(path, 0, error); }

bool displayAvailable() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

namespace {

class HeadlessDisplay final : public Display {
public:
    std::string_view kind() const override { return "headless"; }
    bool pump() override {
        if (!open_) return false;
        for (Window* w : Window::allWindows()) w->layoutIfNeeded();
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    bool open_ = true;
};

}  // namespace

std::unique_ptr<Display> openHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

DisplayLink::DisplayLink(Display& display, std::function<void()> onClosed, RunLoop& loop) {
    Display* d = &display;
    timer_ = Timer::scheduled(compat::Nanos(int64_t(kFrameInterval * 1e9)), true,
                              [d, onClosed = std::move(onClosed)](Timer& t) {
                                  if (d->pump()) return;
                                  t.invalidate();
                                  if (onClosed) onClosed();
                              },
                              loop);
}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace kit
