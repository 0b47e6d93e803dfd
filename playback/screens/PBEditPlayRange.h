// The range screen's playable range as the session reports it: the info time gives the start,
// the recording's length gives an end once, and each valid-time interval widens the range to
// the first interval's start and the last one's end. The cut handles follow the range.
//
// Threads: the session reports on the main thread; start and end are read under the object's
// lock, since the thumbnail queue and the control thread read them too.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "decode/SystemTimeRec.h"
#include "playback/screens/PBEditPlayThumbnails.h"

class PBEditPlayRange {
public:
    // `setBKPlaybackInfoTime:`: a "year/month/day hour:minute:second" UTC text resets the range
    // and starts it there; answers the start, none for a short text or a time before 1970.
    std::optional<double> setInfoTime(std::string_view text);
    // `setEndTimeInterval:`: the recording's length in the hour, minute and second fields. Taken
    // once, only while the start is known and the end is not; a negative field is no length.
    // With recorded intervals the range is theirs. Answers whether the end changed.
    bool setLength(const SYSTEMTIMERec* length);
    // `updatePBValidTimes:`: [start, end] of one recorded interval; any other size is ignored.
    // Answers whether the interval was taken.
    bool addValidTimes(const std::vector<double>& startAndEnd);
    // The handles take the range when it differs (`updateTimeRangeThread`); answers whether
    // they moved.
    bool updateHandles();

    // Negative starts are ignored.
    void setStart(double t);
    double start() const;
    double end() const;
    double head() const { return head_; }
    double tail() const { return tail_; }
    void setHead(double t) { head_ = t; }
    void setTail(double t) { tail_ = t; }
    // All four back to unknown (-1).
    void reset();
    // The recorded intervals, in arrival order.
    const std::vector<PBRecordedInterval>& intervals() const { return intervals_; }
    void clearIntervals() { intervals_.clear(); }
    // The intervals not drawn yet, marked drawn.
    std::vector<PBRecordedInterval> takeUndrawn();

private:
    void widenToIntervalsLocked();

    mutable std::mutex mutex_;
    double start_ = -1, end_ = -1;
    double head_ = -1, tail_ = -1;
    std::vector<PBRecordedInterval> intervals_;
};
