// The live screen's panel bookkeeping driven by sequences of toggles: which panels are open,
// how far the video is moved up, which buttons show selected, what the view is told to create
// and destroy, and that a toggle while an animation runs is ignored.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "live/controls/PanelState.h"

using namespace livecontrols;

namespace livecontrols {
// gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace of
// PanelOp. The names are indexed by op.kind and must keep the order of that enum. The mode is
// printed for SwitchMode alone: "SwitchMode(900,0)" but "Load(900)".
void PrintTo(const PanelOp& op, std::ostream* os) {
    static const char* kNames[] = {"Load", "Destroy", "Park", "SwitchMode"};
    *os << kNames[op.kind] << "(" << op.tag << (op.kind == PanelOp::SwitchMode ? "," + std::to_string(op.mode) : "") << ")";
}
}  // namespace livecontrols

namespace {

// One call on PanelState. Fields left out of the braces stay 0, so {Step::Third, 2700} asks for
// mode 0, and {Step::Second, 0} closes whatever second panel is open.
struct Step {
    enum Kind { Second, SecondNow, Third, ThirdRefused, RemoveSecond, RemoveThird, End, Landscape } kind;
    int id = 0;
    int mode = 0;
};

// A row of the sequence table: the steps, then the state expected after the last one. A panel id
// of 0 means that none is open.
struct Case {
    const char* name;
    std::vector<Step> steps;
    int second, third, offset;
    std::set<int> bar, ptz;
    bool animating;
    // Rows that leave this out still check it: they demand that no toggle was refused.
    int ignored = 0;  // toggles refused because an animation ran
};

// Replays the steps on the caller's state. A toggle returns false when it is refused, so each
// refusal adds 1 to ignored, which the caller must have set to zero.
void run(PanelState& state, const std::vector<Step>& steps, int& ignored) {
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Second: ignored += !state.toggleSecondPanel(s.id, true); break;
        case Step::SecondNow: ignored += !state.toggleSecondPanel(s.id, false); break;
        case Step::Third: ignored += !state.toggleThirdPanel(s.id, s.mode); break;
        // The false says that the view turned the mode down. That is not a refused toggle: the
        // call still returns true, and the rows using this step expect an ignored count of 0.
        case Step::ThirdRefused: ignored += !state.toggleThirdPanel(s.id, s.mode, false); break;
        case Step::RemoveSecond: state.removeSecondPanel(true); break;
        case Step::RemoveThird: state.removeThirdPanel(); break;
        case Step::End: state.animationDidStop(); break;
        case Step::Landscape: state.setPortrait(false); break;
        }
    }
}

// Ends the running animation. Without it between two toggles, the second would be refused and the
// row would test something else.
const Step E{Step::End};

