// The export of transcoded clips that the playback library hands the home screen: one movie
// alone or several zipped, named after the clip's start time, sent by mail, to another app or
// into the photo album. Whatever path an export takes (sent, cancelled, refused, failed), the
// export file is deleted at its end; the library's own movies stay in its folder.
//
// Main thread, except the photo-album save, which the environment runs on a worker and ends
// with albumSaveFinished() on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/MailComposer.h"

// What an export uses of the home screen, the timeline screen and the platform services.
class ClipExportEnv {
public:
    virtual ~ClipExportEnv() = default;
    virtual std::string appBackupTempPath() const { return {}; }
    virtual int playType() const { return 0; }
    // The timeline screen's playback while an export runs.
    virtual void pausePlayback() {}
    virtual void resumePlayback() {}
    virtual void quitPlayback() {}
    // An alert with the localised `key` (and the `detail` of a failure, when given) and one OK button.
    virtual void showAlert(const std::string& key, const std::string& detail = {}) {}
    // The mail-size question: Continue calls mailSizeAnswered(true), Cancel (false).
    virtual void askMailSize(int megabytes) {}
    // Whether mail can be written at all (kit::MailComposer::canSendMail).
    virtual bool canSendMail() const { return kit::MailComposer::canSendMail(); }
    // Presents the composer; its end must reach mailFinished().
    virtual void presentMail(const std::string& subject, const std::string& file, const std::string& mimeType) {}
    // The open-in menu for the file; false when no app can take it.
    virtual bool presentOpenIn(const std::string& file) { return false; }
    // Starts saving the files into the album on a worker (waiting for other media saves);
    // albumSaveFinished() follows on the main thread once the album holds its copies (the
    // export file goes then), with the error when nothing could be saved.
    virtual void saveToAlbum(const std::vector<std::string>& files) {}
    // The busy view while the album save runs.
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
};

class ClipExport {
public:
    enum Action { kMail = 1, kOtherApp = 2, kPhotoAlbum = 3 };
    static constexpr uint64_t kMailSizeLimit = 2097152;  // larger files ask first

    explicit ClipExport(ClipExportEnv& env) : env_(env) {}
    ~ClipExport() { removeExportFile(true); }

    // The name of an export: the start time ("%d%02d%02d%02d%02d%02d", UTC) followed by the
    // first prefix from its first "_" on, when the prefix has a "_" and begins with another
    // time (letter case ignored); none when the name stays.
    static std::optional<std::string> exportName(const std::string& firstPrefix,
                                                 std::chrono::system_clock::time_point start);
    // The size in MiB to warn about before mailing, or none when the file goes at once.
    static std::optional<int> mailSizeWarning(uint64_t bytes);

    // pbTimelineSearch:didTranscodeFileInDir:prefixFileNames:fromStartDate:toEndDate:fileAction:
    void didTranscodeFiles(const std::string& dir, const std::vector<std::string>& prefixes,
                           std::chrono::system_clock::time_point start, int fileAction);
    // openMailComposer: with or without the size check.
    void openMailComposer(bool checkSize);
    // The size question's answer: Continue mails, Cancel deletes and resumes (not for play type 5).
    void mailSizeAnswered(bool proceed);
    // The composer's end; `exitFlag` is set when the application left the foreground meanwhile.
    void mailFinished(kit::MailComposer::Result result, bool exitFlag = false);
    // The open-in menu's end; `exitFlag` as for mail.
    void openInFinished(bool exitFlag = false);
    // `error` empty: saved; otherwise the user is told why the clip is not in the album.
    void albumSaveFinished(const std::string& error = {});
    // removeExportFile: deletes the export file; with `clearList` also forgets the movies.
    void removeExportFile(bool clearList);

    const std::string& exportFile() const { return exportFile_; }
    const std::vector<std::string>& movExportArray() const { return movies_; }
    bool mailOpen() const { return mailOpen_; }

private:
    ClipExportEnv& env_;
    std::string exportFile_;
    std::string exportDir_;  // the folder the clips came in, held until the host is done
    std::vector<std::string> movies_;
    bool mailOpen_ = false;
};
