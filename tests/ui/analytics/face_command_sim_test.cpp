// The face command channel through the real screen and device session against the simulated
// face camera (tools/devsim/scenarios/face-commands.json and variations): the request of every
// code, uploads in their framing, polls that wait, stop, fail or never end, and the effects of
// the finish step.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "device/CGIParseUtil.h"
#include "face_sim_support.h"
#include "kit/NavigationController.h"
#include "ui/analytics/FaceCommand.h"

using namespace facetest;
using analytics::faceCommandCode;
using namespace std::chrono_literals;

namespace {

// Read afresh from the source tree on each call, so the tests run from any working directory and
// share the scenario file with the simulator tool.
std::string commandScenario() { return testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/face-commands.json"); }

// The face camera with one poll script per photo started.
std::string pollScenario(const std::string& scripts, const std::string& extra = "") {
    // Both arguments are spliced into the JSON as they stand. The outer array of `scripts` has one
    // entry per photo started, the inner one lists the replies to successive polls. `extra`
    // follows a finished route object, so a non-empty value must begin with a comma. Person 12
    // already owns 12_0.jpg and 12_1.jpg, which makes 12_2.jpg the next photo.
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123"},
        "face": {"persons": [{"UID": 12, "Username": "Ann", "Card": 1001, "List": "WHITE", "Similarity": 80,
                              "Remarks": "QW5u", "Photo": ["12_0.jpg", "12_1.jpg"]}],
                 "photos": {"12_2.jpg": "cap.jpg"},
                 "poll_scripts": )" + scripts + R"(},
        "routes": [{"path": "/photo/12/12_2.jpg", "body_file": "cap.jpg", "content_type": "image/jpeg"})" + extra + R"(],
        "default": {"status": 404, "body": "not found"}}})";
}

// 504 bytes between the JPEG start and end markers. Tests compare the downloaded file with it byte
// for byte.
const std::string kCapture = std::string("\xff\xd8") + std::string(500, 'k') + "\xff\xd9";

