/*
 * Runs the timeline's record searches on a queue thread, answering from the cache where it can and
 * from the device otherwise. A start function counts a job and queues it; the job collects days or
 * minutes and reports to the host on the main thread, waiting for each call to finish. The job
 * count and the skip flag, both under lock_, tell a running job to leave early when a newer one
 * waits. Each job must pass through exitEventRecordProc once on every way out, because the count
 * falling to 0 is what enables channel switching again.
 */
#include "playback/screens/PBRecordSearch.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/QueueThread.h"

PBDeviceInfoRecords::PBDeviceInfoRecords(DeviceInfo& device) : device_(pbSharedDeviceInfo(device)) {}

bool PBDeviceInfoRecords::daysEventRecordWithObj(EventRecordQuery* query) {
    return device_->daysEventRecordWithObj(query);
}

bool PBDeviceInfoRecords::minsEventRecordWithObj(EventRecordQuery* query, std::optional<std::string>* extra) {
    return device_->minsEventRecordWithObj(query, extra);
}

std::vector<int> PBMonthRecords::dayNumbers() const {
    std::vector<int> out;
    // Numbers repeat when dayTotal holds a day once for each of several channels.
    for (std::time_t d : dayTotal) out.push_back(pbCivil(d).day);
    return out;
}

std::map<std::string, std::vector<uint32_t>> PBMonthRecords::dayMasks() const {
    std::map<std::string, std::vector<uint32_t>> out;
    for (const auto& [day, masks] : dayMins) out[PBRecordCache::dayKey(day)] = masks;
    return out;
}

std::shared_ptr<PBRecordSearch> PBRecordSearch::create(std::mutex& controllerLock, QueueThread* thread,
                                                       std::shared_ptr<PBRecordDevice> device,
                                                       PBRecordSearchHost* host) {
    // Jobs take shared_from_this, which needs an object already owned by a shared_ptr.
    return std::shared_ptr<PBRecordSearch>(new PBRecordSearch(controllerLock, thread, std::move(device), host));
}

// The caller blocks until fn has run, so lambdas may capture locals by reference. Never call it
// with lock_ held: functions run this way, such as resetEventRecordProc, take that lock on the
// main thread and both sides would wait forever.
void PBRecordSearch::onMain(std::function<void()> fn) { kit::RunLoop::main().postAndWait(std::move(fn)); }

void PBRecordSearch::countNewJob(bool skip) {
    // Cancelled jobs never run and so never reach exitEventRecordProc; their share of the count is
    // taken off here. With one job running and one waiting, the count is 2, one is cancelled, and
    // the new job brings it back to 2.
    const size_t cancelled = cancelPerformsWithTarget(thread_, this);
    std::lock_guard lock(lock_);
    recordCGIThreadCnt_ = std::max(0, recordCGIThreadCnt_ - int(cancelled)) + 1;
    isEarlySkipEventRecordProc_ = skip;
}

void PBRecordSearch::startEventRecordDaysProc(std::time_t date, const std::string& channels) {
    countNewJob(false);
    if (host_) host_->channelSwitchEnabled(false);
    if (host_) host_->startRecordWaitingView();
    // Read now and passed along, so the job works for the page that was showing when the search
    // was asked for.
    const bool calendar = host_ && host_->calendarActive();
    PBRecordRequest request{date, channels, 0, {}, {}, {}};
    // The captured pointer keeps this object alive until the queued job has finished.
    auto self = shared_from_this();
    performOnQueueThread(this, thread_, [self, request, calendar] { self->getEventRecordDays(request, calendar); },
                         false);
}

