// The cut to movie clips: the session's request, the clip names gathered from real FFmpeg
// clips (checked with ffprobe), renames that keep both clips, the failure text on a full
// tmpfs, and the export folders that cleaners must leave alone while an export is in flight.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "playback/screens/PBEditPlayCut.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "tests/app/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The result is the raw status from std::system, so only a comparison with 0 is meaningful: 0
// means the command ran and succeeded. Callers wrap paths in single quotes, so a path must not
// contain one itself.
int shell(const std::string& command) { return std::system(command.c_str()); }

// A one-second H.264 clip.
void makeClip(const fs::path& path) {
    // A fatal assertion in a helper returns from the helper only, so a failed encode is recorded
    // but the calling test carries on. Reading from /dev/null stops ffmpeg from consuming the
    // test's standard input.
    ASSERT_EQ(shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p "
                    "-f mov '" + path.string() + "' </dev/null"),
              0);
}

// True only if ffprobe can open the file as media, so a missing file or one holding just text such
// as "x" gives false.
bool probes(const fs::path& path) { return shell("ffprobe -v error '" + path.string() + "' >/dev/null 2>&1") == 0; }

size_t fileCount(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    // With the error code, a directory that cannot be opened yields the end iterator and a count
    // of 0. A count of 0 therefore does not prove that the directory exists.
    for (auto it = fs::directory_iterator(dir, ec); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(EditPlayCut, RequestCarriesTheSevenKeys) {
    PBTranscodeRequestInput in;
    in.bkPlaybackPath = "/docs/Backup";
    in.fileName = "cam_20261215.zkv";
    in.exportDir = "/docs/Transcode/3";
    in.channelText = "CH12";
    in.head = 1000.6;
    in.tail = 1060;
    in.maxFileSize = 2048;
    const PBDictionary d = pbTranscodeRequest(in);
    EXPECT_EQ(d.size(), 7u);
    EXPECT_EQ(d.at("Transcode_ZKV_File"), "/docs/Backup/cam_20261215.zkv");
    EXPECT_EQ(d.at("Transcode_Output_File"), "/docs/Transcode/3/cam_20261215.mov");
    EXPECT_EQ(d.at("Transcode_CH"), "12");
    // The head of 1000.6 comes out as 1000, so the fraction is dropped; rounding would give 1001.
    EXPECT_EQ(d.at("Transcode_Start_Time"), "1000");
    EXPECT_EQ(d.at("Transcode_End_Time"), "1060");
    EXPECT_EQ(d.at("Transcode_Min_Disk_Size"), "50");
    EXPECT_EQ(d.at("Transcode_Max_File_Size"), "2048");

    const struct {
        std::optional<std::string> text;
        int channel;
    } channels[] = {{std::nullopt, 1}, {"CH", 1}, {"C", 1}, {"CH3", 3}, {"CHx", 1}, {"CH99999999999", 1}};
    // Text without a usable number falls back to channel 1, and so does a number too large for an
    // int, such as 99999999999.
    for (const auto& c : channels) EXPECT_EQ(pbTranscodeChannel(c.text), c.channel) << c.text.value_or("(none)");
    EXPECT_EQ(pbClipBaseName("a.zkv.zkv"), "a");
}

TEST(EditPlayCut, CameraChannelNamesBecomeTheListAndCollisionsKeepBoth) {
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    // The session's outputs carry the channel; name_1.mov is already there (a second part the
    // session wrote without it), so name_CH2_1.mov must not overwrite it.
    for (const char* f : {"rec_CH2.mov", "rec_CH2_1.mov", "rec_1.mov"}) makeClip(dir / f);
    // With the last argument false the channel leaves the names: rec_CH2 becomes rec. As rec_1 is
    // already taken, the list reaches rec_2, and three files give three names.
    const auto names = pbGatherClipNames(dir, "rec", "CH2", false);
    EXPECT_EQ(names, (std::vector<std::string>{"rec", "rec_1", "rec_2"}));
    EXPECT_EQ(fileCount(dir), 3u) << "no clip lost";
    for (const auto& n : names) EXPECT_TRUE(probes(dir / (n + ".mov"))) << n;
}

TEST(EditPlayCut, RecorderNamesKeepTheChannelAndAGapEndsTheList) {
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    for (const char* f : {"rec_CH2.mov", "rec_CH2_1.mov", "rec_CH2_3.mov"}) makeClip(dir / f);
    // The numbered parts are followed from _1 upwards until one is absent. There is no _2 here, so
    // _3 is not listed although it exists.
    EXPECT_EQ(pbGatherClipNames(dir, "rec", "CH2", true), (std::vector<std::string>{"rec_CH2", "rec_CH2_1"}));
    EXPECT_TRUE(pbGatherClipNames(dir, "other", "CH2", true).empty()) << "no file under the name: the host is not called";
    EXPECT_TRUE(pbGatherClipNames(dir / "missing", "rec", "CH2", false).empty());
}

TEST(EditPlayCut, CleanersLeaveExportsInFlight) {
    testsupport::TempDir documents;
    TranscodeExports exports;
    // The returned handle is what marks an export as in flight; resetting it ends that state.
    auto mailing = exports.begin(documents.path());
    auto finished = exports.begin(documents.path());
    ASSERT_TRUE(mailing && finished);
    // Separate folders let both exports use the same file name, rec.mov, without touching each
    // other.
    EXPECT_NE(mailing->dir(), finished->dir());
    makeClip(mailing->dir() / "rec.mov");
    std::ofstream(finished->dir() / "rec.mov") << "x";
    // The path is copied first because the handle cannot be asked for it after the reset.
    const fs::path finishedDir = finished->dir();
    finished.reset();
    EXPECT_EQ(exports.inFlight(), 1u);

    // The view's tear-down, a new cut and the saver all clean this way.
    exports.clearIdle(documents.path());
    EXPECT_FALSE(fs::exists(finishedDir));
    EXPECT_TRUE(probes(mailing->dir() / "rec.mov")) << "the clip being mailed survives";

    // A failed cut removes only its own outputs.
    auto failing = exports.begin(documents.path());
    ASSERT_TRUE(failing);
    std::ofstream(failing->dir() / "rec.mov") << "partial";
    // With no room required, a plain failure gives text 10; the storage text is 32.
    EXPECT_EQ(pbFailedCut("FAIL", *failing, 0), 10);
    EXPECT_EQ(fileCount(failing->dir()), 0u);
    EXPECT_TRUE(fs::exists(mailing->dir() / "rec.mov"));

    failing.reset();
    mailing.reset();
    exports.clearIdle(documents.path());
    // Once no export is in flight, cleaning removes the common root folder too, not just the
    // folders in it.
    EXPECT_FALSE(fs::exists(TranscodeExports::root(documents.path())));
}

TEST(EditPlayCut, AFullDiskShowsTheStorageText) {
    // The DISK_FULL reply is enough for the storage text by itself, even with a required room of
    // 0.
    EXPECT_EQ(pbCutFailureText("DISK_FULL", "/", 0), 32);
    testsupport::TempDir tmp;
    const fs::path mountPoint = fs::path(tmp.path()) / "small";
    fs::create_directory(mountPoint);
    // A 2 MB tmpfs in a mount namespace of a child process of its own, so nothing outside sees it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through exit codes and leaves by _exit, so it never runs the parent's
    // remaining tests or the TempDir destructor, which would act on the parent's folder.
    if (child == 0) {
        // Making every mount private after unshare matters: where the root is shared, the new
        // tmpfs would otherwise propagate back to the parent's namespace. Code 77 tells the parent
        // to skip.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0)
            _exit(77);
        TranscodeExports exports;
        auto other = exports.begin(mountPoint);
        auto cut = exports.begin(mountPoint);
        if (!other || !cut) _exit(1);
        { std::ofstream(other->dir() / "kept.mov") << "clip"; }
        {
            std::ofstream fill(cut->dir() / "rec.mov", std::ios::binary);
            const std::string block(64 * 1024, 'x');
            // 64 blocks of 64 KiB make 4 MiB, twice what the tmpfs holds, so the stream fails
            // partway and ends the loop. The enclosing block closes the file before the failure is
            // handled.
            for (int i = 0; i < 64 && fill; ++i) fill << block;
        }
        // Each later check runs only while the code is still 0, so the exit status names the first
        // one that failed.
        int code = pbFailedCut("FAIL", *cut, 50) == 32 ? 0 : 2;
        if (code == 0 && fileCount(cut->dir()) != 0) code = 3;
        if (code == 0 && !fs::exists(other->dir() / "kept.mov")) code = 4;
        // The outputs are gone by now, so the small disk has room for a requirement of 1 and the
        // same reply gives the general text 10 instead of 32.
        if (code == 0 && pbCutFailureText("FAIL", cut->dir(), 1) != 10) code = 5;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 full disk text, 3 outputs left, 4 another export removed, 5 room misread";
}

TEST(EditPlayFiles, TwoViewsInARowKeepTheSecondsFilesAndTheExportInFlight) {
    testsupport::TempDir documents;
    const fs::path thumbs = PBEditPlayFiles::thumbnailDir(documents.path());
    fs::create_directories(thumbs);
    std::ofstream(thumbs / "old.jpg") << "first view";
    // The files object is given only the documents path, so the export has to be registered in the
    // shared instance for the clean-up to know of it.
    auto mailing = TranscodeExports::shared().begin(documents.path());
    ASSERT_TRUE(mailing);
    makeClip(mailing->dir() / "rec.mov");

    PBEditPlayFiles files;
    // An earlier removal still held up on the queue when the first view goes.
    std::promise<void> slow;
    std::shared_future<void> slowDone = slow.get_future().share();
    // The closure holds its own copy of the shared future and blocks the queue until the promise
    // is set, so the clean-up posted next has to wait behind it.
    files.post([slowDone] { slowDone.wait(); });
    files.clearTemporaryDirectories(documents.path());

    // The second view's session waits for that clean-up before writing its thumbnails.
    std::atomic<bool> started{false};
    std::thread second([&] {
        files.waitClearTemporaryDirectories();
        fs::create_directories(thumbs);
        std::ofstream(thumbs / "new.jpg") << "second view";
        started = true;
    });
    // This allows up to 100 x 2 ms, about 200 ms, for a session that wrongly starts early to show
    // itself.
    for (int i = 0; i < 100 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The check must not be fatal: returning here would destroy a joinable thread, which
    // terminates the process, with the queue still blocked.
    EXPECT_FALSE(started) << "the session started before the earlier clean-up";
    slow.set_value();
    second.join();

    EXPECT_FALSE(fs::exists(thumbs / "old.jpg"));
    EXPECT_TRUE(fs::exists(thumbs / "new.jpg"));
    EXPECT_TRUE(probes(mailing->dir() / "rec.mov")) << "the tear-down leaves a clip under export";
    mailing.reset();
    files.clearTemporaryDirectories(documents.path());
    // The clean-up runs on the queue, so the folder can be checked only after this wait.
    files.waitClearTemporaryDirectories();
    EXPECT_FALSE(fs::exists(TranscodeExports::root(documents.path())));
}
