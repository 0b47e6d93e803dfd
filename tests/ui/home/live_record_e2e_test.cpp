// End to end, headless: a live recording in the whole program against a simulated camera ends
// with the visit or the session it belongs to. Whether the user goes Back, the view is dropped
// or the stream drops and is relogged, the file is closed, handed to the program's album through
// its media saver, plays (ffprobe), and the next session's frames never go into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "compat/Log.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoView.h"
#include "kit/PhotoLibrary.h"
#include "live/controls/BarRules.h"
#include "live/controls/LivePanelView.h"
#include "live/view/VideoViewController.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"

using namespace homelive;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] testing::Environment* const kPhotoFolder = testing::AddGlobalTestEnvironment(new PhotoFolder);

const char* const kCameraUUID = "5D3C0A10-0000-4000-8000-00000000DE77";

// The product album's videos.
std::vector<fs::path> albumVideos() {
    std::vector<fs::path> files;
    for (const auto& asset : albumAssets())
        if (asset.mediaType == kit::PhotoMediaType::Video) files.push_back(kit::PhotoLibrary::shared().pathOf(asset));
    return files;
}

// ffprobe's count of the video frames of `file` ("codec,frames"), empty when it cannot read it.
std::string probeVideo(const fs::path& file) {
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,nb_read_frames -of csv=p=0 '" +
                                file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// How the recording's session ends.
enum class Leave { Back, Drop, Relogin };

struct RecordCase {
    const char* name;
    Leave leave;
};

class LiveRecording : public testing::TestWithParam<RecordCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeClip(dir / "cam.h264", "testsrc", 640, 360, 2));
        auto scenario = compat::parseJson(singleStreamScenario("login-ipcam-ptz.json", dir / "cam.h264", 640, 360));
        ASSERT_TRUE(scenario);
        if (GetParam().leave == Leave::Relogin) {
            // The camera drops every stream 5 s after its PLAY: the view relogs.
            auto* steps = (*(*scenario->asObject())["rtsp"].asObject())["steps"].asArray();
            for (size_t i = 0; i < steps->size(); ++i)
                if ((*steps)[i].find("stream")) {
                    steps->insert(steps->begin() + long(i) + 1,
                                  compat::JsonObject{{"reply", ""}, {"delay", 5}, {"close", true}});
                    break;
                }
        }
        camera = std::make_unique<testsupport::DevSim>(compat::writeJson(*scenario));
        ASSERT_TRUE(camera->ok()) << camera->error();
        writeAddressBook(dir, {{kCameraUUID, "Recorded camera", camera->port()}}, false);
        program = std::make_unique<Program>(dir);
        before = albumVideos().size();
    }
    void TearDown() override {
        if (program && program->navigation->viewControllers().size() > 1)
            program->navigation->popToRootViewController(false);
        if (program) pumpUntil([&] { return program->home->session().runningWorkers() == 0; }, 10);
        program.reset();
    }
    std::string logText() {
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        return lines;
    }
    // The camera's live view with moving pictures (a new session's first picture).
    VideoViewController* showing() {
        VideoViewController* live = nullptr;
        auto entry = program->home->list().front();
        const bool shown = pumpUntil(
            [&] {
                live = dynamic_cast<VideoViewController*>(program->navigation->topViewController());
                return live && live->myView && live->myView->bGetFirstImage && entry->loginState == 5;
            },
            15);
        EXPECT_TRUE(shown) << logText();
        return shown ? live : nullptr;
    }
    // Runs the main loop for `seconds` (frames keep coming meanwhile).
    static void pass(int seconds) { pumpUntil([] { return false; }, seconds); }

    apptest::TempDir dir;
    std::unique_ptr<testsupport::DevSim> camera;
    compat::LogCapture log;
    std::unique_ptr<Program> program;
    size_t before = 0;
};

}  // namespace

TEST_P(LiveRecording, TheRecordingReachesTheAlbumAndTheNextSessionStaysOutOfIt) {
    const Leave leave = GetParam().leave;
    decode::_tagVIDEOCHANNELS& tile = decode::g_video_ctl[0];
    program->tapRow(0);
    VideoViewController* live = showing();
    ASSERT_TRUE(live);
    kit::Button* record = live->livePanel->button(livecontrols::kBarRecord);
    ASSERT_TRUE(record && record->isEnabled());
    ASSERT_TRUE(program->tapOn(*record));
    ASSERT_TRUE(pumpUntil([&] { return tile.recSlot >= 0; }, 5)) << "no file opened at a key frame";
    pass(2);

    switch (leave) {
    case Leave::Back: program->navigation->popViewController(false); break;
    case Leave::Drop: live->dropConnect(nullptr); break;
    case Leave::Relogin:
        ASSERT_TRUE(pumpUntil([&] { return program->home->list().front()->loginState == 4; }, 10))
            << "the stream's drop started no relogin";
        break;
    }

    // The file goes to the album whole.
    std::vector<fs::path> videos;
    ASSERT_TRUE(pumpUntil(
        [&] {
            videos = albumVideos();
            return videos.size() == before + 1;
        },
        10))
        << "no recording in the album\n"
        << logText();
    const fs::path saved = videos.back();
    const uintmax_t size = fs::file_size(saved);
    EXPECT_GT(size, 10'000u) << "not a 36-byte stub";
    const std::string probed = probeVideo(saved);
    ASSERT_EQ(probed.rfind("h264,", 0), 0u) << probed;
    EXPECT_GE(std::atoi(probed.c_str() + 5), 25) << "at least a second of pictures";

    // The next session: its frames go to no recording, and the saved file stays as it is.
    if (leave != Leave::Relogin) {
        ASSERT_TRUE(pumpUntil([&] { return program->home->iViewState() == 0; }, 10));
        pumpUntil([&] { return program->home->session().runningWorkers() == 0; }, 10);
        program->tapRow(0);
    }
    live = showing();
    ASSERT_TRUE(live);
    pass(2);
    EXPECT_EQ(tile.record, 0);
    EXPECT_EQ(tile.recSlot, -1);
    EXPECT_EQ(live->recordCount(), 0);
    EXPECT_EQ(albumVideos().size(), before + 1);
    EXPECT_EQ(fs::file_size(saved), size);
}

INSTANTIATE_TEST_SUITE_P(Ends, LiveRecording,
                         testing::Values(RecordCase{"Back", Leave::Back}, RecordCase{"Drop", Leave::Drop},
                                         RecordCase{"Relogin", Leave::Relogin}),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });
