/*
 * Keeps the theme of the playback widgets and implements the views that use it, where style 0
 * means no theme. Views look up their colours in the shared CustomizedObject when they are built
 * or restyled. Pictures are drawn later: drawThreadRect posts a task to the main run loop, where
 * drawContentsRect has the view's drawInternalRect paint a bitmap that becomes its contents. The
 * table also runs its reloads one at a time, each ending in didFinishedReloadDataThread, which
 * unlocks the table and starts the next one queued.
 */
#include "playback/widgets/Customized.h"

#include <chrono>

#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/widgets/WidgetHost.h"

kit::Font theme::barTitleFont() { return kit::Font::named("Helvetica", 16); }

CustomizedObject& CustomizedObject::currentCustomizedObject() {
    static CustomizedObject* shared = new CustomizedObject;  // kept for the life of the process
    return *shared;
}

void CustomizedObject::internalInit() {
    bundle_ = 0;
    bundleDictionary_.clear();
    imageDictionary_.clear();
    colorDictionary_.clear();
    barTintColorDictionary_.clear();
}

// Other ids are ignored and the current bundle stays. Existing views keep the colours they have
// already read until they are restyled.
void CustomizedObject::switchBundle(int bundleID) {
    if (bundleID == 0 || bundleID == 1) bundle_ = bundleID;
}

void CustomizedObject::setBundlePath(const std::optional<std::string>& path, int bundleID) {
    if (!path || (bundleID != 0 && bundleID != 1)) return;
    bundleDictionary_[std::to_string(bundleID)] = *path;
}

std::optional<std::string> CustomizedObject::bundlePathWithBundleID(int bundleID) const {
    if (bundleID != 0 && bundleID != 1) return std::nullopt;
    auto it = bundleDictionary_.find(std::to_string(bundleID));
    if (it == bundleDictionary_.end()) return std::nullopt;
    return it->second;
}

// Colours are kept per bundle and style, so bundle 1 with style 2 gives "1_2"; picture names are
// looked up by style alone.
std::string CustomizedObject::styleKey(int style) const { return std::to_string(bundle_) + "_" + std::to_string(style); }

// Only style 1 has a picture, and it comes from the host, not from the bundle path. The other
// styles get an empty image.
kit::Image CustomizedObject::getImage(int style) const {
    PlaybackWidgetHost* host = playbackWidgetHost();
    if (style != 1 || !host) return {};
    return host->imageForPBTimelineSearch(hostimage::kTimeLabelBackground);
}

// Needs both a path for the current bundle and a name for the style: "/theme" and "line" give
// "/theme/line.png".
std::optional<std::string> CustomizedObject::getImagePath(int style) const {
    if (style != 1 && style != 2) return std::nullopt;
    auto path = bundlePathForCurrBundleID();
    auto name = imageDictionary_.find(std::to_string(style));
    if (!path || name == imageDictionary_.end()) return std::nullopt;
    return *path + "/" + name->second + ".png";
}

std::optional<kit::Color> CustomizedObject::getLineColor(int style) const {
    if (style != 1 && style != 2) return std::nullopt;
    auto it = colorDictionary_.find(styleKey(style));
    return it == colorDictionary_.end() ? std::nullopt : std::optional<kit::Color>(it->second);
}

std::optional<kit::Color> CustomizedObject::getBarTintColor(int style) const {
    if (style != 1 && style != 2) return std::nullopt;
    auto it = barTintColorDictionary_.find(styleKey(style));
    return it == barTintColorDictionary_.end() ? std::nullopt : std::optional<kit::Color>(it->second);
}

std::optional<std::string> utilityPBResourceBundle() {
    return CustomizedObject::currentCustomizedObject().bundlePathForCurrBundleID();
}

// ---- deferred offscreen drawing ----

void drawThreadRect(kit::View& view, const kit::Rect& rect) {
    // The view must already be owned by a shared_ptr, or the weak pointer is empty and the task
    // draws nothing. The same check drops the work when the view is destroyed before the task
    // runs.
    std::weak_ptr<kit::View> weak = view.weak_from_this();
    kit::RunLoop::main().post([weak, rect] {
        if (auto v = weak.lock()) drawContentsRect(*v, rect);
    });
}

