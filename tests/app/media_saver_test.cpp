/*
 * Checks that queued media files reach the photo album, that the overlay is shown and hidden as
 * expected, and that the Transcode folder goes when saving ends. Each test builds a fixture with a
 * temporary photo library, gives its counting hooks to a saver, queues files and then polls until
 * the counters and the album show the expected state. Polling is needed because saving goes on in
 * the background while the overlay hooks run on the main loop, which the test thread must drive
 * itself. Two tests first block the library's worker, so that the files are certain to be queued
 * together.
 */
#include "app/MediaSaver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "compat/FolderHold.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "tests/kit/test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::TempDir;

// Members are built in this order and destroyed in reverse, so the folder exists before the
// library placed inside it. The hooks point back into the fixture, which is why tests declare it
// before the saver: the saver then goes first.
struct Fixture {
    TempDir dir;
    kit::PhotoLibrary library{dir / "Photos"};
    std::atomic<int> shows{0}, hides{0}, saverEnds{0};
    std::atomic<bool> overlayShown{false};  // both hooks run on the main thread, in order

    // Blocks until the library has answered the authorization request, whatever the status, so no
    // test queues a file before that. The callback refers to a local promise, which works only
    // because the constructor waits for it here.
    Fixture() {
        std::promise<void> granted;
        library.requestAuthorization([&](kit::PhotoAuthorizationStatus) { granted.set_value(); });
        granted.get_future().get();
        fs::create_directories(dir / "Documents");
    }
    MediaSaver::Hooks hooks(std::function<void()> ending = nullptr) {
        return MediaSaver::Hooks{[this](int kind) {
                                     // The comparison adds 1 for kind 6 and 0 otherwise, while any
                                     // kind marks the overlay as shown. A show with another kind
                                     // thus leaves the count too low.
                                     shows += kind == 6;
                                     overlayShown = true;
                                 },
                                 [this] {
                                     ++hides;
                                     overlayShown = false;
                                 },
                                 [this, ending] {
                                     // The count goes up before the test's own callback runs, so a
                                     // file queued from that callback comes after this end was
                                     // counted.
                                     ++saverEnds;
                                     if (ending) ending();
                                 }};
    }
    fs::path clip(const std::string& name) {
        const fs::path path = dir / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. The text has no line break, which lets albumFiles read it back
        // with one getline.
        std::ofstream(path, std::ios::binary) << "clip " << name;
        return path;
    }
    // Returns the first line of every asset in the library's order, so one comparison checks both
    // content and order. While the album doesn't exist yet the result is empty, so a wait can poll
    // it from the start.
    std::vector<std::string> albumFiles() {
        std::vector<std::string> contents;
        if (auto album = library.albumWithTitle("Vistamoor"))
            for (const auto& asset : library.assetsInAlbum(album->localIdentifier)) {
                std::ifstream in(library.pathOf(asset));
                std::string text;
                std::getline(in, text);
                contents.push_back(text);
            }
        return contents;
    }
    // Runs the main loop (this thread stands in for the main thread) until `done`.
    bool until(const std::function<bool()>& done) {
        // Each attempt drains the main loop before asking the condition; without that the hide
        // hook would not run and a wait for it would fail.
        return testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return done();
        });
    }
};

TEST(MediaSaver, SavesEveryQueuedFileIncludingOneQueuedAsTheSaverEnds) {
    Fixture f;
    fs::create_directories(f.dir / "Documents/Transcode");
    compat::LogCapture log;
    // The ending hook needs the saver but is itself an argument of the saver's constructor. The
    // pointer closes that circle and is set before the first file is queued.
    MediaSaver* saverRef = nullptr;
    // Lets only the first saver end queue the late file; otherwise every end would queue it again
    // and start another saver.
    std::atomic<bool> queuedLate{false};
    const fs::path late = f.clip("late.mp4");
    MediaSaver saver(f.library, f.dir / "Documents", f.hooks([&] {
        // The first saver thread has found the queue empty and is ending: queue one more now.
        if (!queuedLate.exchange(true)) saverRef->saveMediaWithThread(late.string());
    }));
    saverRef = &saver;

    // Hold the library's worker until both paths are queued, so the two are in quick succession.
    std::promise<void> release;
    // A shared future can be copied into the callback's closure, whereas a plain future could only
    // be moved there.
    std::shared_future<void> released = release.get_future().share();
    f.library.createAlbum("Vistamoor", [released](bool, const std::string&) { released.wait(); });
    saver.saveMediaWithThread(f.clip("first.mp4").string());
    saver.saveMediaWithThread(f.clip("second.mp4").string());
    release.set_value();
    // The first saver's hide may run before the late file is queued (the late file then shows the
    // overlay again and its saver hides it) or after it (only the last saver hides it).
    ASSERT_TRUE(f.until([&] {
        return f.albumFiles().size() == 3 && f.saverEnds == 2 && f.hides >= 1 && !f.overlayShown;
    })) << f.albumFiles().size() << " saved, " << f.saverEnds << " saver ends, " << f.hides << " hides";
    EXPECT_LE(f.hides, 2);
    EXPECT_EQ(f.albumFiles(), (std::vector<std::string>{"clip first.mp4", "clip second.mp4", "clip late.mp4"}));
    // Shows count files and ends count savers: the first two files share a saver and the late one
    // gets its own, hence 3 against 2.
    EXPECT_EQ(f.shows, 3);
    EXPECT_EQ(saver.mediaProcessCount(), 0);
    EXPECT_FALSE(saver.isMediaSaveThreadRun());
    EXPECT_FALSE(fs::exists(f.dir / "Documents/Transcode")) << "removed once no save is under way";
}

