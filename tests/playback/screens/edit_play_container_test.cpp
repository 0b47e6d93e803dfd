// The range screen in its container, as the program opens it: a start that fails (the recorder
// refuses the connection) removes this session's partial download, but never a received
// recording (type 2), which the container restarts on the host's word.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"

namespace {

namespace fs = std::filesystem;

// A loopback port nobody listens on: bound, then let go.
int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// A one-channel recorder at a refused port, a range start and the file the range goes to.
class RangeHost : public PBTestHost {
public:
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return 1; }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override { return "1"; }
    std::optional<int> channelForPBTimelineSearch(Session) override { return 1; }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return false; }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return true; }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return "127.0.0.1"; }
    std::optional<int> portForPBTimelineSearch(Session) override { return refused; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return "admin"; }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return "admin123"; }
    std::optional<std::string> pbDLStartTimeForPBTimelineSearch(Session) override { return "2024/1/2 3:4:5"; }
    std::optional<std::string> pbDLFilePathForPBTimelineSearch(Session) override { return file.string(); }
    int refused = refusedPort();
    fs::path file;
};

TEST(RangeContainer, AFailedStartRemovesOnlyThisSessionsDownloadNeverAReceivedRecording) {
    kit::RunLoop::main().runUntilIdle();
    UtilityBase::globalInit();
    PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
    screens::pbRegisterRangeScreen();
    const fs::path dir = decode_test::tempDir() + "/range-container";
    fs::remove_all(dir);
    fs::create_directories(dir / "Documents");
    PBTimeLinePlayView::setDocumentsDirectory((dir / "Documents").string());
    RangeHost host;
    host.alertTexts = {{kPBAlertDownloadFailed, "Download failed!"}};
    ASSERT_NE(host.refused, 0);
    compat::LogCapture log;
    auto released = [&] {
        int n = 0;
        for (const std::string& l : log.lines()) n += l.find("PBEditPlayView deallocPlayBack") != std::string::npos;
        return n;
    };
    auto home = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(home);

    struct Case {
        const char* name;
        int type;
        bool kept;
    };
    for (const Case c : {Case{"a download of a list's range", 1, false}, Case{"a received recording", 2, true}}) {
        SCOPED_TRACE(c.name);
        host.file = dir / ("range_" + std::to_string(c.type) + ".zkv");
        std::ofstream(host.file) << "recorded";
        auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, c.type, nullptr, false,
                                                                        kit::Rect{0, 0, 390, 753});
        ASSERT_TRUE(container);
        nav->pushViewController(container, false);
        // A received recording opens nothing by itself; the host restarts it.
        if (c.type == 2) container->pbTimelineSearch()->restartPlayback();
        auto* view = dynamic_cast<screens::PBEditPlayView*>(UtilityPB::shared().pbTimelineSearch->pbEditPlayController()
                                                                ->editPlayView());
        ASSERT_TRUE(view);
        if (!c.kept) {
            // The failure removes the download on the high-priority queue.
            EXPECT_TRUE(pbtest::mainUntil([&] { return !fs::exists(host.file); }, 60));
        } else {
            // The restart runs on the high-priority queue (with the main loop's help) and posts the
            // failure before it ends; a removal the failure queued would run there too.
            auto idle = [] { return pbHighPriorityQueue().operationCount() == 0; };
            EXPECT_TRUE(pbtest::mainUntil(idle, 60));
            for (int i = 0; i < 2; ++i) {
                kit::RunLoop::main().runUntilIdle();
                EXPECT_TRUE(pbtest::mainUntil(idle, 30));
            }
            EXPECT_TRUE(fs::exists(host.file));
        }
        // Leaving stops the view off the main thread; it needs the main loop meanwhile.
        const int before = released();
        container->pbTimelineSearch()->exitPBTimelineSearch();
        EXPECT_TRUE(pbtest::mainUntil([&] { return released() > before; }, 60));
        nav->popViewController(false);
        container.reset();
        pbtest::mainUntil([] { return PBTimelineSearchRefCnt::timelineSearchRefCnt() == 0; }, 60);
    }
    pbScreens() = PBScreenFactory{};
    kit::RunLoop::main().runUntilIdle();
    PBEditPlayFiles::shared().waitClearTemporaryDirectories();  // the last view's clean-up
    fs::remove_all(dir);
}

}  // namespace
