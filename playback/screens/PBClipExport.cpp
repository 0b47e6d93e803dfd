/*
 * Turns a clip's two times into dialog text and back, and settles the values around the download:
 * size warning, resolution, channel string, progress and files. Reading back starts from the
 * handles and replaces an end when its half of the text parses. The functions share no state; the
 * file removal alone changes anything outside its result.
 */
#include "playback/screens/PBClipExport.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

#include "playback/screens/PlayRange.h"

namespace {

std::string timeText(double t) {
    const _TimeLineInfos f = TimeLineView::timeLineInfosFromTimeInterval(t);
    char text[96];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.min, f.sec);
    return text;
}

// A half of the range text as a timeline time, none when short or not a time after 1970.
std::optional<double> halfTime(std::string_view half) {
    const auto f = parseDeviceTimeText(half);
    if (!f) return std::nullopt;
    // The fields are given by position, time of day before the date, so the order here must match
    // the struct.
    const double t = TimeLineView::timeIntervalFromTimeLineInfos({f->hour, f->minute, f->second, f->day, 0, f->month, f->year});
    // Written as a negation so that a NaN is refused along with times below zero.
    if (!(t >= 0)) return std::nullopt;
    return t;
}

}  // namespace

std::string pbClipRangeText(const PBClipRange& range) {
    return timeText(range.head) + pb_export::kRangeSeparator + timeText(range.tail);
}

PBManualRange pbManualDownloadRange(std::string_view text, const PBClipRange& handles) {
    PBManualRange r{handles};
    const std::string_view sep = pb_export::kRangeSeparator;
    const size_t cut = text.find(sep);
    // Without a separator `cut` is npos and the whole text is read as the head; the tail then
    // keeps its handle.
    if (const auto head = halfTime(text.substr(0, cut))) {
        r.range.head = *head;
        r.headFromText = true;
    }
    if (cut == std::string_view::npos) return r;
    // Only the second part counts; a third (another separator) is ignored, as a split would.
    std::string_view second = text.substr(cut + sep.size());
    second = second.substr(0, second.find(sep));
    if (const auto tail = halfTime(second)) {
        r.range.tail = *tail;
        r.tailFromText = true;
    }
    return r;
}

std::optional<int> pbMailSizeWarning(int64_t bytes) {
    // Exactly 20 MiB (20971520 bytes) passes; one byte more warns with 20, the division dropping
    // the rest.
    if (bytes <= pb_export::kMailLimitBytes) return std::nullopt;
    return int(std::min<int64_t>(bytes / (1024 * 1024), std::numeric_limits<int>::max()));
}

std::string pbMailSizeMessage(std::string_view hostFormat, int mib) {
    std::string text(hostFormat);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(mib));
    return text;
}

std::optional<int> pbResolutionForRow(int row) {
    if (row == 0) return pb_export::kResolutionLow;
    if (row == 1) return pb_export::kResolutionHigh;
    return std::nullopt;
}

std::string pbDownloadChannelString(uint32_t selectedChannel, const std::optional<std::string>& playedList) {
    // Channel 0 stands for no choice; with no played list either, the result is "0".
    if (selectedChannel == 0 && playedList) return *playedList;
    return std::to_string(selectedChannel);
}

std::optional<float> pbDownloadProgress(int percent) {
    if (percent < 0 || percent > 100) return std::nullopt;
    return float(percent) / 100.0f;
}

std::vector<std::filesystem::path> pbDownloadFiles(const std::filesystem::path& recording) {
    std::vector<std::filesystem::path> files;
    if (recording.empty()) return files;
    files.push_back(recording);
    const std::string s = recording.string();
    constexpr std::string_view kEnding = ".zkv";
    // A file named just ".zkv" has no stem, so it gets no siblings.
    if (s.size() > kEnding.size() && s.compare(s.size() - kEnding.size(), kEnding.size(), kEnding) == 0 &&
        recording.filename().string() != kEnding) {
        // Cuts three letters and keeps the dot: "a/7.zkv" becomes "a/7.", then "a/7.grp" and
        // "a/7.idx".
        const std::string stem = s.substr(0, s.size() - 3);
        files.emplace_back(stem + "grp");
        files.emplace_back(stem + "idx");
    }
    return files;
}

void pbRemoveDownloadFiles(const std::filesystem::path& recording) {
    for (const auto& file : pbDownloadFiles(recording)) {
        // The error code overload reports failure without throwing, so one file that cannot be
        // removed does not stop the rest.
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
}