void PBRecordSearch::startEventRecordMinsProc(bool fromCalendar, std::time_t date, const std::string& channels) {
    if (!fromCalendar) {
        std::lock_guard lock(lock_);
        // A search from the timeline gives way to one in progress, while a choice on the calendar
        // goes on and supersedes it. The lock's scope ends before countNewJob, which locks the
        // same non-recursive mutex.
        if (!host_ || !host_->bActiveFlag() || recordCGIThreadCnt_ > 0) return;
    }
    countNewJob(false);
    if (host_) host_->channelSwitchEnabled(false);
    // A pad at the minute scale shows the timeline beside the page: its side views too.
    const bool calendar = host_ && host_->calendarActive() && !(host_->minuteScale() && kit::Screen::main().isTablet());
    PBRecordRequest request{date, channels, 1, {}, {}, {}};
    auto self = shared_from_this();
    performOnQueueThread(this, thread_, [self, request, calendar] { self->getEventRecordMins(request, calendar); },
                         false);
}

bool PBRecordSearch::checkEarlySkipEventRecordProc() {
    std::lock_guard lock(lock_);
    // The asking job counts as one itself, so more than 1 means a newer job is waiting. That is
    // why countNewJob may clear the flag without reviving an older job.
    return isEarlySkipEventRecordProc_ || recordCGIThreadCnt_ > 1;
}

void PBRecordSearch::exitEventRecordProc() {
    bool idle;
    {
        std::lock_guard lock(lock_);
        if (recordCGIThreadCnt_ > 0) --recordCGIThreadCnt_;
        // Decided under the lock but acted on after it, since onMain waits for the main thread.
        // Only the last job to end enables the switch; one that was superseded leaves it off.
        idle = recordCGIThreadCnt_ == 0;
    }
    if (idle && host_) onMain([this] { host_->channelSwitchEnabled(true); });
}

void PBRecordSearch::resetEventRecordProc() {
    if (host_) host_->stopRecordWaitingView();
    std::lock_guard lock(lock_);
    // Stays set until the next start clears it, so a running job leaves at its next check.
    isEarlySkipEventRecordProc_ = true;
}

void PBRecordSearch::releaseEventRecordProc() {
    // Cancels the waiting jobs and raises the skip flag, so the running search leaves at its next
    // check instead of working through its remaining months or days.
    countNewJob(true);
    auto self = shared_from_this();
    performOnQueueThread(this, thread_,
                         [self] {
                             // The final teardown belongs to the main thread, whichever job ends
                             // last; the job stays counted until then, so the other release path
                             // cannot free the host while this call is on its way.
                             kit::RunLoop::main().post([self] {
                                 self->exitEventRecordProc();
                                 if (self->host_) self->host_->postRelease();
                             });
                         },
                         false);
}

bool PBRecordSearch::cgiTreadRunning() { return recordCGIThreadCnt() > 0; }

int PBRecordSearch::recordCGIThreadCnt() {
    std::lock_guard lock(lock_);
    return recordCGIThreadCnt_;
}

void PBRecordSearch::updateRecordsToday(std::time_t selectedDate, const std::string& channels) {
    const double now = pbWallSeconds();
    if (!pbSameDay(selectedDate, std::time_t(now))) return;
    // Asks only when the selected moment lies after the last store for today and before now. With
    // a store at 10:00 and the time now 10:05, 10:03 starts a search, while 09:59 and 10:06 do
    // not.
    if (!(double(selectedDate) > cache_.latestTimeInterval() && double(selectedDate) < now)) return;
    if (cgiTreadRunning()) return;
    startEventRecordMinsProc(false, selectedDate, channels);
}

void PBRecordSearch::updateRecordsDate(std::time_t date, std::time_t selectedDate, const std::string& channels) {
    // Dropped first, or the search would be answered with the old minutes. The removal stands even
    // when the search below is turned down because another one runs.
    cache_.removeRecordsDate(date);
    startEventRecordMinsProc(false, selectedDate, channels);
}

std::optional<std::vector<std::time_t>> PBRecordSearch::monthDays(std::time_t date, const std::string& channels) {
    PBRecordRequest request{date, channels, 0, {}, {}, {}};
    // A hit avoids the device query altogether; today's month comes back as a miss once its entry
    // is stale.
    if (auto hit = cache_.getDayRecords(request)) return hit;
    const PBCivil c = pbCivil(date);
    EventRecordQuery query;
    query.event_rec_year = c.year;
    query.event_rec_month = c.month;
    // An empty list is present from the start, so a failed query that leaves it alone is still
    // stored. Being incomplete, that entry reads as a miss and gives way to the next answer.
    query.event_rec_dates.emplace();
    // The failure is not returned: the host's waiting view stops, and later checks in this job see
    // the skip flag.
    if (!device_->daysEventRecordWithObj(&query)) onMain([this] { resetEventRecordProc(); });
    request.days = std::move(query.event_rec_dates);
    cache_.updateRecordsWithDictionary(request);
    // Read back through the cache because the device's answer covers all channels; this applies
    // the filter.
    return cache_.getDayRecords(request);
}

std::vector<uint32_t> PBRecordSearch::dayMinutes(std::time_t date, const std::string& channels, bool alert,
                                                 bool splitButtons, std::optional<std::string>* event) {
    PBRecordRequest request{date, channels, 1, {}, {}, {}};
    if (auto hit = cache_.getMinuteRecords(request)) {
        *event = cache_.getEventRecordsWithDictionary(request);
        return *hit;
    }
    const PBCivil c = pbCivil(date);
    EventRecordQuery query;
    query.event_rec_year = c.year;
    query.event_rec_month = c.month;
    query.event_rec_day = c.day;
    query.event_rec_alertflag = alert ? 1 : 0;
    query.event_rec_mins.emplace();
    std::optional<std::string> extra;
    if (!device_->minsEventRecordWithObj(&query, &extra)) onMain([this] { resetEventRecordProc(); });
    // Runs after every device query, failed or not, but not on a cache hit, which has returned
    // above.
    if (splitButtons && host_) onMain([this] { host_->refreshSplitButtons(); });
    *event = extra;
    request.mins = std::move(query.event_rec_mins);
    // The caller's event was copied from extra before this move; swapping the two would hand it an
    // emptied string.
    request.mins_event = std::move(extra);
    cache_.updateRecordsWithDictionary(request);
    // The result has either 48 numbers or, after a failed query, none, so check the size before
    // indexing.
    return cache_.getMinuteRecords(request).value_or(std::vector<uint32_t>{});
}

// Includes the job's one call of exitEventRecordProc, so the caller must return straight away
// without making another.
void PBRecordSearch::leaveDaysEarly() {
    onMain([this] { host_->getEventRecordDaysEarlySkip(); });
    exitEventRecordProc();
    onMain([this] { host_->stopRecordWaitingView(); });
}

