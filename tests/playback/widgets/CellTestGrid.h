// A grid for cells under test: it holds them in its view and notes what they report.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "playback/widgets/ChannelStateView.h"

namespace widgettest {

// Takes the place of the real grid for channel cells: a test adds a cell, acts on it, and reads
// what came back from the log, in the order it was reported. The audio call also leaves its last
// arguments in fields. What the cells ask for, the split type and the channel titles, is answered
// from public members that a test may set beforehand.
class TestGrid : public ChannelCellGrid {
public:
    std::shared_ptr<kit::View> view = kit::make<kit::View>(kit::Rect{0, 0, 352, 240});
    int switchType = 3;
    std::map<int, std::string> titles;
    std::vector<std::string> log;
    bool audioCmd = false;
    ChannelAudioSelectView* selectedSpeaker = nullptr;

    kit::View* gridView() override { return view.get(); }
    int channelSwitchType() const override { return switchType; }
    // A channel without an entry gives no title at all, which differs from an empty one.
    std::optional<std::string> chStringFromChNum(int ch) override {
        auto it = titles.find(ch);
        return it == titles.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void tapChannelStateView(ChannelStateView&) override { log.push_back("tap"); }
    void doubleTapChannelStateView(ChannelStateView&) override { log.push_back("double tap"); }
    void channelStateViewDidClickChannelAddView(ChannelStateView&, kit::View&) override { log.push_back("add"); }
    void channelStateViewDidClickChannelDeleteView(ChannelStateView&, kit::View&) override { log.push_back("delete"); }
    void setAudioSelection(bool cmd, ChannelAudioSelectView* button) override {
        audioCmd = cmd;
        selectedSpeaker = button;
        log.push_back("audio");
    }

    // A cell over the whole grid view, held by it.
    std::shared_ptr<ChannelStateView> addCell(bool valid = true) {
        // The cell gets this grid's plain address here and again below, so the grid has to outlive
        // any use of the cell.
        auto cell = ChannelStateView::create(view->bounds(), this, valid);
        cell->channelDynamicalView = this;
        view->addSubview(cell);
        return cell;
    }
};

}  // namespace widgettest
