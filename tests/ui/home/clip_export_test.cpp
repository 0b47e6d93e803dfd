// The clip export: names, the zip of several channels (checked with unzip and ffprobe), the
// mail size rule, and the export file deleted on every path it can take.
#include "ui/home/ClipExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "playback/screens/PBEditPlayCut.h"

#include "tests/kit/test_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeers::shell;
using testpeers::TempDir;

// 2024-03-07 09:00:00 UTC.
const auto kStart = std::chrono::system_clock::from_time_t(1709802000);

// The environment presents nothing and answers at once. Pauses, resumes, quits and alerts go into
// one log in the order they happen, while files handed to mail, another app or the album land in
// fields of their own, so the end of the log tells how playback was left.
class ExportEnv : public ClipExportEnv {
public:
    std::string backup;
    int type = 1;
    bool openInWorks = true, mailWorks = true;
    std::vector<std::string> log;
    std::string mailedFile, mailedMime, mailedSubject, openedFile;
    std::vector<std::string> albumFiles;
    // Empty means the size question was never put, which differs from any number of megabytes.
    std::optional<int> askedMB;

    std::string appBackupTempPath() const override { return backup; }
    int playType() const override { return type; }
    void pausePlayback() override { log.push_back("pause"); }
    void resumePlayback() override { log.push_back("resume"); }
    void quitPlayback() override { log.push_back("quit"); }
    void showAlert(const std::string& key, const std::string& detail) override {
        // The colon appears only with a detail, so an alert without one is logged as just "alert "
        // and its key.
        log.push_back("alert " + key + (detail.empty() ? "" : ": " + detail));
    }
    void askMailSize(int mb) override { askedMB = mb; }
    bool canSendMail() const override { return mailWorks; }
    void presentMail(const std::string& subject, const std::string& file, const std::string& mime) override {
        mailedSubject = subject;
        mailedFile = file;
        mailedMime = mime;
    }
    // Returning false plays the case where no app can take the file, and no openInFinished call
    // follows it in the tests.
    bool presentOpenIn(const std::string& file) override {
        openedFile = file;
        return openInWorks;
    }
    void saveToAlbum(const std::vector<std::string>& files) override { albumFiles = files; }
};

// Seeking to size - 1 and writing one byte makes a file of exactly that length without writing its
// contents: 2097153 seeks to 2097152 and puts one byte there. The size must be at least 1, as
// there is no byte before the start to seek to.
void writeBytes(const fs::path& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    out.seekp(std::streamoff(size) - 1);
    out.put('x');
}

// Makes a real one-second movie of ten frames, so ffprobe has something to read after the unzip.
// It needs ffmpeg with libx264, and the path is put in single quotes, so it must not contain one
// itself.
bool makeMovie(const fs::path& path) {
    return shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" +
                 path.string() + "'") == 0;
}