void drawContentsRect(kit::View& view, const kit::Rect& rect) {
    auto* drawing = dynamic_cast<DeferredDrawing*>(&view);
    const kit::Size size = view.bounds().size;
    if (!drawing || size.width <= 0 || size.height <= 0) return;
    kit::BitmapContext context(size, kit::Screen::main().scale(), false);
    if (!context.isValid()) return;
    drawing->drawInternalRect(context.canvas(), rect);
    // Names the base class because the overrides below treat clear like any other colour: the
    // table's, for one, would set kTableBackground behind the picture.
    view.kit::View::setBackgroundColor(kit::Color::clear());
    view.setContents(context.makeImage());
}

namespace {

// The theme picture of `style` stretched over, or tiled across, `bounds`.
void drawThemePicture(kit::Canvas& canvas, int style, const kit::Rect& bounds, bool tiled) {
    kit::Image picture = CustomizedObject::currentCustomizedObject().getImage(style);
    if (picture.isNull()) return;
    const kit::Size s = picture.size();
    // A tile of zero width or height would keep the loops from ending, so such a picture is drawn
    // once over the bounds. A 44 by 44 picture over 100 by 50 takes three columns and two rows,
    // the last of each running past the edge.
    if (!tiled || s.width <= 0 || s.height <= 0) return canvas.drawImage(picture, bounds);
    for (double y = 0; y < bounds.height(); y += s.height)
        for (double x = 0; x < bounds.width(); x += s.width) canvas.drawImage(picture, {x, y, s.width, s.height});
}

// Redraws a themed view offscreen once its size is known or changed.
void redrawWhenResized(kit::View& view, int style, kit::Size& drawn) {
    // `drawn` holds the size last asked for, so repeated layouts at one size post a single
    // drawing.
    if (style == 0 || view.bounds().size == drawn) return;
    drawn = view.bounds().size;
    drawThreadRect(view, view.bounds());
}

}  // namespace

// ---- themed views ----

CustomizedButton::CustomizedButton(Type type) : kit::Button(type) {
    if (type == Type::DetailDisclosure) setTintColor(theme::kDetailDisclosureTint);
}

CustomizedView::CustomizedView(const kit::Rect& frame, int customizedStyle) : kit::View(frame), style_(customizedStyle) {
    if (style_ != 0) setBackgroundColor(kit::Color::clear());
}

void CustomizedView::setCustomizedColor() {
    if (style_ == 0) return;
    if (auto line = CustomizedObject::currentCustomizedObject().getLineColor(style_)) setBackgroundColor(*line);
}

void CustomizedView::setCustomizedStyle(int style) {
    style_ = style;
    if (style_ != 0) {
        setBackgroundColor(kit::Color::clear());
        setCustomizedColor();
        // Forgetting the drawn size forces a redraw in the new style at an unchanged size. A view
        // that has no size yet is drawn from layoutSubviews() later.
        drawnSize_ = {};
        redrawWhenResized(*this, style_, drawnSize_);
    }
    setNeedsDisplay();
}

void CustomizedView::layoutSubviews() { redrawWhenResized(*this, style_, drawnSize_); }

void CustomizedView::drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {
    drawThemePicture(canvas, style_, {{}, bounds().size}, false);
}

CustomizedToolbar::CustomizedToolbar(const kit::Rect& frame, int customizedStyle)
    : kit::Toolbar(frame), style_(customizedStyle) {
    setCustomizedStyle(customizedStyle);
}

void CustomizedToolbar::setCustomizedStyle(int style) {
    style_ = style;
    if (style_ != 0) {
        kit::View::setBackgroundColor(kit::Color::clear());
        if (auto tint = CustomizedObject::currentCustomizedObject().getBarTintColor(style_)) setBarTintColor(*tint);
        drawThreadRect(*this, bounds());
    }
    setNeedsDisplay();
    setItems(items());
}

// The colour itself isn't used: any value selects the theme's background, and no value means
// clear. Code that really wants clear has to call kit::View::setBackgroundColor.
void CustomizedToolbar::setBackgroundColor(std::optional<kit::Color> color) {
    kit::View::setBackgroundColor(color ? theme::kToolbarBackground : kit::Color::clear());
}

void CustomizedToolbar::drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {
    drawThemePicture(canvas, style_, {{}, bounds().size}, true);
}

CustomizedNavigationBar::CustomizedNavigationBar(const kit::Rect& frame, int customizedStyle) : style_(customizedStyle) {
    setFrame(frame);
    if (style_ != 0) {
        // Through the override, clear would count as a colour and install the background pattern.
        kit::View::setBackgroundColor(kit::Color::clear());
        if (auto tint = CustomizedObject::currentCustomizedObject().getBarTintColor(style_)) setBarTintColor(*tint);
        setTitleTextAttributes(theme::kBarTitle, theme::barTitleFont());
    }
}

