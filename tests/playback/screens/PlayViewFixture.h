// What the play-view tests share: a host that hands out a distinct picture per id and counts
// the requests, a timeline controller that records the calls the timeline play view makes, and
// a fixture that owns a timeline play controller with its view on the main loop the test thread
// runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/AlertController.h"
#include "kit/Inputs.h"
#include "kit/RunLoop.h"
#include "kit/Shapes.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/widgets/CommonAlertView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"

namespace playviewtest {

// Pictures by id: a 2 x 2 plate whose red channel is the id, so a shown picture names its id.
class PictureHost : public PBTestHost {
public:
    // Requests per picture id; reading an id that was never asked for through [] gives 0 and adds
    // it to the map.
    std::map<int, int> asked;
    bool rtspAnswer = false;  // RTSP commands taken
    std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo&) override {
        // An empty optional is no answer at all, which is different from an answer of false.
        if (!rtspAnswer) return {};
        return true;
    }
    std::optional<kit::Image> imageForPBTimelineSearch(Session, int id) override {
        ++asked[id];
        // Only the low eight bits of the id fit in the red channel, so ids 0 to 255 stay distinct
        // and 256 would look like 0.
        return kit::Image::blank(2, 2, 1, kit::Color::rgb255(uint8_t(id), 255, 255, 1));
    }
    // Reads the id back from the first byte of the first pixel, its red: the picture made for id
    // 37 gives 37. An empty image gives -1, which no picture can.
    static int idOf(const kit::Image& image) {
        if (!image) return -1;
        return image.toRGBA()[0];
    }
};

// Keeps what the play view reports about finished files: the name lists pile up in order, while
// the directory and the action are those of the latest report. An action of -1 means that no
// report has set one yet.
class TranscodeDelegate : public PBTimelineSearchDelegate {
public:
    std::vector<std::vector<std::string>> reports;
    std::string dir;
    int fileAction = -1;
    std::optional<void*> didTranscodeFileInDir(Session, const std::string& d, const std::vector<std::string>& names,
                                               Date, Date, int action) override {
        reports.push_back(names);
        dir = d;
        fileAction = action;
        // This is an optional that holds a null pointer, so the caller sees an answer, not an
        // empty optional.
        return nullptr;
    }
};

// The timeline controller as the play view sees it: records each call by name.
class RecordingTimeLine : public PBTimeLineControllerPort {
public:
    // Names in the order of the calls. Positions and download percentages go to their own lists,
    // and the getters and setBCoverFlag leave no entry here.
    std::vector<std::string> calls;
    std::vector<std::string> positions;
    std::vector<int> downloads;
    // Answers the test sets before it drives the view; cover is also changed by the view through
    // setBCoverFlag.
    bool edit = false, single = false, normalPB = false, minAvailable = false, cover = false;
    double head = -1, tail = -1;
    // Owned here and handed out as a raw pointer, so it is valid only as long as this recorder.
    std::shared_ptr<kit::ProgressView> progress = kit::make<kit::ProgressView>(kit::Rect{0, 0, 100, 2});
    std::shared_ptr<kit::ViewController> presenter = std::make_shared<kit::ViewController>();
    // Not owned; null unless a test puts an alert here, which must then outlive its use.
    CommonAlertView* progressAlert = nullptr;
    // Runs inside didDownloadFile, after the call has been recorded, so the hook already finds it
    // in the list.
    std::function<void()> onDidDownloadFile;

    // Matches the whole entry: "hideButtons" finds nothing, "hideButtons:YES" does.
    size_t count(const std::string& name) const { return size_t(std::count(calls.begin(), calls.end(), name)); }

    std::shared_ptr<kit::View> view() override { return nullptr; }
    void didClickedButtonOKForPBCalendarController(void*) override {}
    void exitPBTimeLineController() override {}
    // 800 x 600 pictures.
    int pbRecordResolutionVal() const override { return 6; }
    int getPBMultiCHDLResolution() const override { return 6; }

