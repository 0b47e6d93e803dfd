/*
 * Judges what the person editor holds, limits what may be typed into it, and builds or edits the
 * "&"-separated texts about a person. Typing, the Apply check and the temporary capture share
 * personNameValid, decimalValue and the same limits, so a changed limit reaches all three. The
 * command builders expect remarks already passed through encodeRemarks and put them last. Field
 * positions in the update command must agree with the index table in applyPersonUpdate. Nothing is
 * remembered between calls.
 */
#include "ui/analytics/PersonRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

#include "compat/Base64.h"
#include "compat/helpers.h"
#include "kit/Localized.h"
#include "ui/analytics/EntryText.h"

namespace analytics {

namespace {

// Counted in bytes, which equals characters here because the name pattern admits only ASCII.
constexpr size_t kNameLength = 31;
// Measured with characterCount, unlike the byte limit inside encodeRemarks.
constexpr size_t kRemarksLength = 128;
// The largest unsigned 32-bit number, held in a wider type so that larger input can be compared
// and refused.
constexpr unsigned long long kCardLimit = 4294967295ull;
constexpr unsigned long long kSimilarityLimit = 100;
// The device's remarks field, with its end byte.
constexpr int kRemarksBuffer = 1024;

// True for an empty text as well, so decimalValue tests for emptiness first.
bool plainDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an empty remarks field goes as: the encoding of "-".
constexpr std::string_view kEmptyRemarks = "-";

}  // namespace

// The pattern leaves out "&" and "=", which separate fields and pairs in the texts below: "Gate-2"
// passes, "A&B" fails. The length test comes first, so the expression runs on at most 31 bytes.
bool personNameValid(std::string_view name) {
    static const std::regex pattern("^[a-zA-Z0-9\\:\\/\\-\\.]+$", std::regex::icase);
    return !name.empty() && name.size() <= kNameLength && std::regex_match(name.begin(), name.end(), pattern);
}

// Signs, spaces and an empty text give none, and so does a number too large for the type, which
// from_chars reports as an error. Leading zeros are accepted: "007" gives 7.
std::optional<unsigned long long> decimalValue(std::string_view text) {
    if (text.empty() || !plainDigits(text)) return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Stops at the first failure, so the order of the tests decides which alert the user sees. Empty
// card and similarity fields fail here although typing may leave them empty.
PersonField checkPerson(const PersonForm& form) {
    if (!form.hasPerson && form.tiles == 0) return PersonField::Photo;
    if (!personNameValid(form.name)) return PersonField::Name;
    if (auto card = decimalValue(form.card); !card || *card > kCardLimit) return PersonField::Card;
    if (form.list.empty()) return PersonField::List;
    if (auto similarity = decimalValue(form.similarity); !similarity || *similarity > kSimilarityLimit)
        return PersonField::Similarity;
    if (characterCount(form.remarks) > kRemarksLength) return PersonField::Remarks;
    return PersonField::None;
}

std::string personInvalidMessage(PersonField field) {
    const char* key = nullptr;
    switch (field) {
    case PersonField::None: return {};
    case PersonField::Photo: return kit::localized("Invalid photo!");
    case PersonField::Name: key = "Name"; break;
    case PersonField::Card: key = "Card Number"; break;
    // A lookup that returns the key itself counts as untranslated, and the plain "List" is used
    // instead.
    case PersonField::List: key = kit::localized("List2") != "List2" ? "List2" : "List"; break;
    case PersonField::Similarity: key = "Similarity"; break;
    case PersonField::Remarks: key = "Remarks"; break;
    }
    std::string text = kit::localized("The %@ is invalid!");
    // A translation without the placeholder gets the general message. Untranslated, the key "Name"
    // yields "The <Name> is invalid!".
    const size_t at = text.find("%@");
    if (at == std::string::npos) return kit::localized("Invalid data!");
    text.replace(at, 2, "<" + kit::localized(key) + ">");
    return text;
}

// Judges the text as it would be after the change. An empty result is accepted in each field so
// that it can be cleared; checkPerson refuses the empty ones that are required.
bool personTypingAllowed(PersonInput field, std::string_view before, std::string_view after, std::string_view typed) {
    switch (field) {
    case PersonInput::Name:
        // The first character typed into the empty field is let through; Apply judges it.
        if (before.empty() && characterCount(after) == 1) return true;
        return after.empty() || personNameValid(after);
    case PersonInput::Card:
        if (after.empty()) return true;
        if (auto value = decimalValue(after)) return *value <= kCardLimit;
        return false;
    case PersonInput::Similarity:
        if (after.empty()) return true;
        if (auto value = decimalValue(after)) return *value <= kSimilarityLimit;
        return false;
    case PersonInput::Remarks:
        // A line break passes whatever the length.
        return typed == "\n" || characterCount(after) <= kRemarksLength;
    }
    return true;
}

std::optional<std::string> encodeRemarks(std::string_view remarks) {
    const std::string_view source = remarks.empty() ? kEmptyRemarks : remarks;
    std::string out(kRemarksBuffer, '\0');
    // Base64 turns 3 bytes into 4 characters: 1023 / 4 * 3 is 765 bytes, which become 1020
    // characters and leave room for the end byte.
    if (source.size() > (kRemarksBuffer - 1) / 4 * 3) return std::nullopt;
    if (!safe_base64_encode(reinterpret_cast<const unsigned char*>(source.data()), static_cast<int>(source.size()),
                                    out.data(), kRemarksBuffer))
        return std::nullopt;
    // The buffer began as zeros, so the first zero marks the end of the encoded text.
    out.resize(out.find('\0'));
    return out;
}

std::string decodeRemarks(std::string_view encoded) {
    if (encoded.empty()) return {};
    // The variant's own characters say which alphabet wrote the text; plain letters and digits
    // read the same in both.
    const bool variant = encoded.find_first_of("*-_") != std::string_view::npos;
    if (!variant) {
        std::string text = compat::base64Decode(encoded);
        // An empty result without any standard-only character proves nothing about the alphabet,
        // so the text gets a second try below.
        if (!text.empty() || encoded.find_first_of("+/=") != std::string_view::npos) return text;
    }
    const std::string source(encoded);
    // Decoded bytes never outnumber the encoded characters, so this size is enough.
    std::string out(source.size(), '\0');
    const int n = safe_base64_decode(source.c_str(), reinterpret_cast<unsigned char*>(out.data()),
                                             static_cast<int>(out.size()));
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

// Matches in any case; an unknown value comes back as it was given.
std::string listShownName(std::string_view value) {
    const std::string up = upper(value);
    if (up == "WHITE") return kit::localized("White");
    if (up == "BLACK") return kit::localized("Black");
    if (up == "VISITOR") return kit::localized("Visitor");
    return std::string(value);
}

// "ann_face_3.jpg" gives 3; "face_front.jpg" gives -1 because "front" is not a number. The upper
// bound keeps the cast to int in range.
int photoIndex(std::string_view name) {
    const std::string_view stem = name.substr(0, name.find('.'));
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) return -1;
    const auto value = decimalValue(stem.substr(underscore + 1));
    if (!value || *value > 1000000) return -1;
    return static_cast<int>(*value);
}

// With indexes 0 and 2 taken and maxPhoto 5, the first free index is 1, so the hint is
// "face_down". Index 4 wraps round to "face_front". Photos without an index occupy no place.
std::string addTileImageName(const std::vector<std::string>& photos, int maxPhoto) {
    static const char* const kPoses[] = {"face_front", "face_down", "face_left", "face_right"};
    if (photos.empty()) return kPoses[0];
    for (int index = 0; index < maxPhoto; ++index) {
        const bool used = std::any_of(photos.begin(), photos.end(), [&](const std::string& p) { return photoIndex(p) == index; });
        if (!used) return kPoses[index % 4];
    }
    return kPoses[0];
}

std::string removePhotoName(std::string text, std::string_view name) {
    if (name.empty()) return text;
    const std::string up = upper(text), wanted = upper(name);
    // The position found in the upper-case copy is used on the original, so upper must keep the
    // byte positions.
    const size_t at = up.find(wanted);
    if (at == std::string::npos) return text;
    text.erase(at, name.size());
    auto replaceAll = [&text](std::string_view from, std::string_view to) {
        for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
            text.replace(p, from.size(), to);
    };
    // Tidies the comma left behind. Removing "a" from "Photo=a,b" leaves "Photo=,b", then
    // "Photo=b"; a middle photo leaves ",,", and the last one a comma before "&" or at the end.
    replaceAll("=,", "=");
    replaceAll(",,", ",");
    replaceAll(",&", "&");
    if (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

// The code is field 0 and the UID field 1. With "2&17&Ann&5", the text
// "UID=17&Username=Bob&Card=5" becomes "UID=17&Username=Ann&Card=5".
std::optional<std::string> applyPersonUpdate(std::string_view text, std::string_view command) {
    const std::vector<std::string> fields = splitText(command, '&');
    auto field = [&fields](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    static const std::pair<const char*, size_t> kReplaced[] = {
        {"Username", 2}, {"Card", 3}, {"Similarity", 4}, {"List", 5}, {"Remarks", 6}};
    std::vector<std::string> parts = splitText(text, '&');
    bool found = false;
    for (std::string& part : parts) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = part.substr(0, eq);
        if (!found) {
            // Pairs ahead of the matching UID stay untouched, because replacing starts only with
            // the part after it.
            found = sameKey(key, "UID") && part.substr(eq + 1) == field(1);
            continue;
        }
        for (const auto& [name, index] : kReplaced) {
            if (!sameKey(key, name)) continue;
            // The key keeps its spelling from the text, and a field the command lacks leaves its
            // pair alone.
            if (index < fields.size() && part.substr(eq + 1) != fields[index]) part = key + "=" + fields[index];
            break;
        }
    }
    if (!found) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "&" : "") + parts[i];
    return out;
}

std::string personUpdateCommand(std::string_view uid, const PersonForm& form, std::string_view encodedRemarks) {
    return "2&" + std::string(uid) + "&" + form.name + "&" + form.card + "&" + form.similarity + "&" + upper(form.list) +
           "&" + std::string(encodedRemarks);
}

// Carries no UID, so its fields sit one place earlier than in the update command and
// applyPersonUpdate cannot read it.
std::string personCreateCommand(const PersonForm& form, std::string_view encodedRemarks) {
    return "5&" + form.name + "&" + form.card + "&" + form.similarity + "&" + upper(form.list) + "&" +
           std::string(encodedRemarks);
}

std::string tempCaptureCommand(const PersonForm& form, std::string_view encodedRemarks) {
    // Fields not yet valid take the defaults: a half-typed name must not bring its own "&".
    const std::string name = personNameValid(form.name) ? form.name : "Temp";
    const auto card = decimalValue(form.card);
    const auto similarity = decimalValue(form.similarity);
    const std::string list = upper(form.list);
    // Each field is replaced on its own: name "A&", an empty card, similarity "120" and list
    // "white" give "6&Temp&0&50&WHITE&" and the remarks.
    return "6&" + name + "&" + (card && *card <= kCardLimit ? form.card : "0") + "&" +
           (similarity && *similarity <= kSimilarityLimit ? form.similarity : "50") + "&" +
           (list == "WHITE" || list == "BLACK" || list == "VISITOR" ? list : "WHITE") + "&" + std::string(encodedRemarks);
}

// "UID=9&Photo=a_0.jpg" gives "1&9&a_0.jpg". A "Photo" pair ahead of the UID is ignored.
std::string discardTempCommand(std::string_view text) {
    std::string uid, photo;
    bool afterUID = false;
    for (const auto& [key, value] : entryPairs(text)) {
        if (!afterUID && sameKey(key, "UID")) {
            uid = value;
            afterUID = true;
        } else if (afterUID && sameKey(key, "Photo")) {
            photo = value;
            break;
        }
    }
    std::string command = "1&" + uid;
    if (!photo.empty()) command += "&" + photo;
    return command;
}

}  // namespace analytics

#include "kit/Image.h"

namespace analytics {

bool writeUploadPhoto(const kit::Image& image, const std::string& path) {
    // Also keeps the division below from meeting a zero height.
    if (image.isNull() || image.pixelHeight() <= 0 || image.pixelWidth() <= 0) return false;
    // A 3000 by 4000 picture becomes 480 by 640. The lower bound of 1 keeps a very narrow picture
    // from rounding to no width.
    const double width = std::max(1.0, std::round(double(image.pixelWidth()) * kUploadPhotoHeight / image.pixelHeight()));
    const kit::Image photo = image.scaled({width, double(kUploadPhotoHeight)}, 1);
    return !photo.isNull() && photo.saveJPEG(path, 1.0);
}

}  // namespace analytics