void CustomizedNavigationBar::setBackgroundColor(std::optional<kit::Color> color) {
    kit::View::setBackgroundColor(kit::Color::clear());
    setBackgroundPattern(color ? CustomizedObject::currentCustomizedObject().getImage(style_) : kit::Image{});
}

void CustomizedNavigationBar::drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {
    drawThemePicture(canvas, style_, {{}, bounds().size}, true);
}

CustomizedTableView::CustomizedTableView(const kit::Rect& frame, Style tableStyle, int customizedStyle)
    : kit::TableView(frame, tableStyle), style_(customizedStyle) {
    if (style_ != 0) {
        kit::View::setBackgroundColor(kit::Color::clear());
        // Clear is the fallback: setCustomizedColor() replaces it only if the current bundle has a
        // line colour for this style.
        separatorColor = kit::Color::clear();
        setCustomizedColor();
    }
}

void CustomizedTableView::setCustomizedColor() {
    if (style_ == 0) return;
    if (auto line = CustomizedObject::currentCustomizedObject().getLineColor(style_)) separatorColor = *line;
}

void CustomizedTableView::setCustomizedStyle(int style) {
    style_ = style;
    if (style_ != 0) {
        kit::View::setBackgroundColor(kit::Color::clear());
        setCustomizedColor();
        separatorColor = kit::Color::clear();
        drawThreadRect(*this, bounds());
    }
    setNeedsDisplay();
}

void CustomizedTableView::setBackgroundColor(std::optional<kit::Color> color) {
    kit::View::setBackgroundColor(color ? theme::kTableBackground : kit::Color::clear());
}

void CustomizedTableView::drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {
    // The platform's table draws 44 points past its rect; the tiles cover that too.
    drawThemePicture(canvas, style_, {0, 0, bounds().width(), bounds().height() + 44}, true);
}

// A call is dropped, not queued, while reloads are disabled, one is running or the gate reports
// scrolling. With a gate, scrolling and touches are locked until didFinishedReloadDataThread().
// isReloadData_ covers that whole span, not just the base class's reload.
void CustomizedTableView::reloadData() {
    if (disableReloadData_ || isReloadData_) return;
    if (auto gate = std::dynamic_pointer_cast<CustomizedReloadGate>(tableDelegate())) {
        if (gate->checkTableViewScrolling()) return;
        scrollEnabled = false;
        setUserInteractionEnabled(false);
    }
    isReloadData_ = true;
    kit::TableView::reloadData();
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(kReloadSettle)),
                                     [weak] {
                                         if (auto self = weak.lock()) static_cast<CustomizedTableView&>(*self).didFinishedReloadData();
                                     });
}

// Unlike reloadData(), this doesn't lose a call made during a running reload but counts it. Three
// such calls lead to three more reloads, one after another, as long as none is refused.
void CustomizedTableView::validReloadData() {
    if (isReloadData_) ++reloadDataCnt_;
    else reloadData();
}

// Unlocking runs in a task of its own; the table may be destroyed before it runs, hence another
// weak pointer.
void CustomizedTableView::didFinishedReloadData() {
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) static_cast<CustomizedTableView&>(*self).didFinishedReloadDataThread();
    });
}

void CustomizedTableView::didFinishedReloadDataThread() {
    scrollEnabled = true;
    setUserInteractionEnabled(true);
    // Has to be cleared before the queued reload starts, or reloadData() would return at once and
    // that request would be lost.
    isReloadData_ = false;
    if (reloadDataCnt_ > 0) {
        --reloadDataCnt_;
        reloadData();
    }
}

CustomizedTableViewCell::CustomizedTableViewCell(Style cellStyle, std::string reuseIdentifier, int customizedStyle)
    : kit::TableViewCell(cellStyle, std::move(reuseIdentifier)), style_(customizedStyle) {
    if (style_ == 0) return;
    // The override would turn clear into white, as it does with any colour.
    kit::View::setBackgroundColor(kit::Color::clear());
    textLabel().setTextColor(theme::kCellText);
    detailTextLabel().setTextColor(theme::kCellDetailText);
}

void CustomizedTableViewCell::setBackgroundColor(std::optional<kit::Color> color) {
    kit::View::setBackgroundColor(color ? kit::Color::white() : kit::Color::clear());
}

// Stretched once over the cell, where the bars and the table tile their picture.
void CustomizedTableViewCell::drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {
    drawThemePicture(canvas, style_, {{}, bounds().size}, false);
}
