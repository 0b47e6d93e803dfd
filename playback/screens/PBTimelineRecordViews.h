// The record search's answers as the timeline shows them: the centre, left and right day views
// get their months' days or their days' minute masks, and the controller keeps the answers
// (`days`, `mins`, `minsEvent`, ... and their left and right twins). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/screens/PBRecordSearch.h"

class TimeLinePlusView;

class PBTimelineRecordViews {
public:
    // The three content views of the timeline (not owned; null when absent).
    TimeLinePlusView* leftTimeLinePlusView = nullptr;
    TimeLinePlusView* currTimeLinePlusView = nullptr;
    TimeLinePlusView* rightTimeLinePlusView = nullptr;

    // The month dictionaries go to their views, which redraw and count as used.
    void getEventRecordDaysFinished(const PBDaysResult& result);
    // The minute masks and event strings go to their views, which count as used.
    void getEventRecordMinsFinished(const PBMinsResult& result);
    void getEventRecordDaysEarlySkip() { days = {}; }
    void getEventRecordMinsEarlySkip() { mins.clear(); }
    // The kept masks again, after the views changed scale (their bars are in points).
    void showKeptMinutes();
    // Forgets every answer (with the cache, for the calendar).
    void removeAllRecords();

    PBMonthRecords days, daysLeft, daysRight;
    std::vector<uint32_t> mins, minsLeft, minsRight;
    std::optional<std::string> minsEvent, minsEventLeft, minsEventRight;
};
