// The face photo cache against the simulated face camera: person photos into the device's
// folder, log snapshots into the face-log folder, names from the device that are not plain file
// names, and two fetches of one picture at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "device/CGIParseUtil.h"
#include "face_sim_support.h"

using namespace facetest;

namespace {

// Each picture has its own filler letter and length, such as 300 'a' against 200 'b'. Comparing
// the bytes on disk therefore tells which picture was stored, and whether it is complete.
const std::string kAnn0 = std::string("\xff\xd8") + std::string(300, 'a') + "\xff\xd9";
const std::string kAnn1 = std::string("\xff\xd8") + std::string(200, 'b') + "\xff\xd9";
const std::string kBob0 = std::string("\xff\xd8") + std::string(100, 'c') + "\xff\xd9";
const std::string kLarge = std::string("\xff\xd8") + std::string(20, 'L') + "\xff\xd9";
const std::string kPlate = std::string("\xff\xd8") + std::string(30, 'P') + "\xff\xd9";

// The camera's photos, served as files; `extraRoutes` goes first.
std::string scenario(const std::string& extraRoutes = "") {
    // The extra routes are pasted directly before the built-in ones, so the argument must be empty
    // or end with a comma to keep the JSON valid. Paths without a route get the default 404 reply.
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123"},
        "face": {"persons": [
            {"UID": 12, "Username": "Ann", "Photo": ["12_0.jpg", "12_1.jpg"]},
            {"UID": 13, "Username": "Bob", "Photo": ["13_0.jpg"]}],
          "photos": {"12_0.jpg": "ann0.jpg", "12_1.jpg": "ann1.jpg", "13_0.jpg": "bob0.jpg"}},
        "routes": [)" + extraRoutes + R"(
          {"path": "/photo/12/12_0.jpg", "body_file": "ann0.jpg", "content_type": "image/jpeg"},
          {"path": "/photo/12/12_1.jpg", "body_file": "ann1.jpg", "content_type": "image/jpeg"},
          {"path": "/photo/13/13_0.jpg", "body_file": "bob0.jpg", "content_type": "image/jpeg"},
          {"path": "/face_photo/1700/b1.jpg", "body_file": "large.jpg", "content_type": "image/jpeg"},
          {"path": "/lpr_photo/1700/p1.jpg", "body_file": "plate.jpg", "content_type": "image/jpeg"}],
        "default": {"status": 404, "body": "not found"}}})";
}

// The keys are the names that "photos" and "body_file" use in the scenario. The map is returned by
// value, so a test can add a file of its own without touching the others.
std::map<std::string, std::string> photoFiles() {
    return {{"ann0.jpg", kAnn0}, {"ann1.jpg", kAnn1}, {"bob0.jpg", kBob0}, {"large.jpg", kLarge}, {"plate.jpg", kPlate}};
}

// Walks the lines backwards and puts each node in front, so the finished chain has the order of
// the argument. No lines give a null head.
ZKV::_tagZKV_StringLinkList* chain(const std::vector<std::string>& lines) {
    ZKV::_tagZKV_StringLinkList* head = nullptr;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        auto* node = new ZKV::_tagZKV_StringLinkList{};
        node->pText = device::heapCopy(*it);
        node->pNext = head;
        head = node;
    }
    return head;
}

// Every file under `root`, relative to it.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> files;
    std::error_code ec;
    // Both the constructor and increment() report through the error code, so nothing throws. A
    // root that does not exist gives an empty set, and an error during the walk ends it.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.insert(fs::relative(it->path(), root).string());
    return files;
}

// Stands in for the log item page and records each result in the order it arrives. An empty
// optional means that the request ended without a photo.
class LogItemDouble : public FaceListViewController::FaceLogItemPage {
public:
    void finishQueryLogPhoto(const std::optional<std::string>& path) override { paths.push_back(path); }
    std::vector<std::optional<std::string>> paths;
};

