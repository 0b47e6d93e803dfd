/*
 * Turns a finished transcode into one file to hand over, either the first movie or a zip of
 * several, and carries it to mail, another app or the photo album. didTranscodeFiles pauses
 * playback, drops the previous export, prepares the file and starts the chosen route, which
 * reports back later through mailSizeAnswered, mailFinished, openInFinished or albumSaveFinished.
 * Those callbacks delete the file through removeExportFile and settle playback, except that
 * agreeing to a large mail goes on to the composer. exportFile_, movies_ and exportDir_ hold the
 * state between these steps, so one export is tracked at a time.
 */
#include "ui/home/ClipExport.h"

#include <strings.h>

#include <cctype>
#include <ctime>
#include <filesystem>

#include "compat/Log.h"
#include "kit/ZipWriter.h"
#include "playback/screens/PBEditPlayCut.h"

namespace fs = std::filesystem;

namespace {

// The standard type of the export file's container, so mail programs offer to play it.
std::string attachmentType(const std::string& file) {
    std::string extension = fs::path(file).extension().string();
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold in a non-ASCII name. ".MOV" and ".mov" then compare alike.
    for (char& ch : extension) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (extension == ".mov") return "video/quicktime";
    if (extension == ".mp4") return "video/mp4";
    if (extension == ".zip") return "application/zip";
    return "application/octet-stream";
}

}  // namespace

std::optional<std::string> ClipExport::exportName(const std::string& firstPrefix,
                                                  std::chrono::system_clock::time_point start) {
    // Without a "_" there is no time part to replace, so the name stays.
    const size_t bar = firstPrefix.find('_');
    if (bar == std::string::npos) return std::nullopt;
    const time_t t = std::chrono::system_clock::to_time_t(start);
    struct tm p{};
    gmtime_r(&t, &p);
    char text[64];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday, p.tm_hour,
                  p.tm_min, p.tm_sec);
    // A prefix that already carries the start time needs no rename. Otherwise "20240101120000_CH1"
    // with a start of 12:00:05 UTC that day becomes "20240101120005_CH1"; the "_" comes along
    // because substr begins at it.
    if (strcasecmp(text, firstPrefix.substr(0, bar).c_str()) == 0) return std::nullopt;
    return text + firstPrefix.substr(bar);
}

std::optional<int> ClipExport::mailSizeWarning(uint64_t bytes) {
    // The limit itself passes without a question: 2097152 bytes gives none, 2097153 gives 2. The
    // division rounds down, so 3500000 bytes are announced as 3.
    if (bytes <= kMailSizeLimit) return std::nullopt;
    return int(bytes / (1024 * 1024));
}

void ClipExport::didTranscodeFiles(const std::string& dir, const std::vector<std::string>& prefixes,
                                   std::chrono::system_clock::time_point start, int fileAction) {
    env_.pausePlayback();
    // Must run before exportDir_ takes the new folder, since it reports the folder recorded there
    // as finished.
    removeExportFile(true);
    exportDir_ = dir;
    if (prefixes.empty()) {
        env_.resumePlayback();
        return;
    }
    const auto newName = exportName(prefixes.front(), start);
    // The album takes the first movie only, as it always has (the rest stay in the library's
    // folder); mail and other apps get every channel zipped.
    if (fileAction == kPhotoAlbum || prefixes.size() < 2) {
        exportFile_ = (fs::path(dir) / (prefixes.front() + ".mov")).string();
        if (newName) {
            const std::string renamed = (fs::path(dir) / (*newName + ".mov")).string();
            std::error_code ec;
            fs::rename(exportFile_, renamed, ec);
            // If the rename fails, the movie keeps its first name and the export goes on with
            // that. movies_ is filled afterwards so that it holds whichever path is real.
            if (!ec) exportFile_ = renamed;
        }
        movies_ = {exportFile_};
    } else {
        const std::string archive = (fs::path(env_.appBackupTempPath()) / (prefixes.front() + ".zip")).string();
        std::vector<fs::path> files;
        for (const auto& prefix : prefixes) {
            movies_.push_back((fs::path(dir) / (prefix + ".mov")).string());
            files.emplace_back(movies_.back());
        }
        const auto zipped = kit::createZipArchive(archive, files);
        if (!zipped.ok) {
            // exportFile_ is not set yet, so removeExportFile would not find a partly written
            // archive; it is deleted here by hand, together with the movies.
            std::error_code ec;
            fs::remove(archive, ec);
            for (const auto& movie : movies_) fs::remove(movie, ec);
            movies_.clear();
            env_.showAlert("Failed to compress file!");
            env_.resumePlayback();
            return;
        }
        exportFile_ = archive;
    }
    switch (fileAction) {
    case kPhotoAlbum:
        // The busy view goes up before the save starts, and albumSaveFinished takes it down.
        env_.showActivityView(6);
        env_.saveToAlbum(movies_);
        break;
    case kOtherApp:
        if (!env_.presentOpenIn(exportFile_)) {
            // handleExportFail:: the alert, and the file goes.
            env_.showAlert("There are no app that can open the item.");
            // No menu opened, so no openInFinished will follow; the clean-up and the resume have
            // to happen here.
            removeExportFile(true);
            env_.resumePlayback();
        }
        break;
    case kMail: openMailComposer(true); break;
    default:
        // An action nobody handles must not leave the playback paused.
        removeExportFile(true);
        env_.resumePlayback();
        break;
    }
}

