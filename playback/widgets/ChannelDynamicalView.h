// The timeline screen's channel grid: a paging scroll view owning a fixed set of cells, laid out
// as one of nine switch types with 4:3 or stretched cells; in 16-cut mode it holds more cells
// than a page shows and pages through them horizontally.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ScrollView.h"
#include "playback/widgets/FiniteScrollView.h"
#include "playback/widgets/ChannelGridLayout.h"
#include "playback/widgets/ChannelStateView.h"

class ChannelDynamicalView;

// The timeline screen as the grid's delegate and data source (all optional).
class ChannelDynamicalViewDelegate {
public:
    virtual ~ChannelDynamicalViewDelegate() = default;
    // Channels with audio, "1,3" style; none when not answered.
    virtual std::optional<std::string> supportAudioChStrValForChannelDynamicalView(ChannelDynamicalView& grid) {
        return std::nullopt;
    }
    // The displayed channels changed ("3", or "1,2,5").
    virtual void channelDynamicalViewDidSwitchChStrVal(ChannelDynamicalView& grid, const std::string& channels) {}
    // The audio channel chosen: its number, 0 for none, plus 256 when the grid chose it in RTSP playback.
    virtual void channelDynamicalViewDidSwitchAudioChNum(ChannelDynamicalView& grid, int value) {}
    virtual void channelDynamicalViewDidSwitchCutMode(ChannelDynamicalView& grid, int curSwitchType) {}
    virtual void channelDynamicalViewDidClickChannelAddView(ChannelDynamicalView& grid, ChannelStateView& cell,
                                                            kit::View& button) {}
    virtual void channelDynamicalViewDidClickChannelDeleteView(ChannelDynamicalView& grid, ChannelStateView& cell,
                                                               kit::View& button) {}
};

class ChannelDynamicalView : public kit::ScrollView, public ChannelCellGrid {
public:
    static constexpr int kCellTagBase = 100;
    // Every cell is made at this size; the owner's frame then lays them out.
    static constexpr double kCellMakeWidth = 352, kCellMakeHeight = 240;

    // None without a delegate or with a type outside 1..9. The delegate must outlive the grid.
    static std::shared_ptr<ChannelDynamicalView> create(const kit::Rect& frame, ChannelDynamicalViewDelegate* delegate,
                                                        int videoCHCount, int chSwitchType);
    ChannelDynamicalView(const kit::Rect& frame, ChannelDynamicalViewDelegate* delegate, int videoCHCount,
                         int chSwitchType);
    ~ChannelDynamicalView() override;

    int channelSwitchType() const override { return channelSwitchType_; }
    int getCurrentSwitchType() const { return curSwitchType_; }
    int deviceCHCount() const { return deviceCHCount_; }
    int switchPageIndex() const { return switchPageIndex_; }
    int arrangeRatio() const { return arrangeRatio_; }
    int channelSwitchState() const { return channelSwitchState_; }
    ChannelStateView* singleChannelStateView() const { return singleChannelStateView_; }
    bool audioCmd() const { return audioCmd_; }
    ChannelAudioSelectView* selectedChannelAudioSelectView() const { return selectedAudioSelectView_; }
    bool cutScrolling() const { return cutScrolling_; }
    const std::optional<std::string>& supportAudioChStrVal() const { return supportAudioChStrVal_; }
    std::vector<std::string> chTitles;

    int cellCount() const { return int(cells_.size()); }
    ChannelStateView* cellAt(int position) const;
    // The cells of one page (16-cut: the current type's cells), in row-major order.
    std::vector<kit::Rect> chSwitchFrameRects() const;
    void layoutChannelStateViews();
    void layoutSubviews() override;
    void switchToArrangeRatio(int ratio);
    void setSwitchType(int type, bool initialFlag, int page);
    void handleRotate(bool after);

