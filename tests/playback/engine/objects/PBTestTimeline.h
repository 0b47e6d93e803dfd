// A timeline controller for tests and benchmarks: a play view that names it is a timeline play
// view (its type-1 downloads go to temporary files the engine removes); it answers the two
// resolution questions with what the test sets.
#pragma once

#include <memory>

#include "playback/engine/objects/PBScreens.h"

class PBTestTimeline : public PBTimeLineController {
public:
    int record = 6, multiDL = 6;
    std::shared_ptr<kit::View> view() override { return nullptr; }
    void didClickedButtonOKForPBCalendarController(void*) override {}
    void exitPBTimeLineController() override {}
    int pbRecordResolutionVal() const override { return record; }
    int getPBMultiCHDLResolution() const override { return multiDL; }
};