// The cases share one simulator and build on each other, so their order matters. Code 3 deletes
// 12_1.jpg, code 4 then gets that name back, and code 7 therefore receives 12_2.jpg. Codes 5 and 6
// create persons 14 and 15 in turn. The deletion of plate entry 1 stands last because code 11
// updates the same entry.
TEST(FaceCommandSim, EveryCodeSendsItsRequest) {
    testsupport::DevSim sim(commandScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The clock and its installation are declared before the screens, so they are destroyed after
    // them and stay valid for a worker that still waits on the clock.
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    // Both screens talk to the same simulator, so its captured requests mix the two.
    FaceScreen face(sim), plate(sim, true);
    const std::string upload = face.dir / "up.jpg";
    auto editor = std::make_shared<EditorDouble>();
    face.screen->detailViewCtrl = editor;

    struct Case {
        bool plateMode;
        // The code comes first and its arguments follow, separated by '&'. In the face settings
        // the last twelve fields are three groups of four switches for white, black and visitor
        // list: 1,0,1,0 turns on Push and HTTP of the white list, and the final 1 turns on Record
        // of the visitor list.
        std::string command;
        // The complete sequence in sending order. It is compared as a whole, so an extra poll
        // fails the case just as a missing one does.
        std::vector<std::string> requests;
    } cases[] = {
        {false, "0&1&NONE&100&0&1&0&1&0&0&0&0&0&0&0&0&1",
         {"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.FR.Enable=ON&VideoAnalytics.FR.Display=NONE&VideoAnalytics.FR.Interval=100"
           "&VideoAnalytics.FR.WhiteList.Push=ON&VideoAnalytics.FR.WhiteList.AccessControl=OFF"
           "&VideoAnalytics.FR.WhiteList.HTTP=ON&VideoAnalytics.FR.WhiteList.Record=OFF"
           "&VideoAnalytics.FR.BlackList.Push=OFF&VideoAnalytics.FR.BlackList.AccessControl=OFF"
           "&VideoAnalytics.FR.BlackList.HTTP=OFF&VideoAnalytics.FR.BlackList.Record=OFF"
           "&VideoAnalytics.FR.VisitorList.Push=OFF&VideoAnalytics.FR.VisitorList.AccessControl=OFF"
           "&VideoAnalytics.FR.VisitorList.HTTP=OFF&VideoAnalytics.FR.VisitorList.Record=ON"}},
        {true, "0&1&NONE&HIGH&1&0&0&0&0&0&0&0&0&0&0&0&1",
         {"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.LPR.Enable=ON&VideoAnalytics.LPR.Display=NONE&VideoAnalytics.LPR.Level=HIGH"
           "&VideoAnalytics.LPR.LEDScroller.Enable=ON&VideoAnalytics.LPR.WhiteList.Push=ON"
           "&VideoAnalytics.LPR.WhiteList.AlarmOut=OFF&VideoAnalytics.LPR.WhiteList.RereDizi=OFF"
           "&VideoAnalytics.LPR.WhiteList.HTTP=OFF&VideoAnalytics.LPR.BlackList.Push=OFF"
           "&VideoAnalytics.LPR.BlackList.AlarmOut=OFF&VideoAnalytics.LPR.BlackList.RereDizi=OFF"
           "&VideoAnalytics.LPR.BlackList.HTTP=OFF&VideoAnalytics.LPR.VisitorList.Push=OFF"
           "&VideoAnalytics.LPR.VisitorList.AlarmOut=OFF&VideoAnalytics.LPR.VisitorList.RereDizi=OFF"
           "&VideoAnalytics.LPR.VisitorList.HTTP=OFF"}},
        {false, "1&13",
         {"/cgi-bin/supervisor/Face.cgi?action=del&userID=13"}},
        {false, "2&12&Anna&1001&80&WHITE&QW5u",
         {"/cgi-bin/supervisor/Face.cgi?action=update&userID=12&username=Anna&card=1001&similarity=80&list=WHITE&remarks=QW5u"}},
        {false, "3&12_1.jpg",
         {"/cgi-bin/supervisor/Face.cgi?action=del&photo=12_1.jpg"}},
        {false, "4&12&" + upload,
         {"/cgi-bin/supervisor/Face.cgi?action=add&userID=12",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=12",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=12",
          "/photo/12/12_1.jpg"}},
        {false, "5&Dan&1003&70&VISITOR&LQ__",
         {"/cgi-bin/supervisor/Face.cgi?action=new&username=Dan&card=1003&similarity=70&list=VISITOR&remarks=LQ__",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=14",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=14",
          "/photo/14/14_0.jpg"}},
        {false, "6&Temp&0&50&WHITE&LQ__",
         {"/cgi-bin/supervisor/Face.cgi?action=new&username=Temp&card=0&similarity=50&list=WHITE&remarks=LQ__",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=15",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=15",
          "/photo/15/15_0.jpg"}},
        {false, "7&12",
         {"/cgi-bin/supervisor/Face.cgi?action=add&userID=12",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=12",
          "/cgi-bin/supervisor/Face.cgi?action=get&userID=12",
          "/photo/12/12_2.jpg"}},
        {false, "8",
         {"/cgi-bin/supervisor/Face.cgi?action=quit"}},
        {false, "9",
         {"/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&command=clean"}},
        {true, "9",
         {"/cgi-bin/supervisor/LPR.cgi?action=query&type=event_log&command=clean"}},
        {false, "10&1",
         {"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.FR.Event.Audio=ON"}},
        {true, "11&action=update&userID=1&plate=CD456",
         {"/cgi-bin/supervisor/LPR.cgi?action=update&userID=1&plate=CD456"}},
        {true, "12&action=add&plate=EF789&username=Eve&list=BLACK",
         {"/cgi-bin/supervisor/LPR.cgi?action=add&plate=EF789&username=Eve&list=BLACK"}},
        {true, "13&10,20,300,200",
         {"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.LPR.Region.Vertex=10,20,300,200"}},
        {false, "14",
         {"/cgi-bin/user/Config.cgi?action=get&category=Misc.External.AccessControl.*"}},
        {true, "14",
         {"/cgi-bin/user/Config.cgi?action=get&category=Misc.External.DO.*"}},
        {true, "15",
         {"/cgi-bin/user/Config.cgi?action=get&category=Notification.RereDizi.Device.*"}},
        {true, "16&1&7",
         {"/cgi-bin/user/Config.cgi?action=set&Misc.External.DO.Port1.Active=HIGH&Misc.External.DO.Manual.Duration=7"}},
        {true, "17&Notification.RereDizi.Device.ID=dev-2&Notification.RereDizi.Device.Token=tok-2",
         {"/cgi-bin/user/Config.cgi?action=set&Notification.RereDizi.Device.ID=dev-2&Notification.RereDizi.Device.Token=tok-2"}},
        {true, "18",
         {"/cgi-bin/user/Config.cgi?action=get&category=Notification.HTTP.*"}},
        {true, "19&action=set&Notification.HTTP.1.URL=http://198.51.100.8/ev",
         {"/cgi-bin/user/Config.cgi?action=set&Notification.HTTP.1.URL=http://198.51.100.8/ev",
          "/cgi-bin/user/Config.cgi?action=get&category=Notification.HTTP.*"}},
        {false, "20",
         {"/cgi-bin/user/Config.cgi?action=get&category=Notification.HTTP.*"}},
        {false, "21&action=set&Notification.HTTP.1.URL=http://198.51.100.9/ev",
         {"/cgi-bin/user/Config.cgi?action=set&Notification.HTTP.1.URL=http://198.51.100.9/ev",
          "/cgi-bin/user/Config.cgi?action=get&category=Notification.HTTP.*"}},
        {false, "22&1,2,3,4",
         {"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.FR.Region.Vertex=1,2,3,4"}},
        {false, "23&action=set&Misc.LEDScroller.M1.IPAddress=10.0.0.9&Misc.LEDScroller.M1.Port=5000",
         {"/cgi-bin/user/Config.cgi?action=set&Misc.LEDScroller.M1.IPAddress=10.0.0.9&Misc.LEDScroller.M1.Port=5000"}},
        {false, "24&Misc.External.AccessControl.Door.Active=LOW&Misc.External.AccessControl.Door.Duration=9",
         {"/cgi-bin/user/Config.cgi?action=set&Misc.External.AccessControl.Door.Active=LOW&Misc.External.AccessControl.Door.Duration=9"}},
        {true, "1&1",
         {"/cgi-bin/supervisor/LPR.cgi?action=del&userID=1"}},
    };
    // A failed ASSERT leaves the whole test, not just the case. The later cases would otherwise
    // run on device state that an earlier one failed to set up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        FaceScreen& f = c.plateMode ? plate : face;
        const int code = faceCommandCode(c.command);
        // An upload that succeeded is deleted by the finish step: each gets a fresh file.
        apptest::writeFile(upload, "\xff\xd8jpeg\xff\xd9");
        // Code 5 takes its photos from the editor, whereas code 4 carries the path in the command
        // itself.
        if (code == 5) editor->newImages = {upload};
        // The editor shows Ann and her photos: the poll takes the name it lacks.
        if (code == 4) editor->current = "UID=12&Photo=12_0.jpg", editor->shown = 1;
        // Code 4 has put 12_1.jpg back by now, so both names must be listed. With 12_0.jpg alone,
        // 12_1.jpg would also count as a name the editor lacks. `shown` is kept equal to the
        // number of names.
        if (code == 7) editor->current = "UID=12&Photo=12_0.jpg,12_1.jpg", editor->shown = 2;
        // Drops what the previous case sent, on either screen, so the comparison below sees this
        // command's requests alone.
        sim.clearCaptured();
        // The clock is handed over so that the pauses between polls pass in test time. A true
        // result means that the command ended, not that it succeeded; success is read from
        // isReQuestOK.
        ASSERT_TRUE(f.run(c.command, &clock));
        EXPECT_EQ(targets(sim), c.requests);
        EXPECT_TRUE(f.screen->isReQuestOK);
        // Creating a person from the editor is the one success in this table that is announced;
        // the other codes finish silently.
        EXPECT_EQ(f.host->alerts, code == 5 ? std::vector<std::string>{"Create person succeed."} : std::vector<std::string>{});
        // The host gathers alerts across commands, so they are emptied before the next case
        // compares its own.
        f.host->alerts.clear();
    }
}