    void startPBMultiCH() override { calls.push_back("startPBMultiCH"); }
    bool checkNormalPBMethod() const override { return normalPB; }
    bool checkMinAvailable() const override { return minAvailable; }
    void resetPBTimeLineInfos() override { calls.push_back("resetPBTimeLineInfos"); }
    void restartOperations(bool) override { calls.push_back("restartOperations"); }
    void updateTimeLinePos(const std::string& t) override { positions.push_back(t); }
    void RecoverResStatus() override { calls.push_back("RecoverResStatus"); }
    bool isEditMode() const override { return edit; }
    bool isSingleCH() const override { return single; }
    bool bCoverFlag() const override { return cover; }
    void setBCoverFlag(bool on) override { cover = on; }
    void updateUIForCover() override { calls.push_back("updateUIForCover"); }
    void updateDownloadProgress(int p) override { downloads.push_back(p); }
    void didDownloadFile() override {
        calls.push_back("didDownloadFile");
        if (onDidDownloadFile) onDidDownloadFile();
    }
    void removePBMultiCHDownloadFile() override { calls.push_back("removePBMultiCHDownloadFile"); }
    kit::ProgressView* transcodeProgressView() override { return progress.get(); }
    CommonAlertView* transcodeProgressCommonAlertView() override { return progressAlert; }
    double headEditTimeInterval() const override { return head; }
    double tailEditTimeInterval() const override { return tail; }
    int faIndex() const override { return 2; }
    void hideDownloadAlertView() override { calls.push_back("hideDownloadAlertView"); }
    void enableTimeLineView(bool) override { calls.push_back("enableTimeLineView"); }
    void enableChannelInfiniteScrollView(bool) override { calls.push_back("enableChannelInfiniteScrollView"); }
    void hideButtons(bool on) override { calls.push_back(on ? "hideButtons:YES" : "hideButtons:NO"); }
    void showTimelineBackgroundMaskViews(bool, bool) override { calls.push_back("showTimelineBackgroundMaskViews"); }
    void setPlayPauseBtnImage(const kit::Image& i) override {
        // The picture's id becomes part of the entry: a button given picture 37 records
        // "setPlayPauseBtnImage:37", and an empty image records -1.
        calls.push_back("setPlayPauseBtnImage:" + std::to_string(PictureHost::idOf(i)));
    }
    void setAudioBtnImage(const kit::Image& i) override {
        calls.push_back("setAudioBtnImage:" + std::to_string(PictureHost::idOf(i)));
    }
    void btnAudio() override { calls.push_back("btnAudio"); }
    void btnCloseCGIPlayback() override { calls.push_back("btnCloseCGIPlayback"); }
    void stopPBWaitingView() override { calls.push_back("stopPBWaitingView"); }
    void popPlaybackContainer() override { calls.push_back("popPlaybackContainer"); }
    kit::ViewController* alertViewController() override { return presenter.get(); }
};

// Each test gets a new controller wired to the recording timeline above, and drives its view from
// the test thread. UtilityPB is shared by the whole process, so the flags and the delegate are set
// anew before the controller is made.
class PlayViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work still queued from an earlier test runs now, before this test's objects are
        // connected.
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        UtilityBase::globalInit();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
        UtilityPB::shared().isPad = false;
        UtilityPB::shared().delegate = &delegate;
        controller = std::make_shared<PBTimeLinePlayController>(&timeline);
        view = controller->pbTimeLinePlayView();
    }
    void TearDown() override {
        // The view belongs to the controller, so it is told to let go first and must not be
        // touched after the reset. The loop then runs once more while the timeline and the
        // delegate still exist, because queued work may reach them; only then is the delegate
        // taken away.
        if (view) view->preRelease();
        controller.reset();
        kit::RunLoop::main().runUntilIdle();
        UtilityPB::shared().delegate = nullptr;
    }
    // The qualifier is needed: inside the class the bare name would find this member again and not
    // the helper.
    template <class Pred> bool mainUntil(Pred pred, int seconds = 60) { return pbtest::mainUntil(pred, seconds); }
    // The title of the alert the timeline controller presents, or "" for none.
    std::string shownAlert() const {
        // The cast also gives null when something other than an alert is presented, so "" covers
        // that case too.
        auto* alert = dynamic_cast<kit::AlertController*>(timeline.presenter->presentedViewController());
        return alert ? alert->alertTitle() : "";
    }

    PictureHost host;
    TranscodeDelegate delegate;
    // The controller holds a plain pointer to this, so it is declared before the controller and is
    // destroyed after it.
    RecordingTimeLine timeline;
    std::shared_ptr<PBTimeLinePlayController> controller;
    // Borrowed from the controller; dangling once the controller has been reset.
    PBTimeLinePlayView* view = nullptr;
};

}  // namespace playviewtest
