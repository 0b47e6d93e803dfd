/*
 * Turns plain item objects into the subviews of a navigation bar and a toolbar, and places those
 * subviews. A BarButtonItem makes its button on the first call of view(), and update() copies the
 * item's state onto it. The NavigationItem setters call onChange, which a NavigationBar sets on
 * its top two items so that rebuild() swaps the subviews and asks for layout. Its layoutSubviews()
 * then places the side items first and fits the title into what they leave. A Toolbar takes its
 * views in setItems() and shares spare width among the flexible spaces.
 */
#include "kit/Bars.h"

#include <algorithm>

#include "kit/Canvas.h"
#include "kit/Localized.h"

namespace kit {

// ---- items ----

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Style style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->title_ = std::move(title);
    b->style_ = style;
    b->action = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(Image image, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->image_ = std::move(image);
    b->action = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem item, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->system_ = item;
    b->action = std::move(action);
    // Text items take a localized title, and Done and Save also the bold style. Spaces get neither
    // title nor image, and the remaining kinds are drawn as images.
    switch (item) {
        case SystemItem::Done: b->title_ = localized("Done"), b->style_ = Style::Done; break;
        case SystemItem::Cancel: b->title_ = localized("Cancel"); break;
        case SystemItem::Edit: b->title_ = localized("Edit"); break;
        case SystemItem::Save: b->title_ = localized("Save"), b->style_ = Style::Done; break;
        case SystemItem::Undo: b->title_ = localized("Undo"); break;
        case SystemItem::Redo: b->title_ = localized("Redo"); break;
        case SystemItem::FlexibleSpace:
        case SystemItem::FixedSpace: break;
        default: {
            // Indexed by the enum's value, so the order here must follow SystemItem: Add is 4 and
            // finds "kit_add". Empty entries stand for kinds handled by the cases above. The table
            // ends at FastForward (20); Undo and Redo come after it in the enum and never reach
            // it.
            static const char* names[] = {"", "", "", "", "kit_add", "", "", "kit_compose", "kit_reply", "kit_action",
                                          "kit_organize", "kit_bookmarks", "kit_search", "kit_refresh", "kit_stop",
                                          "kit_camera", "kit_trash", "kit_play", "kit_pause", "kit_rewind",
                                          "kit_fastforward"};
            size_t i = size_t(item);
            if (i < std::size(names) && names[i][0])
                b->image_ = Image::named(names[i]).withRenderingMode(Image::RenderingMode::Template);
        }
    }
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto b = std::make_shared<BarButtonItem>();
    b->custom_ = std::move(view);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    auto b = std::make_shared<BarButtonItem>();
    b->system_ = SystemItem::FlexibleSpace;
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto b = std::make_shared<BarButtonItem>();
    b->system_ = SystemItem::FixedSpace;
    b->width = width;
    return b;
}

void BarButtonItem::setTitle(std::string t) {
    title_ = std::move(t);
    update();
}

void BarButtonItem::setImage(Image i) {
    image_ = std::move(i);
    update();
}

void BarButtonItem::setEnabled(bool on) {
    enabled_ = on;
    // A custom view has no button_ for update() to change, so it is told here, provided it is a
    // Control; other views keep their look, and only press() heeds the flag.
    if (auto* c = dynamic_cast<Control*>(custom_.get())) c->setEnabled(on);
    update();
}

void BarButtonItem::press() {
    if (!enabled_ || !action) return;
    // The action may drop the last other reference to this item, for instance by giving the bar
    // new items, so the item is kept alive until the call returns.
    auto keep = shared_from_this();
    // A copy is run, so that the action may assign a new `action` without destroying the function
    // being executed.
    auto a = action;
    a(*this);
}

std::shared_ptr<View> BarButtonItem::view() {
    if (custom_) return custom_;
    if (!button_) {
        button_ = make<Button>(Button::Type::System);
        // The item owns the button, and the button holds this handler; a strong pointer here would
        // close a cycle that frees neither.
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        button_->addAction(TouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->press();
        });
        // Has to follow the assignment of button_, as update() does nothing without one. This is
        // what brings over state set before the button existed.
        update();
    }
    return button_;
}