// A JPEG-shaped file of its own bytes.
std::string photoFile(const apptest::TempDir& dir, const std::string& name, char fill, size_t size) {
    // The file is four bytes longer than `size`, for the markers. A different fill per photo makes
    // swapped or mixed uploads visible in a comparison.
    const std::string bytes = std::string("\xff\xd8") + std::string(size, fill) + "\xff\xd9";
    apptest::writeFile(dir / name, bytes);
    return dir / name;
}

// Skips the blank line that ends the headers, four bytes of CR LF CR LF. The request must contain
// one, since the result of the search is used without a check.
std::string body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// One script per photo: the first is ready at once, the second is answered with -96, the third is
// ready at once. The first photo creates the person with action=new, and the later ones are added
// under the user ID the device gave, 13.
TEST(FaceCommandSim, CodeFiveUploadsEveryPhotoAndGoesOnPastOneWithoutAFace) {
    testsupport::DevSim sim(pollScenario(R"([["photo"], [-96], ["photo"]])"), {{"cap.jpg", kCapture}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    FaceScreen f(sim);
    auto editor = std::make_shared<EditorDouble>();
    f.screen->detailViewCtrl = editor;
    // The sizes differ widely, from 14 to 70004 bytes with the markers, so a body cut at some
    // buffer size would show up in the comparisons below.
    const std::vector<std::string> photos = {photoFile(f.dir, "p1.jpg", '1', 3000), photoFile(f.dir, "p2.jpg", '2', 10),
                                             photoFile(f.dir, "p3.jpg", '3', 70000)};
    editor->newImages = photos;

    ASSERT_TRUE(f.run("5&Dan&1003&70&VISITOR&LQ__", &clock));
    EXPECT_TRUE(f.screen->isReQuestOK);
    // A single alert covers the whole command; the photo without a face neither turns it into a
    // failure nor adds an alert of its own.
    EXPECT_EQ(f.host->alerts, std::vector<std::string>{"Create person succeed."});
    const std::string face = "/cgi-bin/supervisor/Face.cgi?";
    // The second photo has its add and one get but no download, because its poll ended with -96.
    // It uses up no number either: the third photo becomes 13_1.jpg, not 13_2.jpg.
    EXPECT_EQ(targets(sim), (std::vector<std::string>{
                                face + "action=new&username=Dan&card=1003&similarity=70&list=VISITOR&remarks=LQ__",
                                face + "action=get&userID=13", "/photo/13/13_0.jpg",
                                face + "action=add&userID=13", face + "action=get&userID=13",
                                face + "action=add&userID=13", face + "action=get&userID=13", "/photo/13/13_1.jpg"}));
    // The device kept the first and the third photo: the editor shows both.
    EXPECT_EQ(editor->refreshed, (std::vector<std::string>{"13_0.jpg", "13_1.jpg"}));
    EXPECT_NE(editor->current.find("Photo=13_0.jpg,13_1.jpg"), std::string::npos) << editor->current;
    EXPECT_TRUE(f.screen->bNeedReloadList);
    // The editor's pending photos are dropped once for the whole command, not once per upload.
    EXPECT_EQ(editor->newImagesCleared, 1);

    // Each photo went up whole, in the upload's framing.
    const std::vector<std::string> parts = sim.captured("http", "part1");
    // The sizes are asserted before the loop indexes these vectors. The captured list also holds
    // the GET requests, so the uploads are picked out by their method.
    ASSERT_EQ(parts.size(), 3u);
    std::vector<std::string> posts;
    for (const std::string& r : sim.captured())
        if (r.rfind("POST ", 0) == 0) posts.push_back(r);
    ASSERT_EQ(posts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(photos[i]);
        const std::string bytes = apptest::readFile(photos[i]);
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 70000 bytes of photo
        // data.
        EXPECT_TRUE(parts[i] == bytes);
        // Multipart framing puts two dashes before the boundary and two more after it at the end.
        // The boundary ---DATA_UPLOAD--- from the header thus appears as -----DATA_UPLOAD---
        // before the part and as -----DATA_UPLOAD----- after it.
        const std::string expected = "-----DATA_UPLOAD---\r\nContent-Disposition: form-data; name=\"frPhotoUpload\"; "
                                     "filename=\"p" + std::to_string(i + 1) + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                                     bytes + "\r\n-----DATA_UPLOAD-----\r\n";
        EXPECT_TRUE(body(posts[i]) == expected);
        EXPECT_NE(posts[i].find("Content-Type: multipart/form-data; boundary=---DATA_UPLOAD---\r\n"), std::string::npos);
        // The length counts the framing as well as the photo. For p2.jpg that is 147 bytes of
        // framing plus 14 bytes of file, 161 in total.
        EXPECT_NE(posts[i].find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
    }
}

// Three replies of -2 come before the photo, which makes four polls with three pauses between
// them, then one download.
TEST(FaceCommandSim, APollWaitsUntilThePhotoComesThenTakesItOnce) {
    testsupport::DevSim sim(pollScenario(R"([[-2, -2, -2, "photo"]])"), {{"cap.jpg", kCapture}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    FaceScreen f(sim);
    auto editor = std::make_shared<EditorDouble>();
    auto capture = std::make_shared<CaptureDouble>();
    // The editor starts with the person's complete record and both known photos, so 12_2.jpg is
    // the new name and the refreshed text can be checked for all three names in order.
    editor->current = "UID=12&Username=Ann&Card=1001&List=WHITE&Similarity=80&Remarks=QW5u&Photo=12_0.jpg,12_1.jpg";
    editor->shown = 2;
    f.screen->detailViewCtrl = editor;
    f.screen->liveFaceView = capture;
    const compat::Nanos start = clock.now();

    // Started directly instead of through run(), so the test itself waits for bNetworkAction to
    // drop, which marks the end of the command.
    f.screen->faceDataUpdate("7&12");
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bNetworkAction; }, &clock));
    const std::string face = "/cgi-bin/supervisor/Face.cgi?";
    EXPECT_EQ(targets(sim), (std::vector<std::string>{face + "action=add&userID=12", face + "action=get&userID=12",
                                                      face + "action=get&userID=12", face + "action=get&userID=12",
                                                      face + "action=get&userID=12", "/photo/12/12_2.jpg"}));
    // A lower bound is enough here, as the pump may move the clock a little further than the
    // pauses need.
    EXPECT_GE(clock.now() - start, 3 * analytics::kFacePollInterval) << "a pause after each reply without the photo";
    EXPECT_TRUE(apptest::readFile(f.facePhoto("12_2.jpg")) == kCapture);
    EXPECT_EQ(editor->refreshed, std::vector<std::string>{"12_2.jpg"});
    EXPECT_NE(editor->current.find("Photo=12_0.jpg,12_1.jpg,12_2.jpg"), std::string::npos) << editor->current;
    EXPECT_TRUE(f.screen->bReloadTable);
    EXPECT_EQ(capture->successes, 1);
    EXPECT_TRUE(f.host->alerts.empty());
    // The photo now lies in the face photo folder, and the temporary folder must not keep a
    // leftover of the download.
    EXPECT_TRUE(fs::is_empty(f.host->appBackupTempPath()));
}

// The script holds nothing but -2, so the photo cannot arrive and end the poll before code 8 does.
TEST(FaceCommandSim, CodeEightDuringAPollQuitsAtOnceWithoutAnAlert) {
    testsupport::DevSim sim(pollScenario("[[-2]]"), {{"cap.jpg", kCapture}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    FaceScreen f(sim);
    auto capture = std::make_shared<CaptureDouble>();
    f.screen->liveFaceView = capture;

    f.screen->faceDataUpdate("7&12");
    // The worker got its first "-2" and waits for the next poll.
    ASSERT_TRUE(f.pumpUntil([&] { return countContaining(targets(sim), "action=get") == 1 && clock.waiterCount() > 0; }));
    const compat::Nanos stopped = clock.now();
    f.screen->faceDataUpdate("8");
    // Again without the clock: if the stop had to wait for the pause to run out, this wait could
    // not succeed.
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bNetworkAction; }));

    EXPECT_EQ(clock.now(), stopped) << "the stop is seen without waiting out the pause";
    const std::vector<std::string> seen = targets(sim);
    EXPECT_EQ(countContaining(seen, "action=quit"), 1u) << "the code 8 itself is not sent again";
    // The quit request comes from the interrupted command, which sends it last, and no further
    // poll goes out after the stop.
    EXPECT_EQ(seen.back(), "/cgi-bin/supervisor/Face.cgi?action=quit");
    EXPECT_EQ(countContaining(seen, "action=get"), 1u);
    EXPECT_TRUE(f.host->alerts.empty());
    // Each activity indicator shown was hidden again, and the last busy mark is false, so a
    // cancelled command leaves the screen usable.
    EXPECT_EQ(f.host->activityHidden, f.host->activityShown);
    ASSERT_FALSE(f.host->busyMarks.empty());
    EXPECT_FALSE(f.host->busyMarks.back());
    // A stop by the user counts as neither outcome, so the capture view is told nothing.
    EXPECT_EQ(capture->failures + capture->successes, 0);
    // The cancel flag must be lowered again, or the next command would start out cancelled. The
    // idle code 8 below runs on the same screen after it.
    EXPECT_FALSE(f.screen->bCancelQueryUUID->set);

    // Code 8 with nothing running is a command of its own.
    sim.clearCaptured();
    ASSERT_TRUE(f.run("8"));
    EXPECT_EQ(targets(sim), std::vector<std::string>{"/cgi-bin/supervisor/Face.cgi?action=quit"});
}

// The same endless -2, but nobody stops it. The command must end by itself at the poll limit and
// report a failure to both the host and the capture view.
TEST(FaceCommandSim, APhotoThatNeverComesEndsAtTheBound) {
    testsupport::DevSim sim(pollScenario("[[-2]]"), {{"cap.jpg", kCapture}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    FaceScreen f(sim);
    auto capture = std::make_shared<CaptureDouble>();
    f.screen->liveFaceView = capture;
    const compat::Nanos start = clock.now();

    ASSERT_TRUE(f.run("7&12", &clock));
    EXPECT_FALSE(f.screen->isReQuestOK);
    EXPECT_EQ(f.host->alerts, std::vector<std::string>{"Command sending error!"});
    EXPECT_EQ(capture->failures, 1);
    EXPECT_GE(clock.now() - start, analytics::kFacePollLimit);
    // The slack of two intervals covers the pause in progress when the limit is reached and a step
    // of the clock on top of it.
    EXPECT_LE(clock.now() - start, analytics::kFacePollLimit + 2 * analytics::kFacePollInterval);
    // A pause follows each poll; the test's clock may also move while a poll is under way.
    const std::vector<std::string> seen = targets(sim);
    // The most polls possible are one at the start and one after each full pause: a limit of ten
    // intervals would allow eleven. Fewer are fine, because time that passes during a poll uses up
    // the limit too.
    EXPECT_LE(countContaining(seen, "action=get"), size_t(analytics::kFacePollLimit / analytics::kFacePollInterval + 1));
    EXPECT_GE(countContaining(seen, "action=get"), 2u);
    // Running into the limit sends no quit, unlike a stop by code 8.
    EXPECT_EQ(countContaining(seen, "action=quit"), 0u);
}

// Each failure ends with exactly one alert. Those the device reports as -97 or -96 have texts of
// their own, and the rest share the general one.
TEST(FaceCommandSim, FailuresAsATable) {
    struct Case {
        const char* name;
        std::string scripts;
        std::string command;  // "@" stands for the upload's path
        std::string photo;  // the upload's file name; "" for none
        const char* alert;
        // Zero means that the command failed before anything was sent. Two are the upload or
        // capture request and the one poll that brought the error code; the refused deletion stops
        // after its single request.
        size_t requests;
    } cases[] = {
        {"picture too large", "[[-97]]", "4&12&@", "up.jpg", "Image size is too large.", 2},
        {"no face in the capture", "[[-96]]", "6&Temp&0&50&WHITE&LQ__", "up.jpg", "No faces detected.", 2},
        {"an unreadable photo is not sent", "[[\"photo\"]]", "4&12&@", "", "Command sending error!", 0},
        {"an unreadable first photo of a new person", "[[\"photo\"]]", "5&Dan&0&50&WHITE&LQ__", "",
         "Command sending error!", 0},
        {"a photo path longer than the request holds", "[[\"photo\"]]", "4&12&@", std::string(130, 'p') + ".jpg",
         "Command sending error!", 0},
        {"a refused request", "[[\"photo\"]]", "1&99", "up.jpg", "Command sending error!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case, since the poll scripts differ and no case may inherit
        // persons or photos from another.
        testsupport::DevSim sim(pollScenario(c.scripts), {{"cap.jpg", kCapture}});
        ASSERT_TRUE(sim.ok()) << sim.error();
        compat::ManualClock clock;
        compat::ScopedClock manual(clock);
        FaceScreen f(sim);
        auto editor = std::make_shared<EditorDouble>();
        auto capture = std::make_shared<CaptureDouble>();
        f.screen->detailViewCtrl = editor;
        f.screen->liveFaceView = capture;
        // With no name given, the path points to a file that is not created, which is what makes
        // the photo unreadable.
        const std::string upload = c.photo.empty() ? f.dir / "missing.jpg" : photoFile(f.dir, c.photo, 'u', 100);
        editor->newImages = {upload};
        std::string command = c.command;
        // Code 4 needs the real path inside its command, and it is known only now that the
        // temporary folder exists. Commands without the mark stay as they are.
        if (size_t at = command.find('@'); at != std::string::npos) command.replace(at, 1, upload);

        ASSERT_TRUE(f.run(command, &clock));
        EXPECT_EQ(f.host->alerts, std::vector<std::string>{c.alert});
        EXPECT_EQ(targets(sim).size(), c.requests);
        if (command[0] == '6') {
            EXPECT_EQ(capture->failures, 1);
        }
        // The pending photos are dropped after a failure too, so they are not left for a later
        // command.
        if (command[0] == '5') {
            EXPECT_EQ(editor->newImagesCleared, 1);
        }
        if (command[0] == '4') {
            // In the unreadable case the file was absent from the start, so the check says
            // something only for the other two uploads.
            EXPECT_FALSE(fs::exists(upload)) << "a failed upload's file is deleted";
        }
    }
}

// A code 0 with five fields carries no list switches. They must then come from the screen's
// current configuration, or saving from the header would turn them all off.
TEST(FaceCommandSim, TheHeadersShortSettingsKeepTheListActions) {
    testsupport::DevSim sim(commandScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim);
    f.screen->frConfig.bWhitePush = 1;
    f.screen->frConfig.bBlackRecord = 1;
    f.screen->frConfig.bVisitorAccessCtrl = 1;
    ASSERT_TRUE(f.run("0&1&NONE&100&1"));
    const std::vector<std::string> seen = targets(sim);
    ASSERT_EQ(seen.size(), 1u);
    for (const char* on : {"WhiteList.Push=ON", "BlackList.Record=ON", "VisitorList.AccessControl=ON", "FR.Enable=ON"})
        EXPECT_NE(seen[0].find(on), std::string::npos) << on;
    // A switch that was not set stays OFF, so the short form does not simply turn everything on.
    EXPECT_NE(seen[0].find("WhiteList.HTTP=OFF"), std::string::npos);
}

// The configuration form as the channel sees it.
class FormDouble : public FaceListViewController::FaceConfigForm {
public:
    ~FormDouble() override {
        // The finish step stores heap copies in these records, and the form owns them, so they are
        // released here.
        ZKV::freeFRRecord(&face);
        ZKV::freeLPRRecord(&plate);
    }
    ZKV::_tagZKV_FR* faceRecord() override { return &face; }
    ZKV::_tagZKV_LPR* plateRecord() override { return &plate; }
    // Counts the closings that applied a change; a closing with false adds nothing.
    void closeView(bool applied) override { closed += applied; }
    std::string getLPREditUID() const override { return "1"; }
    // The UID agrees with getLPREditUID() and with the row the plate test below puts in the list,
    // so the edited entry finds its row.
    std::string composeLPRNewItem() const override { return "UID=1&Username=Carl&Plate=ZZ999&List=BLACK"; }
    void openAlarmOutSetting() override { opened.push_back("alarm out"); }
    void openAccessControlSetting() override { opened.push_back("access control"); }
    void openRereDiziSetting() override { opened.push_back("RereDizi"); }
    void openHttpSetting() override { opened.push_back("HTTP"); }
    ZKV::_tagZKV_FR face{};
    ZKV::_tagZKV_LPR plate{};
    int closed = 0;
    std::vector<std::string> opened;
};

// One form serves both screens, so the pages they open are recorded in one sequence. The steps run
// in order and share the screens' state.
TEST(FaceCommandSim, FinishStepsApplyTheResults) {
    testsupport::DevSim sim(commandScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim), plate(sim, true);
    auto form = std::make_shared<FormDouble>();
    f.screen->configViewCtrl = form;
    plate.screen->configViewCtrl = form;

    // Deleting a person: its node and its cached photos go, nothing else.
    apptest::writeFile(f.facePhoto("13_0.jpg"), "bob");
    apptest::writeFile(f.facePhoto("12_0.jpg"), "ann");
    f.screen->pList = nullptr;
    // Each node is put in front of the previous one, so the list ends up as Ann at index 0 and Bob
    // at index 1.
    for (const char* line : {"UID=13&Username=Bob&Card=1&List=BLACK&Similarity=75&Photo=13_0.jpg",
                             "UID=12&Username=Ann&Card=1&List=WHITE&Similarity=80&Photo=12_0.jpg"}) {
        auto* node = new ZKV::_tagZKV_StringLinkList{};
        node->pText = device::heapCopy(line);
        node->pNext = f.screen->pList;
        f.screen->pList = node;
    }
    // The selected row has to match the command's user: index 1 is Bob, UID 13.
    f.screen->iDelSelected = 1;
    ASSERT_TRUE(f.run("1&13"));
    ASSERT_NE(f.screen->pList, nullptr);
    EXPECT_EQ(f.screen->pList->pNext, nullptr);
    EXPECT_STREQ(f.screen->pList->pText, "UID=12&Username=Ann&Card=1&List=WHITE&Similarity=80&Photo=12_0.jpg");
    EXPECT_FALSE(fs::exists(f.facePhoto("13_0.jpg")));
    EXPECT_TRUE(fs::exists(f.facePhoto("12_0.jpg")));

    // Clearing the log empties the snapshots.
    apptest::writeFile(f.host->appFaceLogPath() + "/1700_s1.jpg", "s");
    ASSERT_TRUE(f.run("9"));
    EXPECT_TRUE(fs::is_empty(f.host->appFaceLogPath()));

    // Reads hand the device's values to the form and open its page.
    ASSERT_TRUE(f.run("14"));
    // The values must reach both the screen's own configuration and the form's record.
    EXPECT_EQ(f.screen->frConfig.bGetAccessControl, 1);
    EXPECT_EQ(form->face.bGetAccessControl, 1);
    EXPECT_EQ(form->face.wDoorDuration, 3);
    EXPECT_STREQ(form->face.doorActive, "HIGH");
    ASSERT_TRUE(plate.run("15"));
    EXPECT_STREQ(form->plate.pRereDiziToken, "tok-1");
    // The form frees its record when it is destroyed. Sharing the screen's pointer would have the
    // same text released twice.
    EXPECT_NE(form->plate.pRereDiziToken, plate.screen->lprConfig.pRereDiziToken) << "copies of their own";
    ASSERT_TRUE(plate.run("18"));
    ASSERT_NE(form->plate.pHttpData, nullptr);
    EXPECT_STREQ(form->plate.pHttpData->pText, "Notification.HTTP.1.URL=http://198.51.100.7/event");
    // The order follows the codes 14, 15 and 18, the first sent by the face screen and the other
    // two by the plate screen.
    EXPECT_EQ(form->opened, (std::vector<std::string>{"access control", "RereDizi", "HTTP"}));

    // A plate entry edited in the form replaces its row.
    plate.screen->pList = new ZKV::_tagZKV_StringLinkList{};
    plate.screen->pList->pText = device::heapCopy("UID=1&Username=Carl&Plate=AB123&List=WHITE");
    ASSERT_TRUE(plate.run("11&action=update&userID=1&plate=ZZ999&list=BLACK"));
    // The new row is the text composed by the form, not a merge of the command's fields: the
    // command carries no user name, yet Carl is there.
    EXPECT_STREQ(plate.screen->pList->pText, "UID=1&Username=Carl&Plate=ZZ999&List=BLACK");

    // The face log settings: code 10 from the page's record, then the page leaves.
    auto nav = std::make_shared<kit::NavigationController>(f.screen);
    auto page = std::make_shared<kit::ViewController>();
    nav->pushViewController(page, false);
    f.screen->logSettingCtrl = page;
    ZKV::_tagZKV_FR settings{};
    // Both switches are on, but just the audio one appears in the request. The log switch is kept
    // in the screen's configuration, which takes over both values.
    settings.logEnable = 1;
    settings.audioEnable = 1;
    sim.clearCaptured();
    f.screen->applyWithCommand(settings);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bNetworkAction; }));
    EXPECT_EQ(targets(sim), std::vector<std::string>{"/cgi-bin/user/Config.cgi?action=set&VideoAnalytics.FR.Event.Audio=ON"});
    EXPECT_EQ(f.screen->frConfig.logEnable, 1);
    EXPECT_EQ(f.screen->frConfig.audioEnable, 1);
    EXPECT_EQ(nav->topViewController(), f.screen.get());
}

}  // namespace
