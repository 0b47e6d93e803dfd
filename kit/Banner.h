// A one-line notice across the top of a window, over every screen, that leaves by itself after a
// few seconds (a device went on- or offline). Text only; a newer notice replaces the one shown.
#pragma once

#include <memory>
#include <string>

#include "compat/Clock.h"
#include "kit/Label.h"
#include "kit/View.h"

namespace kit {

class Timer;
class Window;

class Banner : public View {
public:
    static constexpr compat::Nanos kShowTime = std::chrono::seconds(3);
    static constexpr double kHeight = 44;

    Banner();
    ~Banner() override;

    // Main thread. Shows `text` at the top of `window` (below its status bar), above all its
    // views, for `duration` of the program clock; shown again, the text and time start anew.
    void show(Window& window, const std::string& text, compat::Nanos duration = kShowTime);
    // Main thread. Leaves the window at once.
    void hide();
    bool isShowing() const { return superview() != nullptr; }
    const std::string& text() const { return label_->text(); }

private:
    std::shared_ptr<Label> label_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace kit