    // ---- channels ----
    static constexpr double kSwitchDuration = 0.25;
    // The grid's cells: one per channel in 16-cut mode, the type's cells otherwise.
    std::vector<ChannelStateView*> gridCells() const;
    void addCHNum(int ch, ChannelStateView* cell, bool animated);
    // Nothing at all when there are fewer free cells than numbers; a number <= 0 leaves its cell free.
    void addCHNums(const std::vector<int>& channels, bool animated);
    void removeCHInChannelStateView(ChannelStateView* cell, bool animated);
    void removeCHInChannelStateViews(const std::vector<ChannelStateView*>& cells, bool animated);
    void removeAllCHNumsAnimated(bool animated);
    std::vector<int> removeDeleteSelectedCHs();
    std::vector<ChannelStateView*> availableChannelStateViews() const;
    ChannelStateView* channelStateViewFromChNum(int ch) const;
    int indexOfChannelStateView(const ChannelStateView* cell) const;
    int attachedChannelStateViewCnt() const { return int(attachedChannelStateViews_.size()); }
    bool isAttached(const ChannelStateView* cell) const;
    static bool channelInStr(const std::optional<std::string>& text, int ch);

    void setContents(kit::Image picture, int ch);
    void clearAllContents();
    // Attached channels in ascending order ("1,3,4"); in 16-cut mode only shown cells. None when empty.
    std::optional<std::string> attachCHStrVal() const;
    // Channels of the current page in position order, without `excluded`; none when empty.
    std::optional<std::string> displayCHStrVal(const ChannelStateView* excluded) const;

    // ---- single view and modes ----
    void switchChannelStateView(ChannelStateView* cell, bool animated = true);
    void switchFullCutFromChannelStateView(ChannelStateView* cell, bool animated = true);
    void switchFullCut();
    void forceLayoutChannelStateViews();
    FiniteScrollView* finiteScrollView() const { return swiper_.get(); }
    const std::vector<std::shared_ptr<kit::View>>& finiteScrollViews() const { return pages_; }
    void enableAttachedChannelStateViewsMode(int mode);
    void disableAttachedChannelStateViewsMode(int mode);
    void enableDeleteMode() { enableAttachedChannelStateViewsMode(2); }
    void disableDeleteMode() { disableAttachedChannelStateViewsMode(2); }
    void enableAudioMode() { enableAttachedChannelStateViewsMode(3); }
    void disableAudioMode() { disableAttachedChannelStateViewsMode(3); }
    void showAllAudioViews(bool show);

    // ---- audio ----
    void setSelectedChannelAudioSelectView(ChannelAudioSelectView* button);
    void turnAudio(bool on);
    void setAudioCmd(bool on) { audioCmd_ = on; }

    // ChannelCellGrid
    kit::View* gridView() override { return this; }
    std::optional<std::string> chStringFromChNum(int ch) override;
    void setAudioSelection(bool audioCmd, ChannelAudioSelectView* button) override;
    void tapChannelStateView(ChannelStateView& cell) override;
    void doubleTapChannelStateView(ChannelStateView& cell) override;
    void channelStateViewDidClickChannelAddView(ChannelStateView& cell, kit::View& button) override;
    void channelStateViewDidClickChannelDeleteView(ChannelStateView& cell, kit::View& button) override;

private:
    class Swiper;
    void enterSingle(ChannelStateView* cell);
    kit::ContentMode cellGravity() const;
    void audioFollow(ChannelStateView* cell);
    void reportDisplayedChannels();
    void startFiniteScrollView();
    void stopFiniteScrollView();
    void didEndSwipe();
    std::vector<ChannelStateView*> attachedSortedByTag() const;

    class PageScroll;
    void initChannelStateViews();
    GridShape pageShape() const;
    bool cut16() const;
    void placeCell(ChannelStateView& cell, const kit::Rect& rect);
    void didEndPaging();

    ChannelDynamicalViewDelegate* delegate_;
    int channelSwitchType_, curSwitchType_, deviceCHCount_;
    int switchPageIndex_ = 0, arrangeRatio_ = 0, channelSwitchState_ = 0;
    ChannelStateView* singleChannelStateView_ = nullptr;
    std::map<std::string, ChannelStateView*> attachedChannelStateViews_;
    std::optional<std::string> supportAudioChStrVal_;
    bool switchAnimated_ = false, cutScrolling_ = false, audioCmd_ = true;
    ChannelAudioSelectView* selectedAudioSelectView_ = nullptr;
    std::vector<std::shared_ptr<ChannelStateView>> cells_;
    std::shared_ptr<PageScroll> pageScroll_;
    std::unique_ptr<Swiper> swiperPartner_;
    std::shared_ptr<FiniteScrollView> swiper_;
    std::vector<std::shared_ptr<kit::View>> pages_;
};
