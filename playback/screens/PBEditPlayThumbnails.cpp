/*
 * Works out which seconds the strip shows and feeds its picture changes to the screen one at a
 * time. Assigning seconds to the strip queues spinners or empty pictures and asks for thumbnails;
 * arriving thumbnails join the same queue, and a timer on the display thread takes one entry per
 * tick. Times are compared by whole second everywhere in the queue and the strip, so 1000.2 and
 * 1000.9 are the same thumbnail. The link must be stopped before the queue it points to goes away.
 */
#include "playback/screens/PBEditPlayThumbnails.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "kit/Timer.h"

namespace {

// Item 7 of 0..14, with seven thumbnails on either side.
constexpr int kCentreItem = PBDisplayQueue::kStripItems / 2;

constexpr double kLastSecond = 9.0e15;  // well inside int64_t and exact in a double

// The whole second of a time; -1 for anything that is not a time (NaN, negative, huge).
int64_t secondKey(double interval) {
    // The range is tested before the cast because converting NaN or a double too large for int64_t
    // is undefined behaviour.
    return (interval >= 0 && interval <= kLastSecond) ? int64_t(interval) : -1;
}

}  // namespace

bool PBDisplayQueue::enqueue(const PBDisplayEntry& entry) {
    const int type = int(entry.type);
    if (type < 0 || type > 3 || secondKey(entry.interval) < 0) return false;
    std::lock_guard lock(mutex_);
    const auto key = std::make_pair(secondKey(entry.interval), type);
    // Tested before the size limit, so a repeated key on a full queue is dropped without a log
    // line.
    if (entries_.count(key)) return false;
    if (entries_.size() >= kMaxPending) {
        vm_log("PBDisplayQueue: %zu entries pending, %d_%d dropped", entries_.size(), int(key.first), type);
        return false;
    }
    entries_.emplace(key, entry);
    highWater_ = std::max(highWater_, entries_.size());
    return true;
}

std::optional<PBDisplayEntry> PBDisplayQueue::dequeue() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    auto first = entries_.begin();
    PBDisplayEntry entry = std::move(first->second);
    entries_.erase(first);
    return entry;
}

void PBDisplayQueue::remove(double interval) {
    const int64_t second = secondKey(interval);
    if (second < 0) return;
    std::lock_guard lock(mutex_);
    // The half-open span from (second, 0) to (second + 1, 0) covers all types of that second and
    // nothing of the next.
    entries_.erase(entries_.lower_bound({second, 0}), entries_.lower_bound({second + 1, 0}));
}

void PBDisplayQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t PBDisplayQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

size_t PBDisplayQueue::highWater() const {
    std::lock_guard lock(mutex_);
    return highWater_;
}

std::optional<PBThumbnailStrip::Times> PBThumbnailStrip::timesAtCentre(std::optional<double> selected, double offset,
                                                                       double halfWidth, double calibration) {
    if (!selected) return std::nullopt;
    auto whole = [](double x) { return (x >= -kLastSecond && x <= kLastSecond) ? int64_t(x) : int64_t(0); };
    const int64_t c = whole(calibration);
    const int64_t half = whole(halfWidth);
    // A calibration below 1 truncates to 0, so the remainder is skipped to avoid dividing by zero.
    const double r = double(c != 0 ? half % c : half);
    double first = *selected - kCentreItem;
    if (calibration > 0) {
        // The centre line's distance past a second mark. With calibration 40, offset 100 and half
        // width 160, r is 0 and f is 20, half a mark, so selected 1000 gives 994..1008. With half
        // width 187, r is 27 and f is 47, beyond a whole mark, so the strip stays at 993..1007.
        const double f = offset - calibration * std::trunc(offset / calibration) + r;
        if (f >= calibration / 2 && f < calibration) first += 1;
    }
    Times times;
    for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) times[size_t(i)] = first + i;
    return times;
}

PBThumbnailStrip::Times PBThumbnailStrip::timesAtHandle(double handleTime, double handleX, double calibration) {
    double first = handleTime - kCentreItem;
    // At calibration 40, x 100 lies 20 past a mark, which is already half, so the strip moves on
    // one second.
    if (calibration > 0 && handleX - calibration * std::trunc(handleX / calibration) >= calibration / 2) first += 1;
    Times times;
    for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) times[size_t(i)] = first + i;
    return times;
}

bool PBThumbnailStrip::isAvailable(double second, double spanStart, double spanEnd,
                                   const std::vector<PBRecordedInterval>& intervals) {
    // NaN fails the first test; the ends of the span and of the intervals count as inside.
    if (!(second >= 0) || second < spanStart || second > spanEnd) return false;
    return std::any_of(intervals.begin(), intervals.end(),
                       [second](const PBRecordedInterval& i) { return i.start <= second && second <= i.end; });
}