TEST(PanelState, SequencesGiveOpenPanelsOffsetsAndSelectedButtons) {
    // Offsets add up: the PTZ bar (4) lifts the video by 30 and the door panel (2700) by another
    // 80, giving 110. Closing the door returns to 30, while closing the bar takes the door with it
    // and returns to 0. In the row that omits E between toggles, 17 and 900 are both refused,
    // hence ignored 2 and an animation still running.
    const Case cases[] = {
        {"ptz bar opens, video up 30", {{Step::Second, 4}, E}, 4, 0, 30, {11}, {}, false},
        {"ptz bar toggled shut", {{Step::Second, 4}, E, {Step::Second, 4}, E}, 0, 0, 0, {}, {}, false},
        {"split over the ptz bar keeps the video up",
         {{Step::Second, 4}, E, {Step::Third, 900, 0}, E, {Step::Second, 17}, E},
         17, 0, 30, {5}, {}, false},
        {"led mode 0 then 1 switches in place",
         {{Step::Second, 4}, E, {Step::Third, 900, 0}, E, {Step::Third, 900, 1}, E},
         4, 900, 30, {11}, {316}, false},
        {"led same mode again closes it",
         {{Step::Second, 4}, E, {Step::Third, 900, 2}, E, {Step::Third, 900, 2}, E},
         4, 0, 30, {11}, {}, false},
        {"door panel adds 80", {{Step::Second, 4}, E, {Step::Third, 2700}, E}, 4, 2700, 110, {11}, {1028}, false},
        {"door closed gives the 80 back",
         {{Step::Second, 4}, E, {Step::Third, 2700}, E, {Step::Third, 2700}, E},
         4, 0, 30, {11}, {}, false},
        {"closing the ptz bar over the door brings the video home",
         {{Step::Second, 4}, E, {Step::Third, 2700}, E, {Step::Second, 0}, E},
         0, 0, 0, {}, {}, false},
        {"preset replaces the relay panel",
         {{Step::Second, 4}, E, {Step::Third, 2600}, E, {Step::Third, 3000}, E},
         4, 3000, 30, {11}, {1000}, false},
        {"image menu refusing a mode stays shut", {{Step::Second, 4}, E, {Step::ThirdRefused, 2100, 3}, E},
         4, 0, 30, {11}, {}, false},
        {"image menu refusing a switch keeps its mode",
         {{Step::Second, 4}, E, {Step::Third, 2100, 1}, E, {Step::ThirdRefused, 2100, 4}, E},
         4, 2100, 30, {11}, {1023}, false},
        {"toggle during an animation ignored", {{Step::Second, 4}, {Step::Second, 17}, {Step::Third, 900}},
         4, 0, 30, {11}, {}, true, 2},
        {"unknown id only recorded", {{Step::Second, 42}, E}, 42, 0, 30, {}, {}, false},
        {"landscape never moves the video", {{Step::Landscape}, {Step::Second, 4}, E, {Step::Third, 2700}, E},
         4, 2700, 0, {11}, {1028}, false},
        {"remove while the door is open", {{Step::Second, 4}, E, {Step::Third, 2700}, E, {Step::RemoveSecond}},
         0, 0, 0, {}, {}, false},
        {"remove third alone", {{Step::Second, 4}, E, {Step::Third, 2700}, E, {Step::RemoveThird}},
         4, 0, 30, {11}, {}, false},
        {"unanimated close leaves no animation", {{Step::Second, 1800}, E, {Step::SecondNow, 0}},
         0, 0, 0, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new state, so neither open panels nor a running animation carry
        // over into the next.
        PanelState state;
        int ignored = 0;
        run(state, c.steps, ignored);
        EXPECT_EQ(state.getSecondPanel(), c.second);
        EXPECT_EQ(state.getThirdPanel(), c.third);
        EXPECT_EQ(state.videoOffset(), c.offset);
        EXPECT_EQ(state.selectedBarButtons(), c.bar);
        EXPECT_EQ(state.selectedPtzButtons(), c.ptz);
        EXPECT_EQ(state.bAnimation(), c.animating);
        EXPECT_EQ(ignored, c.ignored);
    }
}

// Checks the work list handed to the view. takeOps empties the list as it returns it, so each
// expectation covers just what was queued since the previous call, in order.
TEST(PanelState, PanelsAreCreatedAndDestroyedInStep) {
    PanelState state;
    state.toggleSecondPanel(4, true);
    state.animationDidStop();
    state.toggleThirdPanel(900, 0);
    state.animationDidStop();
    // Opening the PTZ bar queued nothing, although the list was not read after that step: no Load
    // for 4 appears here. The bar is also parked rather than destroyed further down.
    EXPECT_EQ(state.takeOps(), (std::vector<PanelOp>{{PanelOp::Load, 900}, {PanelOp::SwitchMode, 900, 0}}));

    // The split panel replaces the PTZ bar: the LED panel goes at once, the bar is parked when
    // the fade ends, the split panel is created up front.
    state.toggleSecondPanel(17, true);
    EXPECT_EQ(state.takeOps(), (std::vector<PanelOp>{{PanelOp::Destroy, 900}, {PanelOp::Load, 17}}));
    state.animationDidStop();
    EXPECT_EQ(state.takeOps(), (std::vector<PanelOp>{{PanelOp::Park, 4}}));

    // Without animation the caller gets the closed panel and removes it itself.
    int closed = -1;
    // The start value -1 differs from both 0 and 17, so an output left unwritten would show up in
    // the next check.
    EXPECT_TRUE(state.toggleSecondPanel(0, false, &closed));
    EXPECT_EQ(closed, 17);
    EXPECT_TRUE(state.takeOps().empty());
    EXPECT_FALSE(state.bAnimation());
}

// In landscape the replaced panel does not wait for the end of the fade: Load 1900 and Destroy
// 1800 are both queued by the toggle, in that order, and animationDidStop adds nothing.
TEST(PanelState, LandscapeDropsTheOldSidePanelAtOnce) {
    PanelState state;
    state.setPortrait(false);
    state.toggleSecondPanel(1800, true);
    state.animationDidStop();
    // Throws away what opening 1800 queued, so the next read holds the replacement alone.
    state.takeOps();
    state.toggleSecondPanel(1900, true);
    EXPECT_EQ(state.takeOps(), (std::vector<PanelOp>{{PanelOp::Load, 1900}, {PanelOp::Destroy, 1800}}));
    state.animationDidStop();
    EXPECT_TRUE(state.takeOps().empty());
}

// The same steps that give an offset of 30 in the sequence table must give 0 once moving the video
// is disallowed.
TEST(PanelState, SmallPhoneWithSixTilesKeepsTheVideoInPlace) {
    PanelState state;
    state.setVideoMoveAllowed(false);
    state.toggleSecondPanel(4, true);
    state.animationDidStop();
    EXPECT_EQ(state.videoOffset(), 0);
    EXPECT_FALSE(state.getViewOffset());
}

// The three arrays are matched by index: panel 4 selects button 11 on a phone and 116 on a tablet.
TEST(PanelState, TabletSelectsItsOwnBarButtons) {
    const int ids[] = {4, 8, 17, 1800, 1900};
    const int phone[] = {11, 13, 5, 7, 9};
    const int tablet[] = {116, 117, 113, 114, 115};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(secondPanelButton(ids[i], false), phone[i]);
        EXPECT_EQ(secondPanelButton(ids[i], true), tablet[i]);
    }
    // 2700 is a third-level panel, so the lookup for second panels answers 0, meaning no button.
    EXPECT_EQ(secondPanelButton(2700, false), 0);
}

// For 900 and 2100 the button depends on the mode, and one past the last known mode gives 0 (900
// with 8, 2100 with 6). Several modes may share a button, as 3, 6 and 7 of panel 900 do with 1017.
// Panel 17 belongs to the second level and gives 0.
TEST(PanelState, PtzBarButtonFollowsThePanelsMode) {
    struct Row {
        int panel, mode, button;
    } rows[] = {{900, 0, 1003},  {900, 1, 316},   {900, 2, 302},   {900, 3, 1017},  {900, 4, 1000},
                {900, 5, 313},   {900, 6, 1017},  {900, 7, 1017},  {900, 8, 0},     {2100, 0, 1020},
                {2100, 1, 1023}, {2100, 2, 1022}, {2100, 3, 1024}, {2100, 4, 1019}, {2100, 5, 1021},
                {2100, 6, 0},    {2600, 0, 1027}, {2700, 3, 1028}, {3000, 0, 1000}, {17, 0, 0}};
    for (const Row& r : rows) EXPECT_EQ(thirdPanelButton(r.panel, r.mode), r.button) << r.panel << "/" << r.mode;
}

}  // namespace
