// The face command channel through the real screen and device session against the simulated
// face camera (tools/devsim/scenarios/face-commands.json and variations): the request of every
// code, uploads in their framing, polls that wait, stop, fail or never end, and the effects of
// the finish step.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "device/CGIParseUtil.h"
#include "face_sim_support.h"
#include "ui/analytics/FaceCommand.h"

using namespace facetest;
using analytics::faceCommandCode;
using namespace std::chrono_literals;

namespace {

std::string commandScenario() { return testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/face-commands.json"); }

// The face camera with one poll script per photo started.
[[maybe_unused]] std::string pollScenario(const std::string& scripts, const std::string& extra = "") {
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123"},
        "face": {"persons": [{"UID": 12, "Username": "Ann", "Photo": ["12_0.jpg", "12_1.jpg"]}],
                 "photos": {"12_2.jpg": "cap.jpg"},
                 "poll_scripts": )" + scripts + R"(},
        "routes": [{"path": "/photo/12/12_2.jpg", "body_file": "cap.jpg", "content_type": "image/jpeg"})" + extra + R"(],
        "default": {"status": 404, "body": "not found"}}})";
}

[[maybe_unused]] const std::string kCapture = std::string("\xff\xd8") + std::string(500, 'k') + "\xff\xd9";

TEST(FaceCommandSim, EveryCodeSendsItsRequest) {
    testsupport::DevSim sim(commandScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::ManualClock clock;
    compat::ScopedClock manual(clock);
    FaceScreen face(sim), plate(sim, true);
    const std::string upload = face.dir / "up.jpg";
    auto editor = std::make_shared<EditorDouble>();
    face.screen->detailViewCtrl = editor;

    struct Case {
        bool plateMode;
        std::string command;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        FaceScreen& f = c.plateMode ? plate : face;
        const int code = faceCommandCode(c.command);
        // An upload that succeeded is deleted by the finish step: each gets a fresh file.
        apptest::writeFile(upload, "\xff\xd8jpeg\xff\xd9");
        if (code == 5) editor->newImages = {upload};
        // The editor shows Ann and her photos: the poll takes the name it lacks.
        if (code == 4) editor->current = "UID=12&Photo=12_0.jpg", editor->shown = 1;
        if (code == 7) editor->current = "UID=12&Photo=12_0.jpg,12_1.jpg", editor->shown = 2;
        sim.clearCaptured();
        ASSERT_TRUE(f.run(c.command, &clock));
        EXPECT_EQ(targets(sim), c.requests);
        EXPECT_TRUE(f.screen->isReQuestOK);
        EXPECT_EQ(f.host->alerts, code == 5 ? std::vector<std::string>{"Create person succeed."} : std::vector<std::string>{});
        f.host->alerts.clear();
    }
}

}  // namespace
