// The person editor's rules as tables: Apply's checks in their order, typing limits, the
// remarks' two alphabets, the add tile's pose hint and the edits of a person's entry text.
#include <gtest/gtest.h>

#include "ui/analytics/PersonRules.h"

using namespace analytics;

namespace {

// The starting point of the tables: each case changes what it needs, so an expected failure has a
// known cause. Remarks stay empty, which is accepted.
PersonForm valid() {
    PersonForm f;
    f.hasPerson = true;
    f.name = "Ann";
    f.card = "1001";
    f.list = "WHITE";
    f.similarity = "80";
    return f;
}

// The first failing check decides the answer. A form with both a bad name and an empty card
// reports Name, and a form without a person or a tile reports Photo.
TEST(PersonRules, ApplyChecksEachFieldInOrder) {
    // The cases sit on the limits: names of 1 to 31 characters, cards up to 4294967295, similarity
    // up to 100 and remarks of up to 128. Remarks count characters, not bytes: 128 two-byte
    // characters are 256 bytes and pass.
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(PersonForm&);
        PersonField expected;
    } cases[] = {
        {"valid", [](PersonForm&) {}, PersonField::None},
        {"no person and no tile", [](PersonForm& f) { f.hasPerson = false; }, PersonField::Photo},
        {"a tile of a new person", [](PersonForm& f) { f.hasPerson = false, f.tiles = 1; }, PersonField::None},
        {"name with a space", [](PersonForm& f) { f.name = "An na"; }, PersonField::Name},
        {"name of letters, digits, - . : /", [](PersonForm& f) { f.name = "a-B.9:x/y"; }, PersonField::None},
        {"empty name", [](PersonForm& f) { f.name = ""; }, PersonField::Name},
        {"name of 31", [](PersonForm& f) { f.name = std::string(31, 'a'); }, PersonField::None},
        {"name of 32", [](PersonForm& f) { f.name = std::string(32, 'a'); }, PersonField::Name},
        {"name wrong before card", [](PersonForm& f) { f.name = "a b", f.card = ""; }, PersonField::Name},
        {"card 4294967295", [](PersonForm& f) { f.card = "4294967295"; }, PersonField::None},
        {"card 4294967296", [](PersonForm& f) { f.card = "4294967296"; }, PersonField::Card},
        {"card far beyond 64 bits", [](PersonForm& f) { f.card = "99999999999999999999999"; }, PersonField::Card},
        {"empty card", [](PersonForm& f) { f.card = ""; }, PersonField::Card},
        {"negative card", [](PersonForm& f) { f.card = "-1"; }, PersonField::Card},
        {"empty list", [](PersonForm& f) { f.list = ""; }, PersonField::List},
        {"similarity 100", [](PersonForm& f) { f.similarity = "100"; }, PersonField::None},
        {"similarity 101", [](PersonForm& f) { f.similarity = "101"; }, PersonField::Similarity},
        {"empty similarity", [](PersonForm& f) { f.similarity = ""; }, PersonField::Similarity},
        {"remarks of 128", [](PersonForm& f) { f.remarks = std::string(128, 'r'); }, PersonField::None},
        {"remarks of 128 two-byte characters", [](PersonForm& f) { for (int i = 0; i < 128; ++i) f.remarks += "\xc3\xa9"; }, PersonField::None},
        {"remarks of 129", [](PersonForm& f) { f.remarks = std::string(129, 'r'); }, PersonField::Remarks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case, so no change carries over into the next one.
        PersonForm f = valid();
        c.change(f);
        EXPECT_EQ(checkPerson(f), c.expected);
    }
}

TEST(PersonRules, FailuresNameTheirField) {
    EXPECT_EQ(personInvalidMessage(PersonField::Name), "The <Name> is invalid!");
    EXPECT_EQ(personInvalidMessage(PersonField::Card), "The <Card Number> is invalid!");
    EXPECT_EQ(personInvalidMessage(PersonField::List), "The <List> is invalid!");
    // The photo has a sentence of its own and not the "The <...> is invalid!" pattern of the
    // others.
    EXPECT_EQ(personInvalidMessage(PersonField::Photo), "Invalid photo!");
}

// Typing is judged more leniently than Apply: a field may be emptied on the way to a new value,
// though Apply refuses an empty card or similarity.
TEST(PersonRules, TypingStopsAtTheLimits) {
    struct Case {
        PersonInput field;
        // `before` and `after` are the field's text around the edit and `typed` is the piece put
        // in. All three matter: a space is allowed into an empty name but not after "An", and a
        // line break passes even where it makes the remarks 129 characters long.
        std::string before, after, typed;
        bool allowed;
    } cases[] = {
        {PersonInput::Card, "429496729", "4294967295", "5", true},
        {PersonInput::Card, "429496729", "4294967296", "6", false},
        {PersonInput::Card, "12", "12a", "a", false},
        {PersonInput::Card, "1", "", "", true},
        {PersonInput::Similarity, "10", "100", "0", true},
        {PersonInput::Similarity, "10", "101", "1", false},
        {PersonInput::Similarity, "", "", "", true},
        {PersonInput::Name, "", " ", " ", true},  // the first character is judged by Apply
        {PersonInput::Name, "An", "An ", " ", false},
        {PersonInput::Name, std::string(31, 'a'), std::string(32, 'a'), "a", false},
        {PersonInput::Remarks, "", std::string(128, 'r'), "r", true},
        {PersonInput::Remarks, std::string(128, 'r'), std::string(129, 'r'), "r", false},
        {PersonInput::Remarks, std::string(128, 'r'), std::string(128, 'r') + "\n", "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        EXPECT_EQ(personTypingAllowed(c.field, c.before, c.after, c.typed), c.allowed);
    }
}

TEST(PersonRules, RemarksGoInTheVariantAndComeBackFromEither) {
    // Empty remarks are sent as a single "-": its Base64 form is "LQ==", and the variant writes
    // "_" in place of "=". Decoding therefore gives "-" back and not an empty text.
    EXPECT_EQ(encodeRemarks(""), "LQ__");
    EXPECT_EQ(decodeRemarks("LQ__"), "-");
    // Bytes whose standard encoding needs "+", "/" and "=".
    const std::string text = "\xfb\xff\xbf?>";
    // The standard form of these five bytes is "+/+/Pz4=", so one text exercises all three
    // replaced characters. value() throws if the encoding fails, which fails the test.
    const std::string variant = encodeRemarks(text).value();
    EXPECT_EQ(variant.find_first_of("+/="), std::string::npos) << variant;
    struct Case {
        const char* name;
        std::string encoded, decoded;
    } cases[] = {
        {"variant written here", variant, text},
        {"standard with + / =", "+/+/Pz4=", text},
        {"letters only", "QW5u", "Ann"},
        {"UTF-8 in the variant", encodeRemarks("caf\xc3\xa9").value(), "caf\xc3\xa9"},
        {"empty", "", ""},
    };
    // decodeRemarks() is not told which alphabet it gets: the first two cases decode to the same
    // text from different spellings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeRemarks(c.encoded), c.decoded);
    }
}

// The pose index is the number after the last underscore, so "1_2_0.jpg" is index 0. The indexes 0
// to 3 stand for front, down, left and right: with 0 and 2 taken the hint is "face_down". When
// maxPhoto leaves nothing free it falls back to "face_front".
TEST(PersonRules, AddTileHintsTheFirstFreePose) {
    struct Case {
        std::vector<std::string> photos;
        int maxPhoto;
        const char* image;
    } cases[] = {
        {{}, 3, "face_front"},
        {{"12_0.jpg", "12_2.jpg"}, 3, "face_down"},
        {{"12_0.jpg", "12_1.jpg"}, 3, "face_left"},
        {{"12_0.jpg", "12_1.jpg", "12_2.jpg"}, 4, "face_right"},
        {{"12_0.jpg", "12_1.jpg", "12_2.jpg"}, 3, "face_front"},  // all taken
        {{"1_2_0.jpg", "1_2_1.jpg", "1_2_2.jpg", "1_2_3.jpg"}, 6, "face_front"},  // index 4 modulo 4
    };
    for (const Case& c : cases) EXPECT_EQ(addTileImageName(c.photos, c.maxPhoto), c.image);
}

TEST(PersonRules, EntryTextEdits) {
    // A removed name takes its comma along, whether it stood first, in the middle or last. Names
    // are compared without regard to case ("12_0.JPG" removes "12_0.jpg"), and a name that is not
    // there leaves the entry as it was.
    struct Case {
        const char *entry, *photo, *expected;
    } deletes[] = {
        {"UID=12&Photo=12_0.jpg,12_1.jpg&X=1", "12_1.jpg", "UID=12&Photo=12_0.jpg&X=1"},
        {"UID=12&Photo=12_0.jpg,12_1.jpg", "12_0.JPG", "UID=12&Photo=12_1.jpg"},
        {"UID=12&Photo=12_0.jpg,12_1.jpg,12_2.jpg", "12_1.jpg", "UID=12&Photo=12_0.jpg,12_2.jpg"},
        {"UID=12&Photo=12_0.jpg,12_1.jpg", "12_1.jpg", "UID=12&Photo=12_0.jpg"},
        {"UID=12&Photo=12_0.jpg", "13_0.jpg", "UID=12&Photo=12_0.jpg"},
    };
    for (const Case& c : deletes) EXPECT_EQ(removePhotoName(c.entry, c.photo), c.expected);

    // The command holds values by position (ID, name, card, similarity, list, remarks) while the
    // entry holds them by key and in another order. Each pair is replaced where it stands, so
    // Similarity and List do not get swapped and Photo stays untouched.
    EXPECT_EQ(applyPersonUpdate("UID=12&Username=Ann&Card=1&List=WHITE&Similarity=80&Remarks=QW5u&Photo=12_0.jpg",
                                "2&12&Anna&1&90&BLACK&LQ__"),
              "UID=12&Username=Anna&Card=1&List=BLACK&Similarity=90&Remarks=LQ__&Photo=12_0.jpg");
    // The command is for person 12 and the entry is person 13, so there is no new text at all, as
    // opposed to an unchanged one.
    EXPECT_EQ(applyPersonUpdate("UID=13&Username=Bob", "2&12&Anna&1&90&BLACK&LQ__"), std::nullopt);
    // A replaced pair longer than a short string's room (found by fuzzing: the key was read
    // after its pair had been replaced).
    const std::string longName(40, 'n'), newName(40, 'm');
    // List, Similarity and Remarks are in the command but not in this entry, and the result shows
    // that missing pairs are not added.
    EXPECT_EQ(applyPersonUpdate("UID=12&Username=" + longName + "&Card=1", "2&12&" + newName + "&1&80&WHITE&LQ__"),
              "UID=12&Username=" + newName + "&Card=1");

    // The parts are the person's ID and the photo. In the second case Photo stands before UID and
    // is not picked up, which leaves just the ID.
    EXPECT_EQ(discardTempCommand("UID=15&Username=Temp&Photo=15_0.jpg"), "1&15&15_0.jpg");
    EXPECT_EQ(discardTempCommand("Photo=9_0.jpg&UID=15&Username=Temp"), "1&15");
}

TEST(PersonRules, CommandsCarryTheFormsFields) {
    PersonForm f = valid();
    // Lower case on purpose: both commands must carry the list in capitals, "VISITOR".
    f.list = "visitor";
    EXPECT_EQ(personUpdateCommand("12", f, "QW5u"), "2&12&Ann&1001&80&VISITOR&QW5u");
    EXPECT_EQ(personCreateCommand(f, "LQ__"), "5&Ann&1001&80&VISITOR&LQ__");
    // A capture before the form is complete takes the defaults for what is not valid yet.
    EXPECT_EQ(tempCaptureCommand(PersonForm{}, "LQ__"), "6&Temp&0&50&WHITE&LQ__");
    // Each field that Apply would refuse is replaced on its own: "a&b" becomes "Temp", which also
    // keeps a stray "&" from splitting the command, "12x" becomes 0 and 101 becomes 50. The list
    // is usable and is kept, in capitals.
    PersonForm typing;
    typing.name = "a&b";
    typing.card = "12x";
    typing.similarity = "101";
    typing.list = "black";
    EXPECT_EQ(tempCaptureCommand(typing, "LQ__"), "6&Temp&0&50&BLACK&LQ__");
}

}  // namespace
