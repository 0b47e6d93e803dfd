#include "playback/engine/objects/UtilityBase.h"

#include <cmath>

#include "kit/Font.h"
#include "kit/UUID.h"

std::shared_ptr<kit::Button> UtilityBase::createBtnWithImage(const kit::Image& image, int toolbarHeight,
                                                            kit::Control::Action action) {
    auto button = kit::make<kit::Button>(kit::Button::Type::Custom);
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
    if (text.empty()) return maxFontSize;
    if (maxFontSize == 0 && direction == 0) {
        maxFontSize = 50;
        direction = 2;
    }
    if (direction < 1 || direction > 6) return maxFontSize;
    const int height = int(rect.height()), width80 = int(rect.width() * 0.8);
    const bool grow = direction == 1 || direction == 3 || direction == 5;
    double size = maxFontSize;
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
    return size;
}

std::string UtilityBase::GetUUID() { return kit::makeUUIDString(); }
