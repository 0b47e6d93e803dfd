// The live face capture end to end, headless: the face camera of tools/devsim answering the face
// commands on its HTTP listener and streaming an H.264 clip on its RTSP listener, the real live
// view with its relogin worker and live client, the face screen, the person editor and the
// capture screen. The capture screen asks for the face-detect stream, shows its pictures, and
// the login's outcome decides what goes to the camera.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "compat/Json.h"
#include "face_sim_support.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "tests/live/view/frame_device_scenario.h"
#include "tests/live/view/frame_test_host.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceDetailViewController.h"
#include "ui/analytics/FaceLiveViewController.h"

using namespace facetest;
using analytics::FaceDetailViewController;
using analytics::FaceLiveViewController;

namespace {

// Makes two seconds of a test picture at 25 frames a second. A key frame every 25 frames lets a
// decoder start within a second, and without B frames the pictures come in display order. The
// filter removes NAL types 6 and 9, which are SEI messages and access unit delimiters and carry no
// picture data.
std::string smallClip() {
    return decode_test::makeFile("face_capture_320.h264",
                                 "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                                 "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p "
                                 "-bsf:v 'filter_units=remove_types=6|9' -f h264");
}

// The face camera with an RTSP listener: its stream, or with `refuseStream` a 503 to every
// request; `pollScript` answers the capture's polls.
std::string cameraScenario(bool refuseStream, const std::string& pollScript) {
    // Two scenarios are merged: the face camera gives the HTTP side, and only the "rtsp" part of
    // the streaming camera is taken over. The result is an empty text if either cannot be parsed.
    auto camera = compat::parseJson(testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/face-commands.json"));
    auto stream = compat::parseJson(frame_test::deviceScenario(smallClip(), 320, 240, 25 * 60));
    if (!camera || !stream) return {};
    compat::JsonObject& root = *camera->asObject();
    (*root["listeners"].asArray()).push_back(compat::JsonObject{{"name", "rtsp"}, {"protocol", "rtsp"}});
    root["rtsp"] = (*stream->asObject())["rtsp"];
    // Replaces the whole stream part. The reply repeats the request's CSeq, as RTSP requires, so
    // that the client can match the refusal to its request.
    if (refuseStream)
        root["rtsp"] = compat::JsonObject{
            {"steps", compat::JsonArray{compat::JsonObject{
                          {"expect", "*"}, {"reply", "RTSP/1.0 503 Service Unavailable\r\nCSeq: {cseq}\r\n\r\n"}}}}};
    // `pollScript` has to be a valid JSON array. It is wrapped in another array because the
    // scenario holds a list of scripts.
    auto poll = compat::parseJson(pollScript);
    (*(*root["http"].asObject())["face"].asObject())["poll_scripts"] = compat::JsonArray{*poll};
    return compat::writeJson(*camera);
}

// Two windows are used: one carries the live view that owns the stream, the other the face
// screens. A test calls start() to reach the person editor, opens the capture from there and then
// reads what the camera received.
class FaceCapture : public ::testing::Test {
protected:
    // The live client is set up once for the whole suite, not for each test.
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // A failed ASSERT here ends only this function, so each test checks HasFatalFailure() before
    // it goes on.
    void start(bool refuseStream, const std::string& pollScript) {
        sim = std::make_unique<testsupport::DevSim>(cameraScenario(refuseStream, pollScript));
        ASSERT_TRUE(sim->ok()) << sim->error();
        // The live view of the camera, its stream taken down when the face screen opened.
        live.view->externInit();
        liveWindow->addSubview(live.view->view());
        live.view->viewLiveInitDisplay();
        streaming = frame_test::streamingEntry(*live.view, "cam", sim->port("rtsp"));
        streaming->supportProfile = 1;
        // Starts logged out. The tests expect 0 here again at the end, which shows that the
        // capture closed its own login.
        streaming->loginState = 0;
        live.view->setBReadyShow(true);

        host = std::make_shared<FaceHost>(dir.path());
        screen = kit::make<analytics::FaceListViewController>(host);
        screen->curItem = faceCameraEntry(sim->port());
        screen->parentView = live.view;
        navigation = showInWindow(*window, screen);
        // Waits until the list is loaded and the network is free before the editor is opened.
        ASSERT_TRUE(pump([&] { return !screen->bListLoading && !screen->bNetworkAction; }, 10)) << sim->log();
        screen->addAction();
        editor = std::dynamic_pointer_cast<FaceDetailViewController>(navigation->topViewController()->shared_from_this());
        ASSERT_TRUE(editor);
        editor->view();
        host->join();
        kit::RunLoop::main().runUntilIdle();
        // The requests of the list are forgotten here, after the workers have ended, so that
        // sent() holds only what the capture causes.
        sim->clearCaptured();
    }
    // Workers are joined first, since they may still use the screens. The logout is for a test
    // that stopped halfway; after a complete run the state is already 0.
    void TearDown() override {
        if (host) host->join();
        if (streaming && streaming->loginState != 0) Live_Logout(1, 0);
        if (live.view->view()->superview()) live.view->view()->removeFromSuperview();
        kit::RunLoop::main().runUntilIdle();
    }

    bool pump(const std::function<bool()>& done, int seconds = 20) { return frame_test::runMainUntil(done, seconds); }
    // Null when another screen is on top, which is how the tests wait for the capture screen to
    // appear.
    FaceLiveViewController* capture() const {
        return dynamic_cast<FaceLiveViewController*>(navigation->topViewController());
    }
    std::vector<std::string> sent() const { return targets(*sim); }

    apptest::TempDir dir;
    frame_test::LiveScreen live{frame_test::testFolder("face-capture")};
    std::shared_ptr<kit::Window> liveWindow = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> streaming;
    std::shared_ptr<FaceHost> host;
    std::shared_ptr<analytics::FaceListViewController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<FaceDetailViewController> editor;
};

TEST_F(FaceCapture, TheCameraCapturesAPersonWhileItsPicturesShow) {
    // The first three polls are answered with -2, which keeps the capture polling, and the fourth
    // brings the photo.
    start(false, R"([-2, -2, -2, "photo"])");
    ASSERT_FALSE(HasFatalFailure());
    editor->handleAddPhoto();
    ASSERT_TRUE(pump([&] { return capture() != nullptr; }, 5)) << "no capture screen";
    // A weak pointer, so that the test does not keep the capture screen alive and its release can
    // be noticed.
    std::weak_ptr<kit::ViewController> shown = navigation->topViewController()->shared_from_this();
    ASSERT_TRUE(pump([&] { return countContaining(sent(), "action=new") == 1; })) << sim->log();
    EXPECT_TRUE(live.view->bFaceDetectMode());
    EXPECT_EQ(countContaining(sent(), "action=new&username=Temp&card=0&similarity=50&list=WHITE&remarks=LQ__"), 1u);
    bool profile = false;
    for (const std::string& r : sim->captured("rtsp", "rtsp")) profile = profile || r.find("video/profile3") != std::string::npos;
    EXPECT_TRUE(profile) << "the face-detect stream is the face profile";

    // The pictures reach the screen until the camera's photo arrives and the screen leaves.
    ASSERT_TRUE(pump([&] { return editor->pTempItem.has_value(); })) << testing::PrintToString(sent());
    ASSERT_TRUE(pump([&] { return shown.expired() || navigation->topViewController() == editor.get(); }));
    EXPECT_EQ(navigation->topViewController(), editor.get());
    EXPECT_EQ(countContaining(sent(), "action=quit"), 0u) << "a capture that succeeded is not stopped";
    EXPECT_TRUE(host->alerts.empty()) << testing::PrintToString(host->alerts);
    EXPECT_EQ(editor->imgViewArr.size(), 1u);
    EXPECT_FALSE(live.view->bFaceDetectMode());
    EXPECT_EQ(streaming->loginState, 0) << "the face stream was logged out";
}

TEST_F(FaceCapture, PicturesShowAndLeavingMidPollStopsTheCaptureSilently) {
    // No photo is in the script, so the capture is still polling when the screen is popped.
    start(false, "[-2]");
    ASSERT_FALSE(HasFatalFailure());
    editor->handleAddPhoto();
    ASSERT_TRUE(pump([&] { return capture() != nullptr; }, 5)) << "no capture screen";
    FaceLiveViewController* screenShown = capture();
    // Several pictures, not just one, show that the stream keeps running beside the polls.
    ASSERT_TRUE(pump([&] { return screenShown->picturesShown() >= 3; })) << "no pictures reached the capture screen";
    ASSERT_TRUE(screenShown->tipView());
    EXPECT_GT(screenShown->tipView()->frame().y(), 0);
    EXPECT_FALSE(screenShown->view()->contents().isNull());
    ASSERT_TRUE(pump([&] { return countContaining(sent(), "action=get&userID=14") >= 2; })) << "the capture polls";

    navigation->popViewController(false);
    // The stop command is sent after the screen has gone. The network flag drops when that work is
    // over, and only then can the quit be counted.
    ASSERT_TRUE(pump([&] { return !screen->bNetworkAction; }));
    EXPECT_EQ(countContaining(sent(), "action=quit"), 1u) << testing::PrintToString(sent());
    EXPECT_TRUE(host->alerts.empty()) << "leaving says nothing: " << testing::PrintToString(host->alerts);
    EXPECT_FALSE(live.view->bFaceDetectMode());
    EXPECT_EQ(streaming->loginState, 0) << "the face stream was logged out";
}

TEST_F(FaceCapture, AStreamThatCannotStartReturnsWithoutACommand) {
    // The script would deliver a photo at the first poll. An empty list of requests therefore
    // shows that the capture never began, not that it went unanswered.
    start(true, R"(["photo"])");
    ASSERT_FALSE(HasFatalFailure());
    editor->handleAddPhoto();
    ASSERT_TRUE(pump([&] { return capture() != nullptr; }, 5)) << "no capture screen";
    // This wait is longer than the others because the login has to fail before the screen returns
    // by itself.
    ASSERT_TRUE(pump([&] { return navigation->topViewController() == editor.get(); }, 40)) << "the screen stayed";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(sent().empty()) << testing::PrintToString(sent());
    EXPECT_FALSE(live.view->bFaceDetectMode());
    EXPECT_EQ(streaming->loginState, 0);
}

}  // namespace
