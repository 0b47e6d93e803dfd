// Channel pages: `ChannelSwitchView` is one page of channel tiles of a page type (1x1 up to 8x8),
// turned page by page; `ChannelInfiniteScrollView` swipes through three such pages on the
// endless scroller in paging mode and reports the channels shown. A tap shows one channel alone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Gesture.h"
#include "playback/widgets/ChannelView.h"
#include "playback/widgets/InfiniteScrollView.h"

class ChannelSwitchView;
class ChannelInfiniteScrollView;

// The smallest page type holding `count` channels: 1 -> 1, up to 4 -> 3, 6 -> 4, 9 -> 5, 12 -> 6,
// 16 -> 7, 36 -> 8, 64 -> 9, more -> 0; none or fewer than 1 gives 3 (type 2 is never chosen).
int evaluateChSwitchTypeWithChCnt(int count);

// First channel (1-based) of page `index` of `perPage` channels out of `channels`, folding the
// index: past the end it wraps to the first page, before the first it goes to the last, and a
// partial last page is moved back to end at the last channel. A device with fewer channels than a
// page holds gets the one page from channel 1.
struct PageStart {
    int start = 1;
    int index = 0;
};
PageStart channelPageStart(int index, int perPage, int channels);

class ChannelSwitchViewDelegate {
public:
    virtual ~ChannelSwitchViewDelegate() = default;
    virtual void didSwitchChannelForChannelSwitchView(ChannelSwitchView& page) {}
};

// One page. Tiles tagged 1..m, one per cell of the type the channel count needs.
class ChannelSwitchView : public kit::View, public ChannelViewDelegate {
public:
    static constexpr double kAnimationDuration = 0.3f;

    // None for a count below 1. The delegate (not owned) must outlive the page.
    static std::shared_ptr<ChannelSwitchView> create(const kit::Rect& frame, int channelCount,
                                                     ChannelSwitchViewDelegate* delegate);
    ChannelSwitchView(const kit::Rect& frame, int channelCount, ChannelSwitchViewDelegate* delegate);
    ~ChannelSwitchView() override;

    int channelMaxCnt() const { return channelMaxCnt_; }
    int channelSwitchType() const { return channelSwitchType_; }
    int channelSwitchIndex() const { return channelSwitchIndex_; }
    int channelsPerPage() const;
    ChannelInfiniteScrollView* channelInfiniteScrollView = nullptr;  // not owned
    bool ischangeSingleCHAnimation() const { return changeSingleAnimation_; }

    std::vector<kit::Rect> chSwitchFrameRects() const;
    ChannelView* tile(int tag) const;
    int currSwitchStartIndex();
    int nextSwitchStartIndex();
    int prevSwitchStartIndex();
    void updateCHSwitchFrameRectsWithStartIndex(int start);
    void chSwitchTypeProc(bool next, bool animated);
    void changeCHSwitchType(int type, bool animated);
    void changeCHSwitchIndex(int index, bool animated);
    void changeCHSwitchType(int type, int index, bool animated);
    void changeSingleChannel(int channel);
    std::optional<std::string> channelStrValue();
    void switchToChannelStrValue(const std::string& channels, bool animated);
    std::vector<ChannelView*> visibleViews();
    void startZommViews();
    void stopZommViews();
    void switchContentsGravity(kit::ContentMode gravity);

    void channelViewDidEndZooming(ChannelView& tile, kit::View* view, double scale) override;
    void layoutSubviews() override;

private:
    void initCHSwitchViews();
    // Lays the page at `start` out, inside the page animation when asked; the delegate hears after.
    void relayout(int start, bool animated);
    void tellDelegate();

    int channelMaxCnt_, channelSwitchType_, channelSwitchIndex_ = 0;
    ChannelSwitchViewDelegate* delegate_;
    bool changeSingleAnimation_ = false;
    std::vector<std::shared_ptr<ChannelView>> tiles_;
};

class ChannelInfiniteScrollDataSource {
public:
    virtual ~ChannelInfiniteScrollDataSource() = default;
    // Required: without an answer there is no view.
    virtual std::optional<int> channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) = 0;
    virtual std::optional<int> channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) {
        return std::nullopt;
    }
    virtual std::optional<double> pageDistanceForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) {
        return std::nullopt;
    }
    virtual std::optional<std::vector<std::string>> chTitlesForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) {
        return std::nullopt;
    }
    virtual std::optional<int> singleChNumForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) {
        return std::nullopt;
    }
    virtual std::optional<int> deviceModelForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) {
        return std::nullopt;
    }
};

class ChannelInfiniteScrollDelegate {
public:
    virtual ~ChannelInfiniteScrollDelegate() = default;
    virtual void channelInfiniteScrollViewDidScrollChannelStrValue(ChannelInfiniteScrollView& view,
                                                                   const std::optional<std::string>& channels) {}
    virtual void channelInfiniteScrollViewDidSwitchChannelStrValue(ChannelInfiniteScrollView& view,
                                                                   const std::optional<std::string>& channels) {}
    virtual void tapForInfiniteScrollView(ChannelInfiniteScrollView& view) {}
};

class ChannelInfiniteScrollView : public kit::View, public ChannelSwitchViewDelegate {
public:
    // None without a delegate or data source, or when the data source gives no channel count.
    // Both (not owned) must outlive the view.
    static std::shared_ptr<ChannelInfiniteScrollView> create(const kit::Rect& frame,
                                                             ChannelInfiniteScrollDelegate* delegate,
                                                             ChannelInfiniteScrollDataSource* dataSource);
    ChannelInfiniteScrollView(const kit::Rect& frame, ChannelInfiniteScrollDelegate* delegate,
                              ChannelInfiniteScrollDataSource* dataSource, int count);
    ~ChannelInfiniteScrollView() override;

    int channelTotalCnt() const { return channelTotalCnt_; }
    int channelMaxSwitchType() const { return channelMaxSwitchType_; }
    double halfContentDistance() const { return halfContentDistance_; }
    std::vector<std::string> chTitles;
    int singleChNum = 1;
    int isDVRModel = 0;
    InfiniteScrollView& channelInfiniteScrollView() const { return *scroller_; }
    kit::TapGestureRecognizer& chTapGestureRecognizer() const { return *tap_; }
    // 0 left, 1 centre, 2 right.
    ChannelSwitchView* page(int position) const;

    void setCenterContents(kit::Image picture, int channel, bool setNilImage);
    void clearAllContents();
    void switchContentsGravity(kit::ContentMode gravity);
    void handleRotate(bool after);
    void switchToChannelStrValue(const std::string& channels, bool animated);
    void channelScrollEnabled(bool on);
    void channelSwitchEnabled(bool on);
    std::optional<std::string> chStringFromChIndex(int index) const;
    std::string singleChString() const;

    void didSwitchChannelForChannelSwitchView(ChannelSwitchView& page) override;
    void layoutSubviews() override;

private:
    class Partner;
    void chInfiniteScrollViewTap(kit::GestureRecognizer& recognizer);
    void contentViewsSwapped();

    ChannelInfiniteScrollDelegate* delegate_;
    ChannelInfiniteScrollDataSource* dataSource_;
    int channelTotalCnt_, channelMaxSwitchType_ = 0;
    double halfContentDistance_ = 0;
    std::unique_ptr<Partner> partner_;
    std::shared_ptr<InfiniteScrollView> scroller_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_;
};
