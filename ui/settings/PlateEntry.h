// The plate entry as the device lists it: pairs of key "=" value joined by "&" ("UID=3&
// Username=Ann&Plate=AB123&List=WHITE&Daily=00:00:00-23:59:59&WDay=0,1&ValidTime=...&
// Remarks=<Base64>"). The text comes from the device, so every part may be missing or wrong.
#pragma once

#include <string>
#include <string_view>

namespace settings {

struct PlateEntry {
    std::string uid, userName, plate, list, daily, weekDays, validTime, remarks;
};

// Reads the pairs; unknown keys are skipped. Remarks are Base64 of UTF-8 text (decodeRemarks):
// all of the text after "Remarks=" is decoded (padding may hold further "="); an empty or
// undecodable value leaves the remarks empty.
PlateEntry parsePlateEntry(std::string_view text);

// Remarks as devices hold them: standard Base64, or the program's own variant (A-Z a-z 0-9 "*"
// "-", pad "_") in which this program writes them. A text with "*", "-" or "_" is the variant;
// any other is read as standard (the two agree on letters and digits). Empty when malformed.
std::string decodeRemarks(std::string_view text);

// Standard Base64 (RFC 4648, "=" padding); nothing on a malformed text.
std::string decodeBase64(std::string_view text);

}  // namespace settings
