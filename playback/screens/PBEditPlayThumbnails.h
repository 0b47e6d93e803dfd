// The range screen's thumbnail strip without its views: which seconds the fifteen thumbnails
// show, which of them are recorded, and the display queue that turns thumbnail results into at
// most one picture change per screen refresh.
//
// Threads: the strip and the queue's enqueue side run on the main thread; the display link
// dequeues on its own run loop; the queue is locked inside, so both sides may meet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "kit/Image.h"
#include "kit/RunLoop.h"

namespace kit {
class Timer;
}

// What a display entry changes: nothing to show (no record that second), a spinner, the
// thumbnail, or the main picture while a strip drag lasts.
enum class PBDisplayType : int { None = 0, Loading = 1, Image = 2, PlayImage = 3 };

struct PBDisplayEntry {
    PBDisplayType type = PBDisplayType::None;
    double interval = -1;  // the second, seconds since 1970
    kit::Image image;      // Image: the thumbnail; PlayImage: the picture, null clears it
};

// A recorded interval of the range, seconds since 1970.
struct PBRecordedInterval {
    double start = 0, end = 0;
    bool used = false;  // drawn on the timeline
};

// Pending display entries keyed by second and type: the first entry queued for a key wins, a
// later one for the same key is dropped.
class PBDisplayQueue {
public:
    static constexpr int kStripItems = 15;
    // Four kinds of entry for each second on the strip.
    static constexpr size_t kMaxPending = 4 * kStripItems;

    // Answers whether the entry was kept: a type outside 0..3, a negative second, a key already
    // pending or a full queue drop it.
    bool enqueue(const PBDisplayEntry& entry);
    // The entry of the smallest second first; at one second, thumbnails before the picture.
    std::optional<PBDisplayEntry> dequeue();
    // Drops every pending entry of that second.
    void remove(double interval);
    void clear();
    size_t pending() const;
    // The most entries ever pending at once.
    size_t highWater() const;

private:
    mutable std::mutex mutex_;
    // (second, type) orders as dequeue takes them.
    std::map<std::pair<int64_t, int>, PBDisplayEntry> entries_;
    size_t highWater_ = 0;
};

// The seconds under the strip and their state.
class PBThumbnailStrip {
public:
    using Times = std::array<double, PBDisplayQueue::kStripItems>;
    // Asked on the thumbnail queue for a second entering the strip; answers at once when the
    // session has it cached, else null (the picture comes later through thumbnailArrived).
    using Fetch = std::function<void(double second)>;

    explicit PBThumbnailStrip(PBDisplayQueue& queue) : queue_(queue) { tags_.fill(-1); }

    // The fifteen seconds, one apart, centred on the timeline's centre line: `selected` is the
    // second under it, `offset` the timeline's scroll offset, `halfWidth` half the scroll view's
    // width and `calibration` the width of one second. Past half a mark the strip is a second on.
    static std::optional<Times> timesAtCentre(std::optional<double> selected, double offset, double halfWidth,
                                              double calibration);
    // The same centred on a held cut handle at edit x `handleX` whose time is `handleTime`.
    static Times timesAtHandle(double handleTime, double handleX, double calibration);

    // Recorded: inside the timeline's span and inside a recorded interval.
    static bool isAvailable(double second, double spanStart, double spanEnd,
                            const std::vector<PBRecordedInterval>& intervals);

    struct Range {
        double spanStart = -1, spanEnd = -1;  // the timeline's span
        double playStart = -1, playEnd = -1;  // the playable range
        const std::vector<PBRecordedInterval>* intervals = nullptr;
    };
    // Gives each item its second. A second that leaves the strip loses its pending entries; a
    // second that enters gets a spinner when it is recorded and playable, an empty picture when
    // it is recorded outside the playable range or not recorded at all, and a fetch when
    // recorded. Answers the seconds that entered.
    std::vector<double> assign(const Times& times, const Range& range, const Fetch& fetch);
    // A picture of a second came from the session: shown only while that second is on the strip.
    bool thumbnailArrived(double second, const kit::Image& image);
    // The second of item i (left to right), -1 before the first assignment.
    double itemSecond(int i) const { return tags_[size_t(i)]; }
    // The second under the needle (or the held handle).
    double centreSecond() const { return tags_[PBDisplayQueue::kStripItems / 2]; }
    bool onStrip(double second) const;

    // The picture a strip item shows for a second, a null one when the second has none; it is
    // what the main picture previews while the strip is shown. Forgotten when the second leaves
    // the strip, and by forgetShown (a new session).
    void setShown(double second, const kit::Image& image);
    std::optional<kit::Image> shown(double second) const;
    void forgetShown() { shown_.clear(); }

private:
    PBDisplayQueue& queue_;
    Times tags_;
    std::map<int64_t, kit::Image> shown_;
};

// The display link: a repeating 60 Hz timer on the display run loop that takes one pending
// entry per tick and hands it to `apply` (on the display loop; the view posts it to the main
// loop). Invalidated on stop() and by the destructor; no call to `apply` after either returns.
class PBThumbnailDisplayLink {
public:
    static constexpr compat::Nanos kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
    using Apply = std::function<void(const PBDisplayEntry&)>;

    PBThumbnailDisplayLink(PBDisplayQueue& queue, Apply apply, kit::RunLoop& loop);
    ~PBThumbnailDisplayLink();
    PBThumbnailDisplayLink(const PBThumbnailDisplayLink&) = delete;
    PBThumbnailDisplayLink& operator=(const PBThumbnailDisplayLink&) = delete;

    void stop();
    uint64_t ticks() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<kit::Timer> timer_;
};

// The display thread: runs a run loop until stopped; stop() quits it and joins.
class PBDisplayThread {
public:
    PBDisplayThread();
    ~PBDisplayThread();
    PBDisplayThread(const PBDisplayThread&) = delete;
    PBDisplayThread& operator=(const PBDisplayThread&) = delete;

    kit::RunLoop& loop() { return *loop_; }
    void stop();

private:
    std::unique_ptr<kit::RunLoop> loop_;
    std::thread thread_;
};