bool PBThumbnailStrip::onStrip(double second) const {
    const int64_t s = secondKey(second);
    return s >= 0 && std::any_of(tags_.begin(), tags_.end(), [s](double t) { return secondKey(t) == s; });
}

std::vector<double> PBThumbnailStrip::assign(const Times& times, const Range& range, const Fetch& fetch) {
    static const std::vector<PBRecordedInterval> none;
    const auto& intervals = range.intervals ? *range.intervals : none;
    std::vector<double> entered;
    for (size_t i = 0; i < tags_.size(); ++i) {
        const double t = times[i];
        const double old = tags_[i];
        if (secondKey(t) < 0) continue;  // not a time: the item keeps its picture
        if (secondKey(old) == secondKey(t)) continue;
        // An old second still between the new ends keeps its pending entries and picture, as
        // another item now shows it. Going from 993..1007 to 994..1008 forgets just 993.
        if (secondKey(old) >= 0 && (old < times.front() || old > times.back())) {
            queue_.remove(old);
            shown_.erase(secondKey(old));
        }
        tags_[i] = t;
        entered.push_back(t);
        if (isAvailable(t, range.spanStart, range.spanEnd, intervals)) {
            // Unlike the recorded test, the playable range excludes its end.
            const bool playable = range.playStart <= t && t < range.playEnd;
            // The spinner is queued ahead of the fetch. Queued later, it could be shown after a
            // quickly delivered thumbnail and cover it.
            queue_.enqueue({playable ? PBDisplayType::Loading : PBDisplayType::None, t, {}});
            if (fetch) fetch(t);
        } else {
            queue_.enqueue({PBDisplayType::None, t, {}});
        }
    }
    return entered;
}

void PBThumbnailStrip::setShown(double second, const kit::Image& image) {
    if (secondKey(second) >= 0) shown_[secondKey(second)] = image;
}

std::optional<kit::Image> PBThumbnailStrip::shown(double second) const {
    const auto it = shown_.find(secondKey(second));
    if (it == shown_.end()) return std::nullopt;
    return it->second;
}

bool PBThumbnailStrip::thumbnailArrived(double second, const kit::Image& image) {
    // A null picture or one for a second that has scrolled away is dropped here, before it takes a
    // place in the queue.
    if (!image || !onStrip(second)) return false;
    return queue_.enqueue({PBDisplayType::Image, second, image});
}

// Owned jointly by the link and the timer's callback, so a late tick still finds live state after
// the link is gone. The mutex is recursive so that apply may itself call stop() without deadlock.
struct PBThumbnailDisplayLink::Shared {
    std::recursive_mutex mutex;  // held across a tick, so stop() waits for one under way
    PBDisplayQueue* queue;
    Apply apply;
    bool stopped = false;
    uint64_t ticks = 0;
};

PBThumbnailDisplayLink::PBThumbnailDisplayLink(PBDisplayQueue& queue, Apply apply, kit::RunLoop& loop)
    : shared_(std::make_shared<Shared>()) {
    shared_->queue = &queue;
    shared_->apply = std::move(apply);
    timer_ = kit::Timer::scheduled(
        kFrame, true,
        [shared = shared_](kit::Timer&) {
            std::lock_guard lock(shared->mutex);
            if (shared->stopped) return;
            ++shared->ticks;
            // One entry per tick: a full queue of 60 needs about a second to drain.
            if (auto entry = shared->queue->dequeue()) shared->apply(*entry);
        },
        loop);
}

PBThumbnailDisplayLink::~PBThumbnailDisplayLink() { stop(); }

void PBThumbnailDisplayLink::stop() {
    // Invalidating alone cannot end a tick already running. Taking the lock waits for it, and the
    // flag turns back one that starts later, before it touches the queue or apply.
    if (timer_) timer_->invalidate();
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
}

uint64_t PBThumbnailDisplayLink::ticks() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ticks;
}

PBDisplayThread::PBDisplayThread() : loop_(std::make_unique<kit::RunLoop>()) {
    // The thread holds a bare pointer to the loop, so it must be joined before loop_ is freed; the
    // destructor does this through stop().
    thread_ = std::thread([loop = loop_.get()] { loop->run(); });
}

PBDisplayThread::~PBDisplayThread() { stop(); }

void PBDisplayThread::stop() {
    // A second stop(), such as the destructor's after an explicit one, finds nothing to join.
    if (!thread_.joinable()) return;
    loop_->quit();
    thread_.join();
}
