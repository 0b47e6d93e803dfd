// One channel's recorded picture: the tile's own contents, a caption over its lower left corner,
// a centred video-loss square and a hidden zoom scroller that takes the picture over when the
// tile is zoomed. And the older N-split grid container of the same kit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "kit/Timer.h"
#include "kit/View.h"
#include "playback/widgets/ChannelGeometry.h"

class ChannelStateView;
class ChannelView;

class ChannelViewDelegate {
public:
    virtual ~ChannelViewDelegate() = default;
    virtual void channelViewDidEndZooming(ChannelView& tile, kit::View* view, double scale) {}
};

class ChannelView : public kit::View {
public:
    explicit ChannelView(const kit::Rect& frame);
    ~ChannelView() override;

    // Not owned; must outlive the tile or be cleared.
    ChannelViewDelegate* delegate = nullptr;
    // The cell that owns this tile, or none for a tile of a channel page. Not owned.
    ChannelStateView* channelStateView = nullptr;

    // Main thread. A new picture; a new pixel size recomputes the picture rectangle and, while
    // zoomed, the zoom geometry.
    void setContents(kit::Image picture);
    void setCHOsdString(const std::string& text);
    const std::string& chOsdString() const { return chOsdString_; }
    // ScaleToFill or ScaleAspectFit; the next picture recomputes its rectangle.
    void switchContentsGravity(kit::ContentMode gravity);
    void startZoomView();
    void stopZoomView();
    // false before a rotation or fill-mode change, true after it.
    void handleRotate(bool after);

    kit::Rect getVLossOsdLayerFrame() const { return vlossLayerFrame(bounds().size); }
    kit::Rect getContentsRectFrame() const;
    kit::View* getVlossLayer() const { return vlossLayer_.get(); }
    void resetVlossLayer();
    void copyContentsFromChannelView(const ChannelView* other);
    int getFontSearchDir() const { return fontSearchDirection(prevBound_, bounds()); }
    bool checkResized() const;

    void layoutSubviews() override;

    // What tests and containers read.
    kit::Label& chOsdLayer() const { return *chOsdLayer_; }
    kit::ScrollView& zoomView() const { return *zoomView_; }
    kit::View& zoomContentView() const { return *zoomContentView_; }
    int mediaType() const { return mediaType_; }
    double chOsdFontSize() const { return prevCHOsdFontSize_; }
    kit::Rect layerContentRect() const { return layerContentRect_; }

private:
    class ZoomDelegate;
    void setZoomContents(const kit::Image& picture);
    void centerZoomContentView();

    std::string chOsdString_;
    std::shared_ptr<kit::Label> chOsdLayer_;
    std::shared_ptr<kit::View> vlossLayer_;
    std::shared_ptr<kit::ScrollView> zoomView_;
    std::shared_ptr<kit::View> zoomContentView_;
    std::shared_ptr<ZoomDelegate> zoomDelegate_;
    kit::Rect prevBound_;
    double prevCHOsdFontSize_ = 0;
    int mediaType_ = 0;
    int layerContentWidth_ = 0, layerContentHeight_ = 0;
    kit::Rect layerContentRect_;
    kit::Image myImage_;
};

class MultiSplitView;

class MultiSplitViewDataSource {
public:
    virtual ~MultiSplitViewDataSource() = default;
    virtual std::optional<int> numberOfSubviewsInMultiSplitView(MultiSplitView& view) { return std::nullopt; }
    virtual std::shared_ptr<kit::View> multiSplitViewViewAtIndex(MultiSplitView& view, int index) { return nullptr; }
    virtual void willSwitchToMultiChFormultiSplitView(MultiSplitView& view) {}
    virtual void multiSplitViewDidSwitchToSingleChIdx(MultiSplitView& view, int index) {}
    virtual void multiSplitViewForwardTouchViewVal(MultiSplitView& view, unsigned mask) {}
    virtual void multiSplitViewBackwardTouchViewVal(MultiSplitView& view, unsigned mask) {}
};

class MultiSplitView : public kit::View {
public:
    // `count` plain subviews (clear, no autoresizing), one per cell of the largest split type.
    MultiSplitView(const kit::Rect& frame, int count);
    // Subviews asked of the data source (not owned; must outlive the view).
    MultiSplitView(const kit::Rect& frame, MultiSplitViewDataSource* dataSource);
    ~MultiSplitView() override;

    MultiSplitViewDataSource* dataSource = nullptr;
    bool isTouchedToSwitchSingleView = false;
    SplitSpacing spacing;
    int subviewBorderWidth = 1;
    kit::Color subviewBorderColor = kit::Color::lightGray();
    kit::ContentMode subviewContentsGravity = kit::ContentMode::ScaleAspectFit;
    double switchDuration = 0.3;
    double dwellInterval = 1.0;

    int subviewCount() const { return subviewCount_; }
    int multiSplitType() const { return multiSplitType_; }
    int getDisplaySplitType() const { return displaySplitType_; }
    void setDisplaySplitType(int type);
    int displayPageIndex() const { return displayPageIndex_; }
    int switchSingleViewNum() const { return switchSingleViewNum_; }

    kit::Rect layoutSubviewWithIndex(int index) const;
    void reloadSubviewWithIndex(int index);
    void reloadSubviews();
    kit::View* getSubviewWithIndex(int index) const;
    std::optional<kit::Rect> getSubviewFrame() const;
    void switchMultiSplitType(int type, bool animated);
    void clearSubviewsBackground();
    void startDWELL();
    void stopDWELL();
    void dwell();
    bool isDwelling() const { return dwellTimer_ != nullptr; }

    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void layoutSubviews() override;

private:
    void internalInit();
    void addSubviewAt(std::shared_ptr<kit::View> view);
    void animationDidStop(bool touchAnimation);
    // Runs `changes` inside a view animation, interaction off until it ends.
    void animateChanges(const std::function<void()>& changes, bool touchAnimation);

    int subviewCount_ = 0;
    int multiSplitType_ = 0, displaySplitType_ = 0, displayPageIndex_ = 0;
    std::vector<std::shared_ptr<kit::View>> subviewsArray_;
    int switchSingleViewNum_ = 0;
    bool isSwitchSingleViewAnimated_ = false;
    std::shared_ptr<kit::Timer> dwellTimer_;
};
