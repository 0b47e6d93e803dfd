/*
 * Helpers for the playback screens: cropped toolbar pictures, square buttons, a font-size search,
 * and the open-in menu for an exported file. The picture, button and font helpers keep no state
 * between calls. The menu functions share one holder, which exists between setUpOpenInMenu(true)
 * and setUpOpenInMenu(false) and owns at most one interaction. That interaction points back to the
 * holder as its delegate, so each path that lets go of it clears the delegate first.
 */
#include "playback/engine/objects/UtilityBase.h"

#include <cmath>
#include <mutex>
#include <optional>

#include "kit/Canvas.h"
#include "kit/DocumentInteraction.h"
#include "kit/Font.h"
#include "kit/Screen.h"
#include "kit/UUID.h"
#include "compat/Log.h"

namespace {

// The side of the canvas and the top-left corner of the 88 x 88 drawing on it. Negative offsets
// push the picture's margin off the canvas: with side 52 and offset -18, 18 units are cut on every
// side, as 88 - 52 = 36.
struct CanvasPlace {
    double side, x, y;
};

// Where a button picture of 88 x 88 is drawn on its square canvas; none: left as loaded.
std::optional<CanvasPlace> canvasPlaceFor(std::string_view name) {
    // Not every row is centred: side 80 at (-4, 0) cuts 4 from the left and right, nothing from
    // the top and 8 from the bottom.
    static const struct {
        std::vector<std::string_view> names;
        CanvasPlace place;
    } table[] = {
        {{"fast.png", "pause.png", "play.png", "rewind.png"}, {52, -18, -18}},
        {{"fileAction.png"}, {60, -14, -14}},
        {{"edit_down.png", "edit_state.png", "edit_up.png"}, {64, -12, -12}},
        {{"audio_off_center.png", "audio_on_center.png", "audio_select.png", "audio_off.png", "audio_on.png",
          "audio_set_off.png", "audio_set_on.png"},
         {72, -8, -8}},
        {{"trashcan_off.png", "trashcan_on.png"}, {80, -4, 0}},
        {{"ptz_full.png", "ptz_scale.png"}, {64, -12, -10}},
    };
    for (const auto& row : table)
        for (std::string_view n : row.names)
            if (n == name) return row.place;
    return std::nullopt;
}

}  // namespace

kit::Image UtilityBase::getIphoneImage(const std::string& name) {
    if (name.empty()) return {};
    const std::string file = name == "audio_on_center.png"    ? "audio_on.png"
                             : name == "audio_off_center.png" ? "audio_off.png"
                                                              : name;
    kit::Image loaded = kit::Image::named(file);
    const auto place = canvasPlaceFor(name);
    // A picture that failed to load, or has no row in the table, is returned before any canvas is
    // made.
    if (!loaded || !place) return loaded;
    kit::BitmapContext context({place->side, place->side}, kit::Screen::main().scale());
    context.canvas().drawImage(loaded, {place->x, place->y, 88, 88});
    context.flush();
    // As the library has always made them: the screen's pixels, at scale 1.
    return kit::Image::fromPixels({context.data(), context.width(), context.height(), context.stride(),
                                   context.format(), true},
                                  1);
}

std::shared_ptr<kit::Button> UtilityBase::createBtnWithImage(const kit::Image& image, int toolbarHeight,
                                                            kit::Control::Action action) {
    auto button = kit::make<kit::Button>(kit::Button::Type::Custom);
    // A 50-point bar gives a 45-point button; only 44 departs from the rule, giving 27 instead of
    // 39.
    const double side = toolbarHeight == 44 ? 27 : toolbarHeight - 5;
    button->setFrame({0, 0, side, side});
    button->showsTouchWhenHighlighted = true;
    button->setBackgroundImage(image, kit::StateNormal);
    button->setBackgroundImage(image, kit::StateHighlighted);
    if (action) button->addAction(kit::TouchUpInside, std::move(action));
    return button;
}