void ClipExport::openMailComposer(bool checkSize) {
    if (checkSize) {
        std::error_code ec;
        const auto size = fs::file_size(exportFile_, ec);
        // A size that can't be read skips the question and the mail goes ahead.
        if (!ec) {
            if (const auto mb = mailSizeWarning(size)) {
                env_.askMailSize(*mb);
                // The export waits here with its file kept and playback paused until
                // mailSizeAnswered, which calls back with checkSize false so the question isn't
                // asked twice.
                return;
            }
        }
    }
    if (!env_.canSendMail()) {
        env_.showAlert("Failed to send E-mail. Please set an E-mail account on your mobile phone or tablet, and try "
                       "again.");
        removeExportFile(true);
        env_.resumePlayback();
        return;
    }
    // Set before the composer is presented, because mailFinished deletes the file only while this
    // flag is set.
    mailOpen_ = true;
    env_.presentMail("Video Event", exportFile_, attachmentType(exportFile_));
}

void ClipExport::mailSizeAnswered(bool proceed) {
    if (proceed) {
        openMailComposer(false);
        return;
    }
    removeExportFile(true);
    // For play type 5 playback is left as it is, the same as in mailFinished.
    if (env_.playType() != 5) env_.resumePlayback();
}

void ClipExport::mailFinished(kit::MailComposer::Result result, bool exitFlag) {
    static const char* const names[] = {"Result: canceled", "Result: saved", "Result: sent", "Result: failed"};
    const int index = int(result);
    // The index is checked before the lookup, so a result outside the four names logs "not sent"
    // and does not read past the table.
    vm_log("%s", index >= 0 && index < 4 ? names[index] : "Result: not sent");
    if (mailOpen_) {
        removeExportFile(true);
        mailOpen_ = false;
    }
    if (exitFlag)
        env_.quitPlayback();
    else if (env_.playType() != 5)
        env_.resumePlayback();
}

void ClipExport::openInFinished(bool exitFlag) {
    // The file goes before playback moves on, whether the menu was used or dismissed.
    removeExportFile(true);
    if (exitFlag)
        env_.quitPlayback();
    else
        env_.resumePlayback();
}

void ClipExport::albumSaveFinished(const std::string& error) {
    env_.hideActivityView();
    if (!error.empty()) env_.showAlert("Failed to save the video to the photo album.", error);
    // Runs after success and failure alike.
    removeExportFile(true);
    env_.resumePlayback();
}

void ClipExport::removeExportFile(bool clearList) {
    if (!exportFile_.empty()) {
        // A failed delete is ignored and the path forgotten all the same, so a repeated call, such
        // as the destructor's, has nothing left to do.
        std::error_code ec;
        fs::remove(exportFile_, ec);
        exportFile_.clear();
    }
    if (!clearList) return;
    // For a zipped export this only forgets the movie paths; the file deleted above was the
    // archive, not the movies.
    movies_.clear();
    // Done with these clips: the range screen's export folder may go.
    if (!exportDir_.empty()) TranscodeExports::shared().hostFinished(exportDir_);
    exportDir_.clear();
}
