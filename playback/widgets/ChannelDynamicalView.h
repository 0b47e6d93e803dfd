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

    // ChannelCellGrid
    kit::View* gridView() override { return this; }
    std::optional<std::string> chStringFromChNum(int ch) override;
    void setAudioSelection(bool audioCmd, ChannelAudioSelectView* button) override;

private:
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
};
