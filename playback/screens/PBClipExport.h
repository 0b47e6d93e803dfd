// Rules of exporting a clip from the timeline that need no views: the range text of the export
// dialog and reading it back, the mail size warning, the download's channel string and progress,
// and the partial download's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/screens/PBTimelineRules.h"

namespace pb_export {
// Export dialog buttons.
inline constexpr int kCancel = 0, kMail = 1, kOtherApp = 2, kPhotoAlbum = 3;
// Resolution codes of the combo's rows: row 0 low, row 1 high.
inline constexpr int kResolutionLow = 6, kResolutionHigh = 0;
// Mail attachments above this many bytes get the size warning.
inline constexpr int64_t kMailLimitBytes = 20 * 1024 * 1024;
inline constexpr char kRangeSeparator[] = "\n|\n";
}  // namespace pb_export

// "yyyy/MM/dd HH:mm:ss\n|\nyyyy/MM/dd HH:mm:ss" of a clip range (timeline times).
std::string pbClipRangeText(const PBClipRange& range);

// The range to download from the dialog's (or the host time page's) range text: each half with
// all six fields replaces that end; a half that is missing, short or before 1970 keeps the
// handle's time. `fromText` tells which ends came from the text (they also become the
// download range the controller keeps).
struct PBManualRange {
    PBClipRange range;
    bool headFromText = false, tailFromText = false;
};
PBManualRange pbManualDownloadRange(std::string_view text, const PBClipRange& handles);

// The size in MiB (truncated) that the mail warning names, or none when the size is accepted.
std::optional<int> pbMailSizeWarning(int64_t bytes);
// The host's warning text with the MiB figure in place of its first "%d" (the text comes from a
// translation table and is never used as a format).
std::string pbMailSizeMessage(std::string_view hostFormat, int mib);

// The resolution code of a combo row (0 low, 1 high; other rows none).
std::optional<int> pbResolutionForRow(int row);

// The channel string of a download: the chosen channel alone, or the played list when none.
std::string pbDownloadChannelString(uint32_t selectedChannel, const std::optional<std::string>& playedList);

// The progress bar's value for a reported percent; none (bar unchanged) outside 0..100.
std::optional<float> pbDownloadProgress(int percent);

// The files of a partial download: the recording itself and, for a ".zkv" recording only, its
// ".grp" and ".idx" siblings. A path with another ending names no sibling.
std::vector<std::filesystem::path> pbDownloadFiles(const std::filesystem::path& recording);
// Removes those that exist; missing files and removal errors are skipped.
void pbRemoveDownloadFiles(const std::filesystem::path& recording);
