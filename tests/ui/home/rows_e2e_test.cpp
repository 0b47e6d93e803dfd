// The list rows' device actions in the whole program against simulated devices: a touch on a
// row's new-firmware mark runs the version check and ends in its prompt or its failure text; a
// login makes the product's album, and a file split off a running recording on another thread
// reaches that album.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/PhotoLibrary.h"
#include "kit/TableView.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/home/AddressbookCell.h"

using namespace homelive;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] testing::Environment* const kPhotoFolder = testing::AddGlobalTestEnvironment(new PhotoFolder);

const char* const kDeviceUUID = "5D3C0A10-0000-4000-8000-00000000F1A0";

class Rows : public testing::Test {
protected:
    void start(const std::string& scenario) {
        device = std::make_unique<testsupport::DevSim>(scenario);
        ASSERT_TRUE(device->ok()) << device->error();
        fs::remove_all(dir / "Documents");  // a fresh data folder for each start
        writeAddressBook(dir, {{kDeviceUUID, "Yard", device->port()}}, false);
        program = std::make_unique<Program>(dir);
        ASSERT_EQ(program->home->list().size(), 1u);
    }
    void TearDown() override {
        if (program) pumpUntil([&] { return program->home->session().runningWorkers() == 0; }, 10);
        program.reset();
    }
    // The type icon of the list's first row.
    kit::View* typeIcon() {
        kit::TableView& table = *program->home->table;
        table.reloadData();
        table.layoutIfNeeded();
        kit::TableViewCell* cell = table.cellForRow({0, 0});
        return cell ? cell->viewWithTag(100) : nullptr;
    }

    apptest::TempDir dir;
    compat::LogCapture log;
    std::unique_ptr<testsupport::DevSim> device;
    std::unique_ptr<Program> program;
};

// A device that offers newer firmware shows the upgrade prompt (declined here: the check's record
// goes); one whose status cannot be read shows the check's failure text.
TEST_F(Rows, TouchOnTheFirmwareMarkChecksTheDevice) {
    struct Case {
        const char* what;
        const char* route;
        bool offer;
    } cases[] = {
        {"offer", R"({"path": "/cgi-bin/supervisor/LastFirmware.cgi",
                      "body_lines": ["0", "OK", "Status=Downloading 20%", "Version=3.0"]})",
         true},
        {"failure", R"({"path": "/cgi-bin/supervisor/LastFirmware.cgi", "status": 500, "body": "x"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        start(std::string(R"({"http": {"routes": [)") + c.route + "]}}");
        auto yard = program->home->list().front();
        yard->connectMethod = 1;  // reached directly, as after a login

        // Without the mark the icon takes no touch.
        kit::View* icon = typeIcon();
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->isUserInteractionEnabled());
        yard->fwMark = 1;
        icon = typeIcon();
        ASSERT_TRUE(icon);
        ASSERT_TRUE(icon->isUserInteractionEnabled()) << "the marked row's icon takes touches";
        ASSERT_TRUE(program->tapOn(*icon));

        ASSERT_TRUE(pumpUntil([&] { return program->home->presentedAlert() != nullptr; }, 10)) << device->log();
        EXPECT_NE(device->captured().front().find("GET /cgi-bin/supervisor/LastFirmware.cgi"), std::string::npos);
        kit::AlertController* alert = program->home->presentedAlert();
        if (c.offer) {
            EXPECT_TRUE(program->home->bCheckUpgradeFWAlert);
            ASSERT_TRUE(yard->pUpGradeFW());
            EXPECT_STREQ(yard->pUpGradeFW()->chTargetVersion, "3.0");
            program->home->answerAlert("Skip");
            EXPECT_FALSE(yard->pUpGradeFW()) << "a declined offer drops the record";
        } else {
            EXPECT_EQ(alert->message(), "Failed to get information... Please try later.");
            EXPECT_FALSE(yard->pUpGradeFW());
        }
        EXPECT_EQ(yard->isUpgradeFW.load(), 0);
    }
}

// The first login makes the album (before anything is saved into it); a file the converter
// split off on a stream thread lands in it through the other-thread hand-off.
TEST_F(Rows, LoginMakesTheAlbumAndASplitRecordingLandsInIt) {
    const fs::path clip = dir / "cam.h264";
    ASSERT_TRUE(makeClip(clip, "testsrc", 320, 180, 1));
    start(singleStreamScenario("login-ipcam-ptz.json", clip, 320, 180));
    ASSERT_FALSE(kit::PhotoLibrary::shared().albumWithTitle("Vistamoor")) << "no album before the first login";
    program->tapRow(0);
    ASSERT_TRUE(pumpUntil([&] { return kit::PhotoLibrary::shared().albumWithTitle("Vistamoor").has_value(); }, 15))
        << "the login made no album";
    VideoViewController* live = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(program->navigation->topViewController());
            return live && live->myView && live->myView->bGetFirstImage;
        },
        15));

    // A finished piece of a recording, handed over by a thread that is not the main one.
    const fs::path piece = dir / "Documents/piece.mp4";
    fs::copy_file(clip, piece);
    const size_t before = albumAssets().size();
    std::thread stream([&] { live->host().saveMediaFromOtherThread(piece.string()); });
    stream.join();
    ASSERT_TRUE(pumpUntil([&] { return albumAssets().size() == before + 1; }, 10));
    program->navigation->popViewController(false);
}

}  // namespace