void PBRecordSearch::getEventRecordDays(PBRecordRequest request, bool calendar) {
    // Past this guard host_ and device_ are used without further checks.
    if (!request.selected_date || !request.ch_str_val || !device_ || !host_) {
        exitEventRecordProc();
        if (host_) onMain([this] { host_->stopRecordWaitingView(); });
        return;
    }
    onMain([this] { host_->startRecordWaitingView(); });
    const std::string& channels = *request.ch_str_val;
    const PBCivil at = pbCivil(*request.selected_date);
    PBDaysResult result;
    result.selected_date = *request.selected_date;
    // The neighbouring months at the selected time of day, on their first day.
    const PBCivil prev{at.month == 1 ? at.year - 1 : at.year, at.month == 1 ? 12 : at.month - 1, 1,
                       at.hour, at.minute, at.second};
    // Day 1 exists in every month, whereas 31 October moved on by a month would roll over into 1
    // December. December 2024 leads to January 2025.
    const PBCivil next{at.month == 12 ? at.year + 1 : at.year, at.month == 12 ? 1 : at.month + 1, 1,
                       at.hour, at.minute, at.second};
    // The selected month must stay last: the calendar case takes just the final element.
    const struct {
        std::time_t date;
        PBMonthRecords* out;
    } months[] = {{pbMoment(prev), &result.days_left},
                  {pbMoment(next), &result.days_right},
                  {*request.selected_date, &result.days}};
    // The calendar page rings the days of its month and asks a day's minutes when one is chosen.
    for (const auto& month : calendar ? std::span(months).last(1) : std::span(months)) {
        month.out->dayTotal = monthDays(month.date, channels).value_or(std::vector<std::time_t>{});
        // While the view is going away, a skip request may be about to arrive. Up to five checks
        // 50 ms apart give it some 250 ms per month; without one the search carries on.
        if (host_->viewWillDisappearFlag()) {
            for (int i = 0; i < 5; ++i) {
                if (checkEarlySkipEventRecordProc()) {
                    leaveDaysEarly();
                    return;
                }
                compat::sleepMs(50);
            }
        }
        if (calendar) continue;
        for (std::time_t day : month.out->dayTotal) {
            std::optional<std::string> event;
            // A day listed for several channels comes round again; the repeat overwrites the same
            // key and is normally answered from the cache.
            month.out->dayMins[pbCivil(day).day] = dayMinutes(day, channels, false, false, &event);
            // Checked after each day, so a superseded job finishes at most the current day's query
            // before leaving.
            if (checkEarlySkipEventRecordProc()) {
                leaveDaysEarly();
                return;
            }
        }
    }
    // The result lives on this job's stack and stays valid because onMain waits. The job is
    // counted out only afterwards, so channel switching stays off until the host has the result.
    onMain([this, &result] { host_->getEventRecordDaysFinished(result); });
    exitEventRecordProc();
}

void PBRecordSearch::getEventRecordMins(PBRecordRequest request, bool calendar) {
    if (!request.selected_date || !request.ch_str_val || !device_ || !host_) {
        exitEventRecordProc();
        if (host_)
            onMain([this] {
                host_->stopRecordWaitingView();
                host_->enablePlayView();
            });
        return;
    }
    // Read once and kept, so an early exit stops the same indicator that was started.
    const bool loading = host_->timeLinePlayViewIsLoading();
    onMain([this, loading] {
        if (loading) host_->startPlaybackWaitingIndicator();
        else host_->startRecordWaitingView();
    });
    const std::string& channels = *request.ch_str_val;
    // At the minute scale the neighbours are a minute away and mostly on the same day: 10:00 gives
    // 09:59 and 10:01, and the cache usually answers the repeats. At 00:00 the left one falls on
    // the day before.
    const std::time_t step = host_->minuteScale() ? 60 : 86400;
    PBMinsResult result;
    result.selected_date = *request.selected_date;
    // As with the months, the selected moment comes last so that the calendar case can take it
    // alone.
    const struct {
        std::time_t date;
        std::vector<uint32_t>* mins;
        std::optional<std::string>* event;
    } views[] = {{result.selected_date - step, &result.mins_left, &result.mins_event_left},
                 {result.selected_date + step, &result.mins_right, &result.mins_event_right},
                 {result.selected_date, &result.mins, &result.mins_event}};
    // The calendar page shows one day.
    for (const auto& view : calendar ? std::span(views).last(1) : std::span(views)) {
        *view.mins = dayMinutes(view.date, channels, host_->minuteQueryMayAlert(), true, view.event);
        // Also checked after the last view, so a superseded job does not deliver its result.
        if (checkEarlySkipEventRecordProc()) {
            onMain([this] { host_->getEventRecordMinsEarlySkip(); });
            exitEventRecordProc();
            onMain([this, loading] {
                if (loading) host_->stopPlaybackWaitingIndicator();
                else host_->stopRecordWaitingView();
            });
            return;
        }
    }
    onMain([this] { host_->stopRecordWaitingView(); });
    onMain([this, &result] { host_->getEventRecordMinsFinished(result); });
    exitEventRecordProc();
}