TEST(FacePhotoCacheSim, FirstPhotosOfTheListLandInTheDevicesFolder) {
    testsupport::DevSim sim(scenario(), photoFiles());
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim);
    // A stale file of an earlier visit goes when the screen opens.
    apptest::writeFile(f.facePhoto("old.jpg"), "old");
    f.screen->prepareFaceFolders();
    EXPECT_FALSE(fs::exists(f.facePhoto("old.jpg")));

    f.screen->pList = chain({"UID=12&Username=Ann&Photo=12_9.jpg,12_0.jpg,12_1.jpg", "UID=13&Username=Bob&Photo=13_0.jpg"});
    // Runs on the calling thread: the files are checked straight after it, without pumping the
    // main loop.
    f.screen->prefetchListPhotos();

    // The first name is missing on the device: the second stands for Ann.
    EXPECT_EQ(apptest::readFile(f.facePhoto("12_0.jpg")), kAnn0);
    EXPECT_EQ(apptest::readFile(f.facePhoto("13_0.jpg")), kBob0);
    EXPECT_EQ(tree(f.dir.path()), (std::set<std::string>{"face/face-camera-1/12_0.jpg", "face/face-camera-1/13_0.jpg"}))
        << "the failed fetch leaves no temporary file";
    // Names are tried in their listed order until one succeeds. 12_9.jpg gets a 404, 12_0.jpg is
    // stored, and 12_1.jpg is not asked for, because one photo per person is enough for the list.
    EXPECT_EQ(targets(sim), (std::vector<std::string>{"/photo/12/12_9.jpg", "/photo/12/12_0.jpg", "/photo/13/13_0.jpg"}));

    // The person's editor: only the photos not cached yet, then the busy marks go.
    f.screen->pCurItem = f.screen->pList;
    // Raised here by hand, as the wait below needs a mark that the background work takes down when
    // it is done.
    f.screen->bNetworkAction = true;
    sim.clearCaptured();
    f.screen->requestFRPhotoThread();
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bNetworkAction; }));
    // 12_0.jpg is already in the folder and is skipped. 12_9.jpg is requested again, since its
    // failed fetch left no file behind to count as cached.
    EXPECT_EQ(targets(sim), (std::vector<std::string>{"/photo/12/12_9.jpg", "/photo/12/12_1.jpg"}));
    EXPECT_EQ(apptest::readFile(f.facePhoto("12_1.jpg")), kAnn1);
    EXPECT_EQ(f.host->activityHidden, 1);
    ASSERT_FALSE(f.host->busyMarks.empty());
    EXPECT_FALSE(f.host->busyMarks.back());
}

TEST(FacePhotoCacheSim, NamesThatAreNotPlainWriteNothingAnywhere) {
    // The camera would answer these two climbing paths with a body. An unchanged folder therefore
    // shows that the names were refused, not merely that the device had nothing to send.
    testsupport::DevSim sim(scenario(R"({"path": "/photo/../../x.jpg", "body": "evil"},
                                        {"path": "/face_photo/1700/../../x.jpg", "body": "evil"},)"),
                            photoFiles());
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim);
    const std::set<std::string> before = tree(f.dir.path());

    f.screen->pList = chain({"UID=66&Username=Eve&Photo=../../x.jpg"});
    // Three ways for a log entry to be refused: the photo name climbs out of the folder, the
    // timestamp does, or the name is too long. The last has 130 characters, while a whole request
    // path may have no more than 127.
    f.screen->pLog = chain({"EventID=1&Timestamp=1700&Name=Eve&Photo=../../x.jpg",
                            "EventID=2&Timestamp=../..&Name=Eve&Photo=x.jpg",
                            "EventID=3&Timestamp=1700&PhotoPath=/sd&Name=Eve&Photo=" + std::string(130, 'n')});
    f.screen->prefetchListPhotos();
    f.screen->prefetchLogPhotos();
    f.screen->pCurItem = f.screen->pList;
    f.screen->requestFRPhotoThread();
    // Hiding the activity view is the sign that the background work has ended. It comes even when
    // no photo was fetched.
    ASSERT_TRUE(f.pumpUntil([&] { return f.host->activityHidden == 1; }));

    EXPECT_EQ(tree(f.dir.path()), before);
    // tree() sees only what lies inside the test folder, so the place next to it is checked
    // separately.
    EXPECT_FALSE(fs::exists(fs::path(f.dir.path()).parent_path() / "x.jpg"));
    EXPECT_TRUE(targets(sim).empty()) << "nothing is asked for a name that cannot be kept";
    EXPECT_EQ(f.screen->facePhotoPath("../../x.jpg"), "");
    EXPECT_EQ(f.screen->faceLogPhotoPath("1700", "../x.jpg"), "");
}

