// A stand-in for the event list screen as the playback host reaches it (the screen itself
// belongs to another subsystem): it records what the host asks of it; asking for its view
// builds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/View.h"
#include "app/PlaybackEventList.h"

namespace hometest {

class TestEventList : public PlaybackEventList {
public:
    bool calendarMode = false, skipDisappear = false, active = false, playback = false;
    int state = 0, action = 0;
    std::weak_ptr<screens::PBCalendarViewController> calendar;  // the calendar it was given
    std::vector<std::string> calls;

    bool isInitView() const override { return view_ != nullptr; }
    void setIsCalendarMode(bool on) override { calendarMode = on; }
    void setCalendarViewController(std::weak_ptr<screens::PBCalendarViewController> c) override {
        calendar = std::move(c);
    }
    std::shared_ptr<kit::View> view() override {
        if (!view_) view_ = kit::make<kit::View>();
        return view_;
    }
    void updateNavRightButtons(int kind) override { calls.push_back("navButtons " + std::to_string(kind)); }
    void setSkipDisappear(bool on) override { skipDisappear = on; }
    void viewWillAppearManual() override { calls.push_back("willAppear"); }
    void viewDidAppearManual() override { calls.push_back("didAppear"); }
    void viewWillDisappearManual() override { calls.push_back("willDisappear"); }
    int viewState() const override { return state; }
    int viewDidAction() const override { return action; }
    bool isActive() const override { return active; }
    bool isPlayback() const override { return playback; }

private:
    std::shared_ptr<kit::View> view_;
};

}  // namespace hometest
