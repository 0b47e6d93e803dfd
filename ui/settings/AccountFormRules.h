// The pure rules of the account and device-option forms (AccountTableViewController): the
// checks of each mode before it sends, the typing rules of its fields, the command texts it hands
// to the face command channel, the reading of a log entry, and the HTTP notification form's edit
// state with its alias list and command.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// --- Mode 0: the device's factory account.

// Typing into the user name, password or confirmation: the text after the change at most 31
// characters, every typed character allowed (the strict set on a device with enciphered
// authentication); a Return passes.
bool accountTypingAllowed(const std::string& candidate, const std::string& replacement, bool encryptAuth);
// The alert text of the first failing check, or none when the account may be sent.
std::optional<std::string> checkAccountChange(const std::string& user, const std::string& password,
                                              const std::string& confirm, bool encryptAuth);
// The tip lines under the fields on a device with enciphered authentication.
std::vector<std::string> accountTips();

// --- Modes 2 and 9: durations in seconds.

// Typing: the text after the change reads as an integer 0..1800 (an empty field passes, so it
// can be cleared and retyped).
bool durationTypingAllowed(const std::string& candidate);
// Apply: 1 to 4 characters reading as an integer 0..1800.
std::optional<int> durationValue(const std::string& text);

// "16&<active>&<duration>".
std::string alarmOutCommand(int active, int duration);
// Code 24 with the door, exit and sensor states and the door duration.
std::string accessControlCommand(const std::string& door, int duration, const std::string& exitActive,
                                 const std::string& sensorActive);
// The segment shown for a door state ("N.C." is 1) and for an exit or sensor state ("Low" 0,
// "High" 1, anything else 2), and the texts a segment stores.
int doorSegment(std::string_view state);
int exitSegment(std::string_view state);
extern const char* const kDoorStates[2];
extern const char* const kExitStates[3];

// --- Mode 3: RereDizi notification.

struct RereDizi {
    std::optional<std::string> url, id, token;
};
// Typing rules of the three fields (URL tag 1001, device ID tag 2, device token tag 102).
bool rereDiziTypingAllowed(int tag, const std::string& candidate);
// Checks the typed texts in order and stores each that passes into `stored` (an empty text
// leaves the value absent), as the form does with the record; the first failing field's alert
// text, or none. A token that does not match its pattern fails too: it is never sent.
std::optional<std::string> applyRereDizi(const std::string& url, const std::string& id, const std::string& token,
                                         RereDizi& stored);
std::string rereDiziCommand(const RereDizi& values);

// --- Modes 4 and 8: one log entry.

struct LogEntry {
    std::string name, time, plate, card, list;
    bool hasPhoto = false;
    bool cardEvent = false;  // a face entry of a card event: the photo is small
};
// The entry's "key=value" parts joined by "&" (keys in any case; parts that do not split in two
// are skipped), the time as UTC "%d-%02d-%02d %02d:%02d:%02d". `faceLog`: the face log's keys
// (Card, EventType, PhotoF), else the plate log's.
LogEntry parseLogEntry(std::string_view text, bool faceLog);

// --- Modes 5 and 7: HTTP notification.

// Post data is sent in the program's Base64 variant into a 1024-byte buffer: at most this many
// bytes go.
inline constexpr size_t kMaxPostDataBytes = 766;

// Decodes a Base64 text written in either alphabet: the standard one ("+", "/", "=") or the
// program's variant ("*", "-", "_"); none when the text reads in neither.
std::optional<std::string> decodeEitherBase64(std::string_view text);
// The variant's text of `bytes`.
std::string encodeBase64Variant(std::string_view bytes);

struct HttpEdit {
    bool faceEvents = false;  // mode 7 ("FRAlias"), else mode 5 ("LPRAlias")
    std::optional<std::string> httpMethodList, editMethod, editPostData, editURL, editUsername, editPassword;
    std::optional<std::string> httpAliasList, httpAliasParams;
    std::map<std::string, std::string> dicEditAlias;

    std::string aliasPrefix() const;  // "Notification.HTTP.LPRAlias." or "...FRAlias."
    // The chosen aliases in order, and the offered ones.
    std::vector<std::string> chosen() const;
    std::vector<std::string> offered() const;
    std::vector<std::string> methods() const;
    bool isPost() const;
    // Fills the state from the device's values (`value` answers a "Notification.HTTP.*" key).
    template <class Lookup> void load(bool face, Lookup value);
    // Appends an alias to the chosen list.
    void appendAlias(const std::string& alias);
    // Takes the alias at `index` out of the chosen list (and its value out of the table).
    void removeAlias(size_t index);
};

enum class HttpSection { Method, PostData, URL, Account, Alias };
std::vector<HttpSection> httpSections(const HttpEdit& edit);
// Typing: post data and URL at most 128 characters, the others at most 31; all but the post data
// refuse "&" and "="; a Return passes. `tag` as the form's fields: 1000 post data, 1001 URL,
// 1002 user name, 1003 password, 2000 and up alias values.
bool httpTypingAllowed(int tag, const std::string& candidate, const std::string& replacement);
// The command for the face command channel, or the alert text when a check fails (an alias with
// no value, post data over kMaxPostDataBytes). Alias values are stored trimmed.
struct HttpCommand {
    std::string command, error;
};
HttpCommand httpCommand(HttpEdit& edit);

template <class Lookup> void HttpEdit::load(bool face, Lookup value) {
    faceEvents = face;
    httpMethodList = value("Notification.HTTP.MethodList");
    editMethod = value("Notification.HTTP.Method");
    editPostData.reset();
    if (auto data = value("Notification.HTTP.PostData")) editPostData = decodeEitherBase64(*data);
    editURL = value("Notification.HTTP.URL");
    editUsername = value("Notification.HTTP.Username");
    editPassword = value("Notification.HTTP.Password");
    const std::string prefix = aliasPrefix();
    httpAliasList = value(prefix + "AliasList");
    httpAliasParams = value(prefix + "Parameters");
    if (httpAliasParams && httpAliasParams->empty()) httpAliasParams.reset();
    dicEditAlias.clear();
    for (const std::string& alias : chosen())
        if (auto v = value(prefix + alias)) dicEditAlias[alias] = *v;
}

}  // namespace settings
