// The timeline's record search: the recorded days of three months and the recorded minutes of
// three timeline views (while the calendar page waits for a time: only its month, and only its
// day's minutes), asked of the device on the library's record-search queue thread, one
// job after another, through the record cache. The job count and the early-skip flag live
// under the controller's lock (which also guards its playback counters); results and waiting
// views go to the main thread, and the job waits for them, so the answers are not changed
// while the main thread uses them.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/screens/PBRecordCache.h"

class DeviceInfo;
class QueueThread;
struct EventRecordQuery;

// The device's two record questions (the device model answers them; tests may wrap it).
class PBRecordDevice {
public:
    virtual ~PBRecordDevice() = default;
    virtual bool daysEventRecordWithObj(EventRecordQuery* query) = 0;
    virtual bool minsEventRecordWithObj(EventRecordQuery* query, std::optional<std::string>* extra) = 0;
};

// The device model as the search's device.
class PBDeviceInfoRecords : public PBRecordDevice {
public:
    explicit PBDeviceInfoRecords(DeviceInfo& device);
    bool daysEventRecordWithObj(EventRecordQuery* query) override;
    bool minsEventRecordWithObj(EventRecordQuery* query, std::optional<std::string>* extra) override;

private:
    std::shared_ptr<DeviceInfo> device_;  // the search's jobs may outlive the session object
};

// One month's records: the days with recordings and, per day, its 48 minute masks.
struct PBMonthRecords {
    std::vector<std::time_t> dayTotal;
    std::map<int, std::vector<uint32_t>> dayMins;
    bool empty() const { return dayTotal.empty() && dayMins.empty(); }
    // The form the timeline views take: day numbers and "day_<d>" -> masks.
    std::vector<int> dayNumbers() const;
    std::map<std::string, std::vector<uint32_t>> dayMasks() const;
};

struct PBDaysResult {
    std::time_t selected_date = 0;
    PBMonthRecords days, days_left, days_right;
};

struct PBMinsResult {
    std::time_t selected_date = 0;
    std::vector<uint32_t> mins, mins_left, mins_right;
    std::optional<std::string> mins_event, mins_event_left, mins_event_right;
};

// The controller's side of the search: called on the main thread (state getters on the
// search thread too, so they read atomics or constants).
class PBRecordSearchHost {
public:
    virtual ~PBRecordSearchHost() = default;
    virtual void startRecordWaitingView() {}
    virtual void stopRecordWaitingView() {}
    virtual void startPlaybackWaitingIndicator() {}
    virtual void stopPlaybackWaitingIndicator() {}
    // The channel scroller's switching, off while a search runs.
    virtual void channelSwitchEnabled(bool) {}
    // Re-enables the play view (and, on pads, the calendar's view).
    virtual void enablePlayView() {}
    virtual void getEventRecordDaysFinished(const PBDaysResult&) {}
    virtual void getEventRecordMinsFinished(const PBMinsResult&) {}
    virtual void getEventRecordDaysEarlySkip() {}
    virtual void getEventRecordMinsEarlySkip() {}
    // The split buttons after a device query (no calendar in the session).
    virtual void refreshSplitButtons() {}
    // The last release job has ended.
    virtual void postRelease() {}

    virtual bool bActiveFlag() const { return true; }
    virtual bool viewWillDisappearFlag() const { return false; }
    virtual bool timeLinePlayViewIsLoading() const { return false; }
    // The play view neither plays nor has a playback object: a failed minute query may alert.
    virtual bool minuteQueryMayAlert() const { return false; }
    // Scale 2: the side views are a minute, not a day, away.
    virtual bool minuteScale() const { return false; }
    // Main thread, when a search starts: the calendar page waits to hand a time over, so the
    // search asks only what the page shows.
    virtual bool calendarActive() const { return false; }
};

class PBRecordSearch : public std::enable_shared_from_this<PBRecordSearch> {
public:
    // `controllerLock` guards the job count and the skip flag (the controller's own lock);
    // `host` lives until its postRelease.
    static std::shared_ptr<PBRecordSearch> create(std::mutex& controllerLock, QueueThread* thread,
                                                  std::shared_ptr<PBRecordDevice> device, PBRecordSearchHost* host);

    PBRecordCache& cache() { return cache_; }

    // Main thread. Start a search of the months around / the minutes around `date` for
    // `channels`; the minute search (not from the calendar) needs `bActiveFlag` and no job.
    void startEventRecordDaysProc(std::time_t date, const std::string& channels);
    void startEventRecordMinsProc(bool fromCalendar, std::time_t date, const std::string& channels);

    // YES while the running search is to stop: the skip flag, or a newer job waiting.
    bool checkEarlySkipEventRecordProc();
    void exitEventRecordProc();
    // Main thread: stops the record waiting view and asks the running search to stop.
    void resetEventRecordProc();
    // Release: drop queued jobs, make the running one stop, then end with the host's postRelease.
    void releaseEventRecordProc();
    bool cgiTreadRunning();
    int recordCGIThreadCnt();

    // After a playback stop: today's minutes again when the position lies after the last store
    // for today and before now, unless a search job is counted.
    void updateRecordsToday(std::time_t selectedDate, const std::string& channels);
    // The play position jumped forward: that day's minutes are asked again.
    void updateRecordsDate(std::time_t date, std::time_t selectedDate, const std::string& channels);

private:
    PBRecordSearch(std::mutex& lock, QueueThread* thread, std::shared_ptr<PBRecordDevice> device,
                   PBRecordSearchHost* host)
        : lock_(lock), thread_(thread), device_(std::move(device)), host_(host) {}
    // Drops the queued jobs and counts a new one (the skip flag as given).
    void countNewJob(bool skip);
    void onMain(std::function<void()> fn);
    // `calendar`: the calendar page's search (one month, no minutes; one day's minutes).
    void getEventRecordDays(PBRecordRequest request, bool calendar);
    void getEventRecordMins(PBRecordRequest request, bool calendar);
    // Ends a job early: skip result, exit, waiting view off.
    void leaveDaysEarly();
    // The cache's answer, asking the device on a miss.
    std::optional<std::vector<std::time_t>> monthDays(std::time_t date, const std::string& channels);
    std::vector<uint32_t> dayMinutes(std::time_t date, const std::string& channels, bool alert, bool splitButtons,
                                     std::optional<std::string>* event);

    std::mutex& lock_;
    QueueThread* thread_;
    std::shared_ptr<PBRecordDevice> device_;
    PBRecordSearchHost* host_;
    PBRecordCache cache_;
    // Under lock_.
    int recordCGIThreadCnt_ = 0;
    bool isEarlySkipEventRecordProc_ = false;
};
