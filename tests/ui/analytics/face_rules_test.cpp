// The rules of the face photo cache and the face command channel that need no device: picture
// paths and local names, the request of each code, the code-0 strings, poll replies and the
// failure messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/CGIParseUtil.h"
#include "ui/analytics/FaceCommand.h"
#include "ui/analytics/FacePhotoCache.h"

using namespace analytics;

namespace {

TEST(FacePhotoPaths, DevicePathsFitTheirBufferOrAreRefused) {
    EXPECT_EQ(photoRequestPath(PhotoPathKind::Person, "12", "12_0.jpg"), "/photo/12/12_0.jpg");
    EXPECT_EQ(photoRequestPath(PhotoPathKind::FaceLog, "1700000000", "s1.jpg"), "/face_photo/1700000000/s1.jpg");
    // For this kind the middle argument is a folder given by the device and is used as it stands,
    // whereas the other kinds put a fixed folder in front of an ID or a timestamp.
    EXPECT_EQ(photoRequestPath(PhotoPathKind::FaceLogPath, "/snap/2026", "s1.jpg"), "/snap/2026/s1.jpg");
    EXPECT_EQ(photoRequestPath(PhotoPathKind::PlateLog, "1700000000", "p1.jpg"), "/lpr_photo/1700000000/p1.jpg");
    // "/photo/1/" is 9 characters: a name of 118 fills the 127 the buffer holds, 119 does not fit.
    EXPECT_TRUE(photoRequestPath(PhotoPathKind::Person, "1", std::string(118, 'a')));
    EXPECT_FALSE(photoRequestPath(PhotoPathKind::Person, "1", std::string(119, 'a')));
}

TEST(FacePhotoPaths, ReplyNamesBecomeLocalNamesOnlyWhenPlain) {
    struct Case {
        const char* entry;
        // The key whose value names the picture. The entry is read from the left, and only pairs
        // found before this key can supply the timestamp and the folder.
        const char* trigger;
        bool plate;
        const char* path;  // nullptr: nothing to fetch
        // The local name is the timestamp, an underscore and the photo name: 1700 and s1.jpg give
        // "1700_s1.jpg". Pictures of the same name from different events therefore do not
        // overwrite each other.
        const char* file;
    } cases[] = {
        {"EventID=1&Timestamp=1700&Photo=s1.jpg&PhotoF=b1.jpg", "Photo", false, "/face_photo/1700/s1.jpg", "1700_s1.jpg"},
        {"EventID=1&Timestamp=1700&PhotoPath=&Photo=s1.jpg", "Photo", false, "/face_photo/1700/s1.jpg", "1700_s1.jpg"},
        {"EventID=1&Timestamp=1700&PhotoPath=/sd/a&PhotoF=b1.jpg", "PhotoF", false, "/sd/a/b1.jpg", "1700_b1.jpg"},
        {"timestamp=1700&photo=p1.jpg", "Photo", true, "/lpr_photo/1700/p1.jpg", "1700_p1.jpg"},
        // Keys a fetch needs must come before its trigger.
        {"Photo=s1.jpg&Timestamp=1700", "Photo", false, nullptr, nullptr},
        {"Timestamp=1700&Photo=", "Photo", false, nullptr, nullptr},
        {"Timestamp=1700&Photo=../../x.jpg", "Photo", false, nullptr, nullptr},
        {"Timestamp=../..&Photo=x.jpg", "Photo", false, nullptr, nullptr},
        {"Timestamp=1700&PhotoF=a/b.jpg", "PhotoF", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto fetch = logPhotoFetch(c.entry, c.trigger, c.plate);
        // Fatal, so that the comparisons below run only when a fetch and its expected values both
        // exist.
        ASSERT_EQ(fetch.has_value(), c.path != nullptr);
        if (fetch) {
            EXPECT_EQ(fetch->requestPath, c.path);
            EXPECT_EQ(fetch->fileName, c.file);
        }
    }
    // The value of the first Photo key is split at the commas. The later "photo=x.jpg" adds
    // nothing, though keys are matched whatever their case.
    EXPECT_EQ(personPhotoNames("UID=12&Username=Ann&Photo=12_0.jpg,12_1.jpg&photo=x.jpg"),
              (std::vector<std::string>{"12_0.jpg", "12_1.jpg"}));
    // The person's folder is taken from the photo name itself, the part before the underscore, so
    // no UID has to be passed.
    EXPECT_EQ(personPhotoFetch("12_0.jpg")->requestPath, "/photo/12/12_0.jpg");
    EXPECT_FALSE(personPhotoFetch("../../x.jpg"));
    EXPECT_FALSE(personPhotoFetch(".."));
    EXPECT_FALSE(personPhotoFetch(""));
}

TEST(FaceCommandRules, EveryCodeHasOneRequest) {
    struct Case {
        int code;
        // The first pair is the request in face mode, the second in plate mode. They differ for
        // codes 0, 1, 9, 10 and 14; the other codes send the same request in both. In plate mode
        // codes 0 and 10 share 3 and 72.
        int category, action, plateCategory, plateAction;
    } cases[] = {
        {0, 3, 55, 3, 72},   {1, 32, 40, 41, 40}, {2, 32, 38, 32, 38},  {3, 32, 56, 32, 56},  {4, 32, 39, 32, 39},
        {5, 32, 58, 32, 58}, {6, 32, 59, 32, 59}, {7, 32, 60, 32, 60},  {8, 32, 61, 32, 61},  {9, 32, 33, 41, 33},
        {10, 3, 71, 3, 72},  {11, 41, 38, 41, 38}, {12, 41, 58, 41, 58}, {13, 3, 73, 3, 73},  {14, 3, 87, 3, 74},
        {15, 3, 75, 3, 75},  {16, 3, 76, 3, 76},  {17, 3, 77, 3, 77},   {18, 3, 80, 3, 80},   {19, 3, 81, 3, 81},
        {20, 3, 83, 3, 83},  {21, 3, 84, 3, 84},  {22, 3, 85, 3, 85},   {23, 3, 86, 3, 86},   {24, 3, 93, 3, 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto face = faceCommandRequest(c.code, false), plate = faceCommandRequest(c.code, true);
        ASSERT_TRUE(face && plate);
        EXPECT_EQ(face->category, c.category);
        EXPECT_EQ(face->action, c.action);
        EXPECT_EQ(plate->category, c.plateCategory);
        EXPECT_EQ(plate->action, c.plateAction);
    }
    // Some codes name another code to go with them: 19 names 18, and 21 names 20.
    EXPECT_EQ(faceCommandRequest(19, true)->rereadCode, 18);
    EXPECT_EQ(faceCommandRequest(21, false)->rereadCode, 20);
    EXPECT_FALSE(faceCommandRequest(25, false));
    EXPECT_FALSE(faceCommandRequest(-1, false));
    // Only the text before the first ampersand is read as the code, so the ampersand inside the
    // plate "A&B" does no harm.
    EXPECT_EQ(faceCommandCode("12&action=add&plate=A&B"), 12);
    EXPECT_EQ(faceCommandCode("8"), 8);
    // Empty text, letters, a digit followed by a letter, a negative number and 25, one past the
    // last code, all give -1.
    for (const char* bad : {"", "x&1", "25&1", "-1", "4x&1"}) EXPECT_EQ(faceCommandCode(bad), -1) << bad;
}

TEST(FaceCommandRules, SetCommandsAreComposedInFull) {
    // The record starts out all zero, so each 1 in the expected strings comes from a field set
    // here and shows the position that field is sent in.
    ZKV::_tagZKV_FR fr{};
    fr.bEnable = 1;
    fr.interval = 150;
    fr.bWhitePush = 1;
    fr.bBlackHTTP = 1;
    fr.bVisitorRecord = 1;
    fr.audioEnable = 1;
    EXPECT_EQ(faceSetCommand(fr), "0&1&NONE&150&0&1&0&0&0&0&0&1&0&0&0&0&1") << "an empty display is sent as NONE";
    device::storeText(fr.display, "name");
    // The display name is stored in lower case and sent in upper case.
    EXPECT_EQ(faceSetCommand(fr), "0&1&NAME&150&0&1&0&0&0&0&0&1&0&0&0&0&1");
    EXPECT_EQ(faceLogSetCommand(fr), "10&1");
    // The header's short code 0 keeps the list actions the record holds.
    EXPECT_EQ(completeFaceSetCommand("0&0&NONE&200&1", fr), "0&0&NONE&200&1&1&0&0&0&0&0&1&0&0&0&0&1");
    // The short form above has 5 values; they win over the record, which supplies the other 12. A
    // command that already has all 17 comes back unchanged, even when the record is empty.
    EXPECT_EQ(completeFaceSetCommand(faceSetCommand(fr), ZKV::_tagZKV_FR{}), faceSetCommand(fr));

    ZKV::_tagZKV_LPR lpr{};
    lpr.bEnable = 1;
    lpr.bLEDEnable = 1;
    lpr.bBlackAlarmout = 1;
    // The level, like the display name, is sent in upper case, while the display left empty here
    // goes out as NONE.
    device::storeText(lpr.level, "high");
    EXPECT_EQ(plateSetCommand(lpr), "0&1&NONE&HIGH&0&0&0&0&0&1&0&0&0&0&0&0&1");
}

TEST(FaceCommandRules, PollRepliesGiveTheNewPhotoOfTheAwaitedPerson) {
    struct Case {
        const char* name;
        const char* line;
        const char* uid;
        // For a new person the first photo listed is the answer. Otherwise the reply must list
        // more photos than are shown, and the answer is the one missing from the current line:
        // with 12_0 and 12_1 held, it is 12_2.
        bool creating;
        int shown;
        const char* current;
        // Kept apart from the photo, because a person can be found while the new photo is not
        // there yet. In that case the result has no photo and polling goes on.
        bool found;
        const char* photo;  // nullptr: none yet
    } cases[] = {
        {"new person: its first photo", "UID=14&Username=Dan&Photo=14_0.jpg", "14", true, 0, "", true, "14_0.jpg"},
        {"new person without photo yet", "UID=14&Username=Dan&Photo=", "14", true, 0, "", true, nullptr},
        {"added photo: the one the editor lacks", "UID=12&Photo=12_0.jpg,12_2.jpg,12_1.jpg", "12", false, 2,
         "UID=12&Photo=12_0.jpg,12_1.jpg", true, "12_2.jpg"},
        {"as many photos as shown: keep polling", "UID=12&Photo=12_0.jpg,12_1.jpg", "12", false, 2,
         "UID=12&Photo=12_0.jpg,12_1.jpg", true, nullptr},
        {"pairs before the UID are not the person's", "Photo=12_9.jpg&UID=12&Username=Ann", "12", true, 0, "", true,
         nullptr},
        {"another person", "UID=13&Photo=13_0.jpg", "12", true, 0, "", false, nullptr},
        {"keys ignore case", "uid=12&PHOTO=12_0.jpg", "12", true, 0, "", true, "12_0.jpg"},
        {"not a reply line", "-2", "12", true, 0, "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PollReading r = readPollReply(c.line, c.uid, c.creating, c.shown, c.current);
        EXPECT_EQ(r.personFound, c.found);
        // Fatal, so the photo is read only when the reply gave one and the case expects one.
        ASSERT_EQ(r.photo.has_value(), c.photo != nullptr);
        if (r.photo) {
            EXPECT_EQ(*r.photo, c.photo);
        }
    }
}

TEST(FaceCommandRules, FailureMessages) {
    struct Case {
        // The message depends on both numbers. Error -96 means that no face was found only under
        // code 5; under code 7 the same number gives the general text, as does -97 under code 0.
        int code, errID;
        const char* message;
    } cases[] = {
        {4, -97, "Image size is too large."},         {5, -96, "No faces detected."},
        {6, -51, "The storage space is not enough."}, {6, -49, "It exceed maximum of active number."},
        {5, -3, "Command sending error!"},            {7, -96, "Command sending error!"},
        {0, -97, "Command sending error!"},
    };
    for (const Case& c : cases) EXPECT_EQ(faceCommandFailureText(c.code, c.errID), c.message) << c.code << " " << c.errID;
}

}  // namespace