TEST(MediaSaver, TwoFilesInQuickSuccessionShareOneSaverAndOneHide) {
    Fixture f;
    compat::LogCapture log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MediaSaver saver(f.library, f.dir / "Documents", f.hooks());
    // Hold the library's worker so both paths are queued before the first save completes.
    f.library.createAlbum("Vistamoor", [released](bool, const std::string&) { released.wait(); });
    saver.saveMediaWithThread(f.clip("a.mp4").string());
    saver.saveMediaWithThread(f.clip("b.mp4").string());
    // Certain at this point, because the worker is still held and the first save can't complete
    // before the release.
    EXPECT_TRUE(saver.isMediaSaveThreadRun());
    release.set_value();
    ASSERT_TRUE(f.until([&] { return f.albumFiles().size() == 2 && f.hides == 1; }));
    EXPECT_EQ(f.albumFiles(), (std::vector<std::string>{"clip a.mp4", "clip b.mp4"}));
    EXPECT_EQ(f.saverEnds, 1) << "one saver thread took both";
}

TEST(MediaSaver, AFailedSaveIsLoggedAndTheQueueGoesOn) {
    Fixture f;
    compat::LogCapture log;
    MediaSaver saver(f.library, f.dir / "Documents", f.hooks());
    // Nothing was written at this path, so the save must fail, and the file queued next has to get
    // through all the same.
    saver.saveMediaWithThread((f.dir / "missing.mp4").string());
    saver.saveMediaWithThread(f.clip("present.mp4").string());
    ASSERT_TRUE(f.until([&] { return f.hides == 1; }));
    EXPECT_EQ(f.albumFiles(), std::vector<std::string>{"clip present.mp4"});
    EXPECT_TRUE(log.contains("saveMedia: Failed to add the asset to the custom photo album"));
    EXPECT_TRUE(log.contains("OK"));
    // A failed save is counted down as well; if it were not, the count would stay at 1.
    EXPECT_EQ(saver.mediaProcessCount(), 0);
}

TEST(MediaSaver, TheLastSaveSparesAClipFolderStillHeld) {
    Fixture f;
    const fs::path transcode = f.dir / "Documents/Transcode";
    fs::create_directories(transcode / "1");
    fs::create_directories(transcode / "2");
    std::ofstream(transcode / "1/rec.mov") << "being mailed";
    std::ofstream(transcode / "2/rec.mov") << "saved";
    auto mailing = compat::FolderHold::acquire(transcode / "1");
    ASSERT_TRUE(mailing);
    MediaSaver saver(f.library, f.dir / "Documents", f.hooks());
    saver.saveMediaWithThread((transcode / "2/rec.mov").string());
    ASSERT_TRUE(f.until([&] { return f.hides == 1 && saver.mediaProcessCount() == 0; }));
    EXPECT_TRUE(fs::exists(transcode / "1/rec.mov")) << "a clip under export survives the clean-up";
    EXPECT_FALSE(fs::exists(transcode / "2"));
    mailing.reset();
    // This clip lies outside Transcode, so it is the end of saving, not the source path, that
    // triggers the removal.
    saver.saveMediaWithThread(f.clip("later.mp4").string());
    ASSERT_TRUE(f.until([&] { return f.hides == 2 && saver.mediaProcessCount() == 0; }));
    EXPECT_FALSE(fs::exists(transcode)) << "nothing held: the folder goes";
}

TEST(MediaSaver, SavesPicturesAndTheFileLeftByALibraryThread) {
    Fixture f;
    compat::LogCapture log;
    MediaSaver saver(f.library, f.dir / "Documents", f.hooks());
    const std::vector<uint8_t> notPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'x'};  // the magic is enough to keep it
    saver.saveMedia(MediaPicture{notPng});
    saver.setPMediaFileName(f.clip("recording.mp4").c_str());
    saver.saveMediaFromOtherThread();
    saver.saveMediaFromOtherThread();  // the name was taken: nothing more
    ASSERT_TRUE(f.until([&] { return saver.mediaProcessCount() == 0 && f.albumFiles().size() == 2; }));
    // The wait above has seen two files in this album, so it exists and the result can be
    // dereferenced unchecked.
    auto album = f.library.albumWithTitle("Vistamoor");
    const auto assets = f.library.assetsInAlbum(album->localIdentifier);
    EXPECT_EQ(assets[0].mediaType, kit::PhotoMediaType::Image);
    EXPECT_EQ(assets[1].mediaType, kit::PhotoMediaType::Video);
}

}  // namespace
