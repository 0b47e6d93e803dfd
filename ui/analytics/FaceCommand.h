// The face command channel's rules: the device request of each command code, the code-0 and
// code-10 strings composed from a configuration record, the reading of a poll reply and the
// failure messages. A command string is a code and its fields joined by "&".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CGIReplyRecords.h"

namespace analytics {

constexpr int kFaceCommandCount = 25;  // codes 0 to 24
// The creating codes (a new person from uploaded photos / from a device capture) and the codes
// that poll the device until a new photo shows.
constexpr bool isCreatingCode(int code) { return code == 5 || code == 6; }
constexpr bool isPollingCode(int code) { return code >= 4 && code <= 7; }

// Between polls; and the overall bound of one photo's polling, after which the command fails
// (a photo that never comes does not poll for ever).
constexpr std::chrono::milliseconds kFacePollInterval{500};
constexpr std::chrono::seconds kFacePollLimit{60};

// What a request sends and where its reply goes.
enum class FaceInput { None, Command };          // nothing / the command string
enum class FaceReply { None, Face, Plate, UID };  // a face or plate record, the new person's UID

struct FaceRequest {
    int category = 0;
    int action = 0;
    FaceInput input = FaceInput::None;
    FaceReply reply = FaceReply::None;
    // Codes 19 and 21: after a successful set, the list is read again with this code.
    int rereadCode = -1;
};

// The request of `code` in face or plate mode; none for a code out of range.
std::optional<FaceRequest> faceCommandRequest(int code, bool plateMode);

// The command's code (its field 0); -1 when it is not a number of 0 to 24.
int faceCommandCode(std::string_view command);

// Code 0 from a face record: enable, display (upper case, "NONE" when empty), interval, LED
// enable, then push, access control, HTTP and record of the white, black and visitor lists.
std::string faceSetCommand(const ZKV::_tagZKV_FR& config);
// Code 0 from a plate record: enable, display, level, then push, alarm out, RereDizi and HTTP of
// the three lists, then LED enable.
std::string plateSetCommand(const ZKV::_tagZKV_LPR& config);
// Code 10 from the face log settings' record: its audio flag.
std::string faceLogSetCommand(const ZKV::_tagZKV_FR& config);
// A face code 0 with fewer fields than the full form (the list header's apply) gets the
// missing fields from `config`, so lists the header does not show keep their actions.
std::string completeFaceSetCommand(std::string_view command, const ZKV::_tagZKV_FR& config);

// A poll reply line read for the person awaited.
struct PollReading {
    bool personFound = false;
    // The photo to take: its name (as the device wrote it) when the reply has one the editor
    // does not show yet.
    std::optional<std::string> photo;
};
// Reads `line` for the person `awaitedUID`: its pairs after the matching "UID" pair, at its
// "Photo" pair the first name (creating codes) or, when the device lists more names than the
// editor shows (`shownImages`), the first name `currentPerson` does not contain yet.
PollReading readPollReply(std::string_view line, std::string_view awaitedUID, bool creating, int shownImages,
                          std::string_view currentPerson);

// The failure message of a command (a localisation key).
std::string faceCommandFailureText(int code, int errID);

}  // namespace analytics