TEST(FacePhotoCacheSim, TwoFetchesOfOnePhotoLeaveOneWholeFile) {
    // A slow, large picture, so the two fetches overlap.
    std::string big = "\xff\xd8";
    // The letters repeat every 26 bytes, and 20000 is not a multiple of 26, so a lost or repeated
    // chunk changes the content. The picture ends at 200002 bytes, which takes 11 chunks and
    // leaves time for the fetches to overlap.
    for (int i = 0; big.size() < 200000; ++i) big += static_cast<char>('A' + i % 26);
    big += "\xff\xd9";
    auto files = photoFiles();
    files["big.jpg"] = big;
    testsupport::DevSim sim(scenario(R"({"path": "/photo/12/12_5.jpg", "body_file": "big.jpg", "chunk_size": 20000,
                                        "chunk_delay_ms": 5},)"),
                            files);
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim);
    f.screen->pList = chain({"UID=12&Username=Ann&Photo=12_5.jpg"});
    std::thread a([&] { f.screen->prefetchListPhotos(); });
    std::thread b([&] { f.screen->prefetchListPhotos(); });
    a.join();
    b.join();
    // Neither fetch waits for the other or is dropped: both download the picture, and the file
    // must still come out whole.
    EXPECT_EQ(targets(sim).size(), 2u);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 200000 bytes.
    EXPECT_TRUE(apptest::readFile(f.facePhoto("12_5.jpg")) == big) << "one whole file";
    EXPECT_EQ(tree(f.dir.path()), (std::set<std::string>{"face/face-camera-1/12_5.jpg"})) << "no temporary file left";
}

TEST(FacePhotoCacheSim, LogSnapshotsForTheLogItemPage) {
    testsupport::DevSim sim(scenario(), photoFiles());
    ASSERT_TRUE(sim.ok()) << sim.error();
    FaceScreen f(sim);
    auto page = std::make_shared<LogItemDouble>();
    f.screen->logItemView = page;

    // The large picture comes from PhotoF, so s1.jpg is not requested. The empty PhotoPath counts
    // as absent, and the folder is built from the timestamp.
    f.screen->requestFRLargePhotoThread("EventID=1&Timestamp=1700&PhotoPath=&Photo=s1.jpg&PhotoF=b1.jpg");
    // The flag has to be up when the call returns; otherwise the wait on the next line could end
    // before the fetch had begun. Waiting after each request also fixes the order of the recorded
    // paths.
    EXPECT_TRUE(f.screen->bLoadFrLogPhoto);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bLoadFrLogPhoto; }));
    f.screen->requestLPRPhotoThread("EventID=1&Timestamp=1700&Plate=AB123&Photo=p1.jpg");
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bLoadLprLogPhoto; }));
    // PhotoF comes before Timestamp in this line, so no path can be built. The page is still told,
    // with an empty result, and the flag still goes down.
    f.screen->requestFRLargePhotoThread("EventID=2&PhotoF=b1.jpg&Timestamp=1700");
    ASSERT_TRUE(f.pumpUntil([&] { return !f.screen->bLoadFrLogPhoto; }));

    const std::string logFolder = f.host->appFaceLogPath();
    ASSERT_EQ(page->paths.size(), 3u);
    EXPECT_EQ(page->paths[0], logFolder + "/1700_b1.jpg");
    EXPECT_EQ(page->paths[1], logFolder + "/1700_p1.jpg");
    EXPECT_EQ(page->paths[2], std::nullopt) << "no timestamp before the trigger";
    EXPECT_EQ(apptest::readFile(logFolder + "/1700_b1.jpg"), kLarge);
    EXPECT_EQ(apptest::readFile(logFolder + "/1700_p1.jpg"), kPlate);
    // Three calls but two requests: the line with its timestamp in the wrong place did not reach
    // the camera.
    EXPECT_EQ(targets(sim), (std::vector<std::string>{"/face_photo/1700/b1.jpg", "/lpr_photo/1700/p1.jpg"}));
}

}  // namespace
