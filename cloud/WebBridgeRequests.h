// Texts exchanged with the web pages' script bridge: the escaping of texts put into script
// literals and the parsers of the pages' request texts.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppCloudInfo.h"
#include "app/SearchDeviceRecord.h"

namespace cloud {

// A text made safe inside a '...' or "..." script literal: backslash, both quotes, line feed,
// carriage return and form feed are escaped (in that order), and so are the other control
// characters and the line separators U+2028 / U+2029, which end a literal too.
std::string addBackslashes(std::string_view text);

// ---- (bridge) parsers below this line

// What a page asks through its alert request: "message TAB titles TAB callbacks", titles and
// callback names "&"-separated. Fewer than three parts: the message with one OK button.
struct WebAlertRequest {
    std::string message;
    bool plain = true;                   // fewer than three parts
    std::vector<std::string> titles;     // button 0 is the cancel-style one
    std::vector<std::string> callbacks;  // the page's name for each button, by index
    // 1 to 4 titles can be shown; any other number shows nothing and the request stays.
    bool usable() const { return plain || (titles.size() >= 1 && titles.size() <= 4); }
};
WebAlertRequest parseWebAlert(std::string_view text);

// The page's toolbar: "titles TAB commands", both "&"-separated. Nothing for a definition of
// three characters or fewer, or without its second part.
struct WebToolbarDefinition {
    std::vector<std::string> titles, commands;
};
std::optional<WebToolbarDefinition> parseWebToolbar(std::string_view text);

// The spinner request "yes&<kind name>": hidden unless part 0 is "yes"; the overlay kind from
// part 1 (Loading 0, Connecting 5, Saving 6, Scanning 7, Setting 8, else 13).
struct WebSpinnerRequest {
    bool show = false;
    int kind = 13;
};
WebSpinnerRequest parseWebSpinner(std::string_view text);

// The configuration page's title request, lines split by "\n": with two lines or more the back
// button is hidden when line 0 is "0" and the title is line 1; on a tablet three lines whose
// last is "1" hide the back button too.
struct WebAdvancedTitle {
    bool changes = false;  // at least two lines
    bool hideBack = false;
    bool hideBackOnTablet = false;
    std::string title;
};
WebAdvancedTitle parseAdvancedTitle(std::string_view text);

// A resource the page asks for by "name.ext" in an "&"-separated list; names without an
// extension are skipped.
struct WebConfigFile {
    std::string name, extension;
};
std::vector<WebConfigFile> parseConfigFileList(std::string_view text);
// The script that hands a file to the page: its Base64 (CR LF every 64 characters) escaped into
// setJsStr('...') for a "js" extension (any case), setCssStr('...') otherwise.
std::string configFileScript(const WebConfigFile& file, std::string_view bytes);

// The page's web action, by its first "&" field; `parts` are every field.
enum class WebActionKind {
    None,
    Finish,
    CloseApp,
    SaveWifiStatus,
    DirectToNuzoWizardOff,
    DirectToNuzoWizard,
    ChangeCloudPwd,
    Sync,
    OpenQRCodeScan,
};
struct WebAction {
    WebActionKind kind = WebActionKind::None;
    std::vector<std::string> parts;
};
WebAction parseWebAction(std::string_view text);
// The request text with every "<part 0>&" removed: what the set-up wizard keeps of it.
std::string webActionPayload(std::string_view text);

// The cloud login result "Status=yes&UserName=..&Password=..&NickName=.." applied to the
// account in field order: names and passwords are taken only while logged in, so a "Status="
// field must come first. Answers whether the account changed so that an address-book sync
// must follow.
bool applyCloudLoginStatus(std::string_view text, AppCloudInfo& cloud);

// The set-up result of a page: "C&..&OK" (a cloud device set up: sync and close the tunnel),
// "C&..&other" (only reset), "X&..&OK&networkType&command&typeId&ip&port&user&password&mac[&ddns]"
// (a LAN device for the home screen), anything else (left pending).
struct WebSettingStatus {
    enum class Kind { CloudOK, CloudOther, Device, Pending } kind = Kind::Pending;
    SearchDeviceRecord record{};  // Device only; text is null
};
WebSettingStatus parseSettingStatus(std::string_view text);

// What a scanned QR text gives the page: the whole text without "&", else the value of the
// first "mac" key (any case) of its "&"/"=" pairs; nothing without one or for an empty text.
std::optional<std::string> qrValueForPage(std::string_view text);

// The scripts that push a picture text to the page: chunks of 256 characters, each
// "VistamoorBase64Image('<chunk>');", the last (the one reaching the end, a full chunk
// included) with "$" after it. An empty text still gives one (empty) last chunk.
std::vector<std::string> base64ImageScripts(std::string_view pictureText);
// The channel of a recorder picture's name "<prefix>_<channel>.<ext>": the number that begins
// the text between "_" and the next "."; nothing when the part after "_" has no "." or no
// number.
std::optional<std::string> snapshotChannel(std::string_view fileName);

// The account facts the page's cloud state is chosen from.
struct WebCloudFacts {
    bool logined = false, cloudAvailable = true, syncing = false, linked = false;
    int lastResult = 0;  // of the last account request
};
// "cloudStatus='...';" chosen in order: logined, unavailable, logining, accounterror (-2),
// passworderror (-3), unknownerror (linked), logout.
std::string cloudStatusScript(const WebCloudFacts& facts);

// "VistamoorSetMobileSystemTime('date=Y/MM/DD hh:mm:ss')" of a local time.
std::string mobileSystemTimeScript(const std::tm& local);

}  // namespace cloud
