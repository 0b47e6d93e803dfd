// The person editor's rules: the checks of Apply and of typing, the remarks' encodings, the pose
// hint of the add tile, and the edits of a person's entry text after the device took a change.
// Pure functions over texts, so they are tested as tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/helpers.h"

namespace analytics {

// What the editor holds when Apply is pressed.
struct PersonForm {
    bool hasPerson = false;  // a current or temporary person
    int tiles = 0;           // photo tiles shown
    std::string name, card, list, similarity, remarks;
};

// The first check that fails, in the order the editor tests them.
enum class PersonField { None, Photo, Name, Card, List, Similarity, Remarks };
PersonField checkPerson(const PersonForm& form);
// The alert of a failed check: "Invalid photo!" or "The <field> is invalid!" (localised).
std::string personInvalidMessage(PersonField field);

// Letters, digits, ":", "/", "-" and "."; 1 to 31 of them.
bool personNameValid(std::string_view name);
// Card numbers run from 0 to 4294967295; similarity from 0 to 100.
std::optional<unsigned long long> decimalValue(std::string_view text);

// Whether typing may leave `after` in a field (the editor's text-field delegate), `before`
// being the text the change replaces.
enum class PersonInput { Name, Card, Similarity, Remarks };
bool personTypingAllowed(PersonInput field, std::string_view before, std::string_view after, std::string_view typed);

// Remarks go to the device in the URL-safe Base64 variant; empty remarks as the encoding of
// "-" ("LQ__"). Over-long results (the device's 1023-character field) are refused as none.
std::optional<std::string> encodeRemarks(std::string_view remarks);
// Remarks from the device: written in the variant, read back in either alphabet.
std::string decodeRemarks(std::string_view encoded);
using compat::characterCount;

// The list values as the device writes them, and their shown names.
std::string listShownName(std::string_view value);

// The add tile's pose hint for the next photo: the smallest index 0..maxPhoto-1 no photo
// carries, modulo 4: "face_front", "face_down", "face_left", "face_right"; "face_front" when
// all are taken or there are none.
std::string addTileImageName(const std::vector<std::string>& photos, int maxPhoto);
// A photo's index: the number after the last "_" of the part before the first "."; -1 when none.
int photoIndex(std::string_view name);

// The entry text without photo `name` (any case) in its "Photo" value; unchanged when absent.
std::string removePhotoName(std::string text, std::string_view name);
// The person's text after the device took update command `command` (code 2: UID, name, card,
// similarity, list, remarks): the pairs after the matching "UID" replaced where they differ.
// None when the text has no such UID.
std::optional<std::string> applyPersonUpdate(std::string_view text, std::string_view command);

// The command strings the editor and the capture screen send.
std::string personUpdateCommand(std::string_view uid, const PersonForm& form, std::string_view encodedRemarks);
std::string personCreateCommand(const PersonForm& form, std::string_view encodedRemarks);
// Code 6 with the defaults of an empty form: "Temp", "0", "50", "WHITE".
std::string tempCaptureCommand(const PersonForm& form, std::string_view encodedRemarks);
// Code 1 discarding a temporary person: its UID, and its "Photo" value when that pair follows.
std::string discardTempCommand(std::string_view text);

}  // namespace analytics

namespace kit {
class Image;
}

namespace analytics {

// A photo as the device takes an upload: redrawn 640 pixels high (width in proportion) and
// written as a JPEG of quality 1.0 at `path`. False when the picture is empty or the file
// cannot be written.
constexpr int kUploadPhotoHeight = 640;
bool writeUploadPhoto(const kit::Image& image, const std::string& path);

}  // namespace analytics