double UtilityBase::maxFontSizeThatFitsForString(std::string_view text, const kit::Rect& rect,
                                                 std::string_view fontName, double maxFontSize, int direction) {
    // Comes before the 0/0 default below, so an empty text with size 0 gives back 0, not 50.
    if (text.empty()) return maxFontSize;
    if (maxFontSize == 0 && direction == 0) {
        maxFontSize = 50;
        direction = 2;
    }
    if (direction < 1 || direction > 6) return maxFontSize;
    // The limits are cut down to whole numbers while the measured text is rounded up, so a
    // fraction counts against the fit: a width of 101 gives 80.8, used as 80.
    const int height = int(rect.height()), width80 = int(rect.width() * 0.8);
    const bool grow = direction == 1 || direction == 3 || direction == 5;
    double size = maxFontSize;
    // Answers whether the current size still needs a step. The size returned is the first one that
    // ends the search, so a growing direction stops at the first text that reaches the limit, not
    // at the last one below it.
    auto keepGoing = [&] {
        const kit::Size s = kit::measureText(text, kit::Font::named(fontName, size));
        const int h = int(std::ceil(s.height)), w = int(std::ceil(s.width));
        switch (direction) {
            case 1: return h < height;
            case 2: return h > height;
            case 3: return w < width80;
            case 4: return w > width80;
            case 5: return h < height || w < width80;
            default: return h > height || w > width80;
        }
    };
    // Bounded both ways, so a rectangle nothing fits cannot keep the search going.
    while ((grow ? size < 1000 : size > 2) && keepGoing()) size += grow ? 2 : -2;
    // The bounds are tested before a step, so the result can pass them by a little: shrinking from
    // 51 can end at 1, growing from 999 at 1001.
    return size;
}

std::string UtilityBase::GetUUID() { return kit::makeUUIDString(); }

namespace {

// The library's holder of the open-in menu: at most one interaction; it lets go of it once the
// menu closed, so a later file gets a menu again.
struct OpenInMenu final : kit::DocumentInteraction::Delegate {
    // Non-null while a menu is up or being presented; presentOpenInMenuFromRect() refuses a second
    // one on that ground.
    std::shared_ptr<kit::DocumentInteraction> controller;
    void didDismissOpenInMenu(kit::DocumentInteraction& d) override {
        // A late dismissal from an earlier interaction must not drop the current one.
        if (controller.get() != &d) return;
        d.delegate = nullptr;
        controller.reset();
    }
    void willBeginSendingToApplication(kit::DocumentInteraction&, const std::string& app) override {
        vm_log("UtilityBase: open-in hands the file to %s", app.c_str());
    }
};

// Guards the openIn pointer only. The controller inside the holder is not covered by it and
// belongs to the main thread.
std::mutex openInLock;
std::shared_ptr<OpenInMenu> openIn;

// Hands out a shared copy, so the holder lasts through the caller's work even if the library is
// released meanwhile.
std::shared_ptr<OpenInMenu> openInMenu() {
    std::lock_guard lock(openInLock);
    return openIn;
}

}  // namespace

void UtilityBase::setUpOpenInMenu(bool on) {
    std::shared_ptr<OpenInMenu> old;
    {
        std::lock_guard lock(openInLock);
        old = std::move(openIn);
        // Turning it on twice keeps the present holder, and with it a menu that is already up.
        if (on) openIn = old ? old : std::make_shared<OpenInMenu>();
    }
    // The holder may be destroyed when `old` goes, and the interaction has only a plain pointer to
    // it.
    if (!on && old && old->controller) old->controller->delegate = nullptr;
}

bool UtilityBase::presentOpenInMenuFromRect(const kit::Rect& rect, kit::View& view, bool animated,
                                            const std::string& fileURL) {
    auto holder = openInMenu();
    if (!holder || holder->controller) return false;
    auto controller = kit::DocumentInteraction::interactionWithURL(fileURL);
    controller->delegate = holder.get();
    // Stored before presenting, so that a dismissal reported during the call finds its controller;
    // a failed presentation undoes both links.
    holder->controller = controller;
    const bool shown = controller->presentOpenInMenu(rect, view, animated);
    if (!shown) {
        controller->delegate = nullptr;
        holder->controller.reset();
    }
    return shown;
}

void UtilityBase::dismissMenuAnimated(bool animated) {
    auto holder = openInMenu();
    if (!holder || !holder->controller) return;
    // The holder is emptied and the delegate cleared before the menu is dismissed, so the
    // dismissal does not call back into the holder.
    auto controller = std::move(holder->controller);
    holder->controller.reset();
    controller->delegate = nullptr;
    controller->dismissMenu(animated);
}

bool UtilityBase::isOpenInMenuVisible() {
    auto holder = openInMenu();
    return holder && holder->controller && holder->controller->isMenuVisible();
}