void BarButtonItem::update() {
    if (!button_) return;
    button_->setTitle(title_);
    Image img = image_;
    // Only images that leave the choice open become templates, which are drawn in the tint colour;
    // one with an explicit rendering mode keeps it.
    if (!img.isNull() && img.renderingMode() == Image::RenderingMode::Automatic)
        img = img.withRenderingMode(Image::RenderingMode::Template);
    button_->setImage(img);
    button_->titleLabel().setFont(style_ == Style::Done ? Font::boldSystem(17) : Font::system(17));
    button_->setEnabled(enabled_);
    if (tintColor) button_->setTintColor(*tintColor);
    Size s = button_->sizeThatFits({});
    // An explicit width wins. Otherwise the fitted width gets 8 of padding if there is a title,
    // and is at least 30: a title fitted at 40 gives 48, a lone image of 20 gives 30.
    double w = width > 0 ? width : std::max(s.width + (title_.empty() ? 0 : 8), 30.0);
    // The origin is kept because the bar decides it in layout; only the size comes from here.
    button_->setFrame({button_->frame().x(), button_->frame().y(), w, 30});
}

// ---- navigation item ----

void NavigationItem::setTitle(std::string t) {
    title_ = std::move(t);
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> v) {
    titleView_ = std::move(v);
    changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    // Replaces the whole left side, so a null item simply empties it.
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}
void NavigationItem::setLeftBarButtonItems(BarItems items) {
    left_ = std::move(items);
    changed();
}
void NavigationItem::setRightBarButtonItems(BarItems items) {
    right_ = std::move(items);
    changed();
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}
void NavigationItem::setBackButtonTitle(std::optional<std::string> t) {
    backTitle_ = std::move(t);
    changed();
}
void NavigationItem::setHidesBackButton(bool on) {
    hidesBack_ = on;
    changed();
}

// ---- navigation bar ----

NavigationBar::NavigationBar() {
    titleLabel_ = make<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(standard_.titleFont);
    backButton_ = make<Button>(Button::Type::System);
    backButton_->titleLabel().setFont(Font::system(17));
    backButton_->setTitleEdgeInsets({0, 6, 0, 0});
    backButton_->setContentHorizontalAlignment(HorizontalAlignment::Left);
    backButton_->addAction(TouchUpInside, [this](Control&) {
        if (onBack) {
            // Copied first, so that the callback may replace onBack while it runs.
            auto cb = onBack;
            cb();
        }
    });
    addSubview(titleLabel_);
    addSubview(backButton_);
    setFrame({0, 0, 320, kHeight});
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    // The old items are let go before the new ones are hooked up: an item found in both stacks
    // would otherwise lose the listener it had just been given.
    for (auto& i : items_) i->onChange = nullptr;
    items_ = std::move(items);
    if (!items_.empty()) items_.back()->onChange = [this] { rebuild(); };
    // The item below the top one matters too, since the back button takes its text from it. Deeper
    // items show nowhere and need no listener.
    if (items_.size() >= 2) items_[items_.size() - 2]->onChange = [this] { rebuild(); };
    rebuild();
}

void NavigationBar::setStandardAppearance(const BarAppearance& a) {
    standard_ = a;
    titleLabel_->setFont(a.titleFont);
    titleLabel_->setTextColor(a.titleColor);
    setNeedsLayout();
    setNeedsDisplay();
}

void NavigationBar::setScrollEdgeAppearance(std::optional<BarAppearance> a) {
    scrollEdge_ = std::move(a);
    setNeedsDisplay();
}

void NavigationBar::setBarTintColor(Color c) {
    // Changes one field of a copy and hands it to setStandardAppearance(), which alone updates the
    // label and asks for layout and redraw.
    BarAppearance a = standard_;
    a.backgroundColor = c;
    setStandardAppearance(a);
}

void NavigationBar::setTitleTextAttributes(Color color, std::optional<Font> font) {
    BarAppearance a = standard_;
    a.titleColor = color;
    if (font) a.titleFont = *font;
    setStandardAppearance(a);
}

void NavigationBar::setTranslucent(bool on) {
    translucent_ = on;
    setNeedsDisplay();
}

void NavigationBar::setBackIndicatorImage(Image image) {
    backIndicator_ = std::move(image);
    rebuild();
}