TEST(ClipExport, NamesFollowTheStartTime) {
    struct Case {
        const char* prefix;
        // Empty means the name stays as it is, either because it already starts with the start
        // time or because it has no underscore. Otherwise the part before the first underscore is
        // replaced, so "20240307085959_ABC_1" keeps its whole "_ABC_1", and "_lead" just gains the
        // time in front.
        std::optional<std::string> name;
    } cases[] = {
        {"20240307090000_ABC_1", std::nullopt},
        {"20240307085959_ABC_1", "20240307090000_ABC_1"},
        {"export_CH2", "20240307090000_CH2"},
        {"nounderscore", std::nullopt},
        {"_lead", "20240307090000_lead"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipExport::exportName(c.prefix, kStart), c.name) << c.prefix;
}

TEST(ClipExport, MailSizeRule) {
    // The limit is 2 * 1048576 = 2097152 bytes and still passes without a question. Above it the
    // size is given in whole megabytes, rounded down, so one byte short of 3 MB is still reported
    // as 2.
    EXPECT_EQ(ClipExport::mailSizeWarning(2097152), std::nullopt);
    EXPECT_EQ(ClipExport::mailSizeWarning(2097153), 2);
    EXPECT_EQ(ClipExport::mailSizeWarning(3 * 1048576 - 1), 2);
    EXPECT_EQ(ClipExport::mailSizeWarning(0), std::nullopt);
}

TEST(ClipExport, TwoMoviesAreZippedForMailAndTheArchiveGoesAfterward) {
    TempDir dir, backup;
    ExportEnv env;
    env.backup = backup.path();
    ASSERT_TRUE(makeMovie(dir / "20240307090000_ABC_1.mov"));
    ASSERT_TRUE(makeMovie(dir / "20240307090000_ABC_2.mov"));
    ClipExport exporter(env);
    // Both names already begin with the start time, so no renaming is involved and the archive
    // takes the first of them.
    exporter.didTranscodeFiles(dir.path(), {"20240307090000_ABC_1", "20240307090000_ABC_2"}, kStart,
                               ClipExport::kOtherApp);
    const fs::path archive = backup / "20240307090000_ABC_1.zip";
    EXPECT_EQ(env.openedFile, archive.string());
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(shell("unzip -tq '" + archive.string() + "' >/dev/null"), 0);
    TempDir out;
    // Unpacking inside the fresh folder shows that the archive holds bare file names, since the
    // movies are then looked for directly under it.
    ASSERT_EQ(shell("cd '" + out.path().string() + "' && unzip -q '" + archive.string() + "'"), 0);
    for (const char* name : {"20240307090000_ABC_1.mov", "20240307090000_ABC_2.mov"})
        EXPECT_EQ(shell("ffprobe -v error '" + (out / name).string() + "' >/dev/null 2>&1"), 0) << name;
    // The archive has to exist until this call, because the other app may still be reading it
    // after being handed the path.
    exporter.openInFinished();
    EXPECT_FALSE(fs::exists(archive));
    // The library's movies stay in its folder.
    EXPECT_TRUE(fs::exists(dir / "20240307090000_ABC_1.mov"));
    EXPECT_EQ(env.log.front(), "pause");
}

// Every path ends with the export file gone.
TEST(ClipExport, TheExportFileIsDeletedOnEveryPath) {
    // The step is what the user or system does after the export was handed over. With kNone the
    // export has already ended inside didTranscodeFiles, as with no mail account or an unknown
    // action.
    enum Step { kNone, kOpenInEnds, kMailSent, kMailCancelled, kSizeContinueSent, kSizeCancel, kAlbumEnds };
    struct Case {
        const char* name;
        int action;
        uint64_t size;
        bool openInWorks, mailWorks;
        Step step;
        const char* lastLog;
    } cases[] = {
        {"mail, small, sent", ClipExport::kMail, 2097152, true, true, kMailSent, "resume"},
        {"mail, cancelled", ClipExport::kMail, 1000, true, true, kMailCancelled, "resume"},
        {"mail, large, continue", ClipExport::kMail, 2097153, true, true, kSizeContinueSent, "resume"},
        {"mail, large, cancel", ClipExport::kMail, 2097153, true, true, kSizeCancel, "resume"},
        {"mail, no account", ClipExport::kMail, 1000, true, false, kNone, "resume"},
        {"open-in", ClipExport::kOtherApp, 1000, true, true, kOpenInEnds, "resume"},
        {"open-in, no app", ClipExport::kOtherApp, 1000, false, true, kNone, "resume"},
        {"album", ClipExport::kPhotoAlbum, 1000, true, true, kAlbumEnds, "resume"},
        {"unknown action", 9, 1000, true, true, kNone, "resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, backup;
        ExportEnv env;
        env.backup = backup.path();
        env.openInWorks = c.openInWorks;
        env.mailWorks = c.mailWorks;
        // The file's stamp is ten minutes before kStart, so the exporter has to rename it, and the
        // checks below follow the renamed file.
        writeBytes(dir / "20240307085000_ABC_1.mov", c.size);
        ClipExport exporter(env);
        exporter.didTranscodeFiles(dir.path(), {"20240307085000_ABC_1"}, kStart, c.action);
        const fs::path renamed = dir / "20240307090000_ABC_1.mov";
        switch (c.step) {
        case kMailSent:
            EXPECT_EQ(env.mailedFile, renamed.string());
            EXPECT_EQ(env.mailedMime, "video/quicktime") << "the container's own type, which mail programs play";
            EXPECT_EQ(env.mailedSubject, "Video Event");
            EXPECT_TRUE(fs::exists(renamed));
            exporter.mailFinished(kit::MailComposer::Result::Sent);
            break;
        case kMailCancelled: exporter.mailFinished(kit::MailComposer::Result::Cancelled); break;
        case kSizeContinueSent:
            EXPECT_EQ(env.askedMB, 2);
            // Nothing may reach the mail screen before the question is answered; the file is
            // handed over by mailSizeAnswered(true), and mailFinished still has to follow.
            EXPECT_TRUE(env.mailedFile.empty());
            exporter.mailSizeAnswered(true);
            EXPECT_EQ(env.mailedFile, renamed.string());
            exporter.mailFinished(kit::MailComposer::Result::Sent);
            break;
        case kSizeCancel:
            EXPECT_EQ(env.askedMB, 2);
            exporter.mailSizeAnswered(false);
            break;
        case kOpenInEnds:
            EXPECT_EQ(env.openedFile, renamed.string());
            exporter.openInFinished();
            break;
        case kAlbumEnds:
            EXPECT_EQ(env.albumFiles, std::vector<std::string>{renamed.string()});
            exporter.albumSaveFinished();
            break;
        case kNone: break;
        }
        // These checks hold for every case: the file is gone, the exporter has forgotten its path
        // and list, and playback was resumed last.
        EXPECT_FALSE(fs::exists(renamed));
        EXPECT_TRUE(exporter.exportFile().empty());
        EXPECT_TRUE(exporter.movExportArray().empty());
        EXPECT_EQ(env.log.back(), c.lastLog);
    }
}

// The album takes the first movie only; mail gets every channel in one archive under the first
// prefix; a zip that fails deletes everything of the export and resumes.
TEST(ClipExport, AlbumTakesTheFirstMovieAndAFailedZipCleansUp) {
    TempDir dir, backup;
    ExportEnv env;
    env.backup = backup.path();
    writeBytes(dir / "20240307090000_A_1.mov", 100);
    writeBytes(dir / "20240307090000_A_2.mov", 100);
    {
        ClipExport exporter(env);
        exporter.didTranscodeFiles(dir.path(), {"20240307090000_A_1", "20240307090000_A_2"}, kStart,
                                   ClipExport::kPhotoAlbum);
        EXPECT_EQ(env.albumFiles, std::vector<std::string>{(dir / "20240307090000_A_1.mov").string()});
        exporter.albumSaveFinished();
    }
    EXPECT_TRUE(fs::exists(dir / "20240307090000_A_2.mov"));

    // The finished album save deleted the first movie, so it is written again for the mail export.
    writeBytes(dir / "20240307090000_A_1.mov", 100);
    ClipExport exporter(env);
    // The second movie is missing: no archive, the first movie deleted, the alert, resumed.
    fs::remove(dir / "20240307090000_A_2.mov");
    // Two names for mail mean an archive is needed, and the missing second movie makes that fail
    // after the first was already found.
    exporter.didTranscodeFiles(dir.path(), {"20240307090000_A_1", "20240307090000_A_2"}, kStart, ClipExport::kMail);
    EXPECT_FALSE(fs::exists(backup / "20240307090000_A_1.zip"));
    EXPECT_FALSE(fs::exists(dir / "20240307090000_A_1.mov"));
    EXPECT_TRUE(exporter.movExportArray().empty());
    // The size is checked with a fatal assertion because size() - 2 on a shorter log would wrap
    // around and read outside it. The alert must come just before the resume.
    ASSERT_GE(env.log.size(), 2u);
    EXPECT_EQ(env.log[env.log.size() - 2], "alert Failed to compress file!");
    EXPECT_EQ(env.log.back(), "resume");
    EXPECT_TRUE(env.mailedFile.empty());
}

}  // namespace

// The range screen hands its clips over in an export folder of their own, held until the host
// is done with them: the folder outlives every cleaner while the mail, share or album save
// runs, and is free once that has ended.
TEST(ClipExport, AHandedOverExportFolderIsFreeOnlyOnceTheHostIsDone) {
    // Each case brings the call that ends its action, so the checks before and after it are the
    // same for mail, sharing and the album.
    struct Case {
        const char* name;
        int action;
        uint64_t size;
        std::function<void(ClipExport&)> end;
    };
    // The refused mail is one byte over the 2097152 limit, which is what makes the size question
    // come up.
    const Case cases[] = {
        {"mail sent", ClipExport::kMail, 1000, [](ClipExport& e) { e.mailFinished(kit::MailComposer::Result::Sent); }},
        {"mail cancelled", ClipExport::kMail, 1000,
         [](ClipExport& e) { e.mailFinished(kit::MailComposer::Result::Cancelled); }},
        {"large mail refused", ClipExport::kMail, 2097153, [](ClipExport& e) { e.mailSizeAnswered(false); }},
        {"shared", ClipExport::kOtherApp, 1000, [](ClipExport& e) { e.openInFinished(); }},
        {"saved to the album", ClipExport::kPhotoAlbum, 1000, [](ClipExport& e) { e.albumSaveFinished(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir documents, backup;
        ExportEnv env;
        env.backup = backup.path();
        fs::path folder;
        {
            // The hold is a local of this block and is gone at its end. Handing it over first is
            // what keeps the folder held for the exporter after that.
            auto hold = TranscodeExports::shared().begin(documents.path());
            ASSERT_TRUE(hold);
            folder = hold->dir();
            TranscodeExports::shared().handOver(*hold);
        }
        writeBytes(folder / "20240307085000_ABC_1.mov", c.size);
        ClipExport exporter(env);
        exporter.didTranscodeFiles(folder.string(), {"20240307085000_ABC_1"}, kStart, c.action);
        EXPECT_TRUE(TranscodeExports::shared().held(folder)) << "held while the host works";
        // Clearing runs on the parent folder twice: now it must pass over the held folder, and
        // after the end call it must leave nothing of it.
        TranscodeExports::shared().clearIdle(documents.path());
        EXPECT_TRUE(fs::exists(folder));
        c.end(exporter);
        EXPECT_FALSE(TranscodeExports::shared().held(folder));
        TranscodeExports::shared().clearIdle(documents.path());
        EXPECT_FALSE(fs::exists(folder));
    }
    // The registry is shared by the whole process, so a hand-over left behind by one case would
    // still be counted here.
    EXPECT_EQ(TranscodeExports::shared().handedOver(), 0u);
}
