/*
 * Builds the playable range from what the session reports and hands it to the cut handles. An info
 * time clears the range and sets its start, a length then sets the end once, and recorded
 * intervals override both. The value -1 means unknown throughout, and the order matters, since a
 * length is refused while the start is unknown.
 */
#include "playback/screens/PBEditPlayRange.h"

#include "playback/screens/PlayRange.h"

std::optional<double> PBEditPlayRange::setInfoTime(std::string_view text) {
    const PlayRange r = playRangeFromStartText(text, 0);
    // The reset comes before the validity test, so an unreadable text leaves the range unknown
    // instead of keeping the old one.
    reset();
    if (!r.valid()) return std::nullopt;
    setStart(r.start);
    return r.start;
}

bool PBEditPlayRange::setLength(const SYSTEMTIMERec* length) {
    if (!length || length->wHour < 0 || length->wMinute < 0 || length->wSecond < 0) return false;
    std::lock_guard lock(mutex_);
    if (start_ == -1 || end_ != -1) return false;
    // Start 1000 with a length of 0:01:30 gives end 1090; recorded intervals, if there are some,
    // then replace both ends.
    end_ = start_ + double(length->wHour) * 3600 + double(length->wMinute) * 60 + double(length->wSecond);
    widenToIntervalsLocked();
    return true;
}

bool PBEditPlayRange::addValidTimes(const std::vector<double>& startAndEnd) {
    if (startAndEnd.size() != 2) return false;
    intervals_.push_back({startAndEnd[0], startAndEnd[1], false});
    std::lock_guard lock(mutex_);
    widenToIntervalsLocked();
    return true;
}

void PBEditPlayRange::widenToIntervalsLocked() {
    if (intervals_.empty()) return;
    // First and last go by arrival, without sorting.
    start_ = intervals_.front().start;
    end_ = intervals_.back().end;
}

bool PBEditPlayRange::updateHandles() {
    const double s = start(), e = end();
    if (s == head_ && e == tail_) return false;
    head_ = s;
    tail_ = e;
    return true;
}

void PBEditPlayRange::setStart(double t) {
    // Written as a negation so that NaN is refused along with negative times.
    if (!(t >= 0)) return;
    std::lock_guard lock(mutex_);
    start_ = t;
}

double PBEditPlayRange::start() const {
    std::lock_guard lock(mutex_);
    return start_;
}

double PBEditPlayRange::end() const {
    std::lock_guard lock(mutex_);
    return end_;
}

// The recorded intervals stay; clearIntervals drops those.
void PBEditPlayRange::reset() {
    std::lock_guard lock(mutex_);
    start_ = end_ = head_ = tail_ = -1;
}

std::vector<PBRecordedInterval> PBEditPlayRange::takeUndrawn() {
    std::vector<PBRecordedInterval> out;
    for (auto& i : intervals_)
        if (!i.used) {
            // Marked before the copy, so the returned interval carries the mark too.
            i.used = true;
            out.push_back(i);
        }
    return out;
}