void NavigationBar::rebuild() {
    // Old views leave before new ones are fetched, because an item returns the same view each time
    // and it may well be added again below.
    for (auto& v : left_) v->removeFromSuperview();
    for (auto& v : right_) v->removeFromSuperview();
    left_.clear();
    right_.clear();
    if (titleView_) titleView_->removeFromSuperview();
    titleView_.reset();
    NavigationItem* top = topItem();
    if (top) {
        for (auto& i : top->leftBarButtonItems()) left_.push_back(i->view());
        for (auto& i : top->rightBarButtonItems()) right_.push_back(i->view());
        titleView_ = top->titleView();
        titleLabel_->setText(top->title());
    } else {
        titleLabel_->setText("");
    }
    for (auto& v : left_) addSubview(v);
    for (auto& v : right_) addSubview(v);
    if (titleView_) addSubview(titleView_);
    titleLabel_->setHidden(titleView_ != nullptr);
    NavigationItem* back = backItem();
    // The back button needs an item to go back to, and gives way to any left items the top item
    // has of its own.
    bool showBack = back && top && top->leftBarButtonItems().empty() && !top->hidesBackButton();
    backButton_->setHidden(!showBack);
    if (showBack) {
        // The first source that is set wins: the lower item's back bar item, its back button
        // title, its own title, then the word "Back". The first two count even when their text is
        // empty.
        std::string t = back->backBarButtonItem() ? back->backBarButtonItem()->title()
                        : back->backButtonTitle()  ? *back->backButtonTitle()
                        : !back->title().empty()   ? back->title()
                                                   : localized("Back");
        backButton_->setTitle(t);
        Image chevron = backIndicator_.isNull() ? Image::named("kit_back") : backIndicator_;
        if (!chevron.isNull() && chevron.renderingMode() == Image::RenderingMode::Automatic)
            chevron = chevron.withRenderingMode(Image::RenderingMode::Template);
        backButton_->setImage(chevron);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::vector<std::shared_ptr<View>> NavigationBar::itemViews() const {
    std::vector<std::shared_ptr<View>> out = left_;
    out.insert(out.end(), right_.begin(), right_.end());
    return out;
}

View* NavigationBar::titleViewShown() const { return titleView_ ? titleView_.get() : titleLabel_.get(); }

void NavigationBar::layoutSubviews() {
    const double W = bounds().width(), H = bounds().height(), margin = 8;
    // A frame that already has a size is respected, as with the buttons sized by update() or a
    // custom view sized by its maker; only an empty one is measured.
    auto sizeOf = [](View& v) {
        Size s = v.frame().size;
        if (s.width <= 0 || s.height <= 0) s = v.sizeThatFits({});
        return s;
    };
    double leftEdge = margin;
    if (!backButton_->isHidden()) {
        Size s = backButton_->sizeThatFits({});
        // Kept to a third of the bar, so a long title of the previous screen cannot crowd out the
        // rest: at a width of 320 it gets at most about 107.
        double w = std::min(s.width + 6, W / 3);
        backButton_->setFrame({margin, (H - 30) / 2, w, 30});
        leftEdge = margin + w + margin;
    }
    for (auto& v : left_) {
        Size s = sizeOf(*v);
        v->setFrame({leftEdge, (H - s.height) / 2, s.width, s.height});
        leftEdge += s.width + margin;
    }
    double rightEdge = W - margin;
    // Runs from the right edge inwards, so the first right item is the outermost. With W 320 and
    // widths of 40 the first spans 272 to 312 and the second ends at 264.
    for (auto& v : right_) {
        Size s = sizeOf(*v);
        rightEdge -= s.width;
        v->setFrame({rightEdge, (H - s.height) / 2, s.width, s.height});
        rightEdge -= margin;
    }
    // Centring needs equal space on both sides, so the wider side counts twice. With W 320,
    // leftEdge 82 and no right items, side is 82 and room is 156.
    double side = std::max(leftEdge, W - rightEdge);
    double room = std::max(0.0, W - 2 * side);
    if (titleView_) {
        Size s = sizeOf(*titleView_);
        double w = std::min(s.width, std::max(room, rightEdge - leftEdge));
        // The view is centred if it can be, else pushed just clear of the side items. The inner
        // max keeps the upper bound from falling below leftEdge, which std::clamp does not allow.
        double x = std::clamp((W - w) / 2, leftEdge, std::max(leftEdge, rightEdge - w));
        titleView_->setFrame({x, (H - s.height) / 2, w, s.height});
    } else {
        Size s = titleLabel_->sizeThatFits({});
        double w = std::min(s.width, std::max(room, 0.0));
        // Text too wide for the centred room may use the whole gap and leave the centre. In the
        // case of side 82, a title of 200 exceeds 156, gets its 200 out of the gap of 230, and
        // moves from x 60 to 82.
        if (w < s.width) w = std::max(0.0, rightEdge - leftEdge), w = std::min(w, s.width);
        double x = std::clamp((W - w) / 2, leftEdge, std::max(leftEdge, rightEdge - w));
        titleLabel_->setFrame({x, 0, w, H});
    }
}

void NavigationBar::draw(Canvas& canvas, const Rect&) {
    const BarAppearance& a = standard_;
    // The bar's colour runs up under the status bar.
    double above = std::max(0.0, frame().y());
    Rect r{0, -above, bounds().width(), bounds().height() + above};
    Color bg = a.backgroundColor;
    if (!translucent_) bg = bg.withAlpha(1);
    canvas.fillRect(r, bg);
    if (!a.backgroundImage.isNull()) canvas.drawImage(a.backgroundImage, r);
    canvas.fillRect({0, bounds().height() - 0.5, bounds().width(), 0.5}, a.shadowColor);
}

// ---- toolbar ----

Toolbar::Toolbar() : Toolbar(Rect{0, 0, 320, kHeight}) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

void Toolbar::setItems(BarItems items) {
    for (auto& v : views_) v->removeFromSuperview();
    views_.clear();
    items_ = std::move(items);
    for (auto& i : items_) {
        if (i->isSpace()) {
            // The null entry keeps views_ in step with items_, as layoutSubviews() reads both with
            // one index.
            views_.push_back(nullptr);
            continue;
        }
        auto v = i->view();
        views_.push_back(v);
        addSubview(v);
    }
    setNeedsLayout();
}

void Toolbar::setBarTintColor(Color c) {
    barTint_ = c;
    setNeedsDisplay();
}

void Toolbar::layoutSubviews() {
    const double W = bounds().width(), H = bounds().height(), margin = 8;
    // The first pass adds up everything of known width, starting with the two outer margins, and
    // counts the flexible spaces.
    double fixed = margin * 2;
    int flexible = 0;
    std::vector<double> widths(items_.size(), 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        if (item->systemItem() == BarButtonItem::SystemItem::FixedSpace) widths[i] = item->width;
        else {
            Size s = views_[i]->frame().size;
            if (s.width <= 0) s = views_[i]->sizeThatFits({});
            widths[i] = item->width > 0 ? item->width : s.width;
        }
        fixed += widths[i];
        // Only two neighbouring buttons get a margin between them; next to a space, the space
        // itself is the gap. The second pass must apply the same rule, or the row would miss the
        // right margin.
        if (i + 1 < items_.size() && !item->isSpace() && !items_[i + 1]->isSpace()) fixed += margin;
    }
    // Two buttons of 50 around one flexible space in a width of 320 make 116 fixed and a share of
    // 204, so the second button spans 262 to 312. An overfull row gets a share of 0.
    double share = flexible > 0 ? std::max(0.0, (W - fixed) / flexible) : 0;
    double x = margin;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            x += share;
            continue;
        }
        if (views_[i]) {
            // A view without a height of its own is given the full height of the bar.
            double h = views_[i]->frame().height() > 0 ? views_[i]->frame().height() : H;
            views_[i]->setFrame({x, (H - h) / 2, widths[i], h});
        }
        x += widths[i];
        if (i + 1 < items_.size() && !item->isSpace() && !items_[i + 1]->isSpace()) x += margin;
    }
}

void Toolbar::draw(Canvas& canvas, const Rect&) {
    canvas.fillRect(bounds(), barTint_);
    canvas.fillRect({0, 0, bounds().width(), 0.5}, Color::gray(0, 0.3));
}

}  // namespace kit
