/*
 * Carries out cloud account actions over HTTPS: it turns an action number and the account's state
 * into a request, reads the text reply and writes the outcome back into the shared AppCloudInfo
 * and the address book screen. doCloudAction sets up that state, doCloudActionThread gathers the
 * facts and sends, and completed takes the answer on the main run loop. It then either sends the
 * next request of a chain or ends in finishCloudLoginThread, which clears the busy mark. A login
 * is such a chain: fetch a sid, log in with it, then synchronise. A start-up timer begins a login
 * or a sync once the push token is there or not needed.
 */
#include "cloud/CloudAccount.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "app/AppCloudInfo.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "compat/Url.h"
#include "device/CGIParseUtil.h"
#include "device/CGIRequest.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Text.h"
#include "kit/Timer.h"
#include "kit/URLSession.h"

namespace cloud {

using device::containsNoCase;
using device::equalsNoCase;

namespace {

constexpr const char* kEnv = "distribute";
constexpr const char* kAppId = "com_korvel_vistamoor_plus";
constexpr const char* kPasswordResetPort = "9201";
// Counted in bytes of UTF-8 before base64, so the longest name becomes 340 base64 characters.
constexpr size_t kPhoneNameMax = 255;
constexpr auto kTimerInterval = std::chrono::milliseconds(500);
// The first tick comes at once, so the eleventh comes about 10 x 500 ms = 5 s after the timer
// starts.
constexpr int kTimerTicks = 11;
constexpr int kViewStateSettings = 7;

// Activity overlay kinds.
constexpr int kActivityUnlink = 3;
constexpr int kActivityVerify = 12;
constexpr int kActivityCloud = 2;

std::string enc(std::string_view v) { return compat::percentEncode(v); }

// The longest UTF-8 prefix of `text` of at most `max` bytes that does not cut a character.
std::string utf8Prefix(std::string_view text, size_t max) {
    if (text.size() <= max) return std::string(text);
    // text[end] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so the end moves back to that character's lead byte. With max 255 and a
    // three-byte character at 254 to 256, the prefix is 254 bytes.
    size_t end = max;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// Without a token the whole parameter is left out, rather than sent empty.
std::string tokenField(const AccountRequestFacts& f) {
    return f.token ? "&phone_token_id=" + enc(*f.token) : std::string();
}

std::string credentials(const AccountRequestFacts& f) {
    return "&account_id=" + enc(f.account) + "&password=" + enc(f.password);
}

// The text after the first "key" (letter case ignored) of `line`, or nothing.
std::optional<std::string> valueAfter(std::string_view line, std::string_view key) {
    if (line.size() < key.size()) return std::nullopt;
    // The key may stand anywhere in the line, and the value runs to the end of the line with its
    // letter case kept.
    for (size_t i = 0; i + key.size() <= line.size(); ++i)
        if (equalsNoCase(line.substr(i, key.size()), key)) return std::string(line.substr(i + key.size()));
    return std::nullopt;
}

// The leading integer of a line as the service writes it; 0 when there is none.
int leadingNumber(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    long long v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        // The check after each digit stops the sum long before a long long could overflow, so a
        // huge number is clamped to the int range. A line such as "-3 denied" gives -3.
        if (v > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return int(negative ? -v : v);
}

// Tries the TZ variable, then the target of the /etc/localtime link, then the first line of
// /etc/timezone, and settles for UTC. A link to /usr/share/zoneinfo/Europe/Paris gives
// "Europe/Paris"; the 9 is the length of "zoneinfo/".
std::string localTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? std::string(tz + 1) : std::string(tz);
    char target[PATH_MAX] = {};
    if (const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1); n > 0) {
        // readlink does not end its result with a zero, so the length it returns sets the end of
        // the path.
        const std::string path(target, size_t(n));
        if (const size_t at = path.find("zoneinfo/"); at != std::string::npos) return path.substr(at + 9);
    }
    std::ifstream in("/etc/timezone");
    std::string name;
    if (std::getline(in, name) && !name.empty()) return name;
    return "UTC";
}

std::string hostName() {
    // The last byte is kept out of the call's reach and stays zero, because gethostname need not
    // terminate a name it has to cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "vistamoor";
    return host;
}

std::shared_ptr<kit::AlertController> okAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<kit::AlertController>(title, message);
    VistamoorAppDelegate* d = appDelegate();
    alert->addAction(kit::AlertAction::create(d && !d->strOK.empty() ? d->strOK : kit::localized("OK"),
                                              kit::AlertAction::Style::Default));
    return alert;
}

}  // namespace

// --- Requests

std::optional<AccountRequest> accountRequest(const AccountRequestFacts& f) {
    // Depends on the given facts alone. Nothing is returned for an unknown action, or for an
    // update or check without data; the caller must then end the action itself.
    AccountRequest r;
    switch (f.action) {
    case kCloudLogin:
        // A missing sid means step one of the login, which asks for one. A sid that is present but
        // empty still means step two.
        if (!f.sid) {
            r.pathAndQuery = "/cgi-bin/captcha.php";
            break;
        }
        // The phone name is cut first, then base64 encoded, then percent-encoded, because base64
        // can contain "+", "/" and "=", which have their own meaning in a query.
        r.pathAndQuery = "/cgi-bin/pay.cgi?action=login_account" + credentials(f) + "&sid=" + enc(*f.sid) +
                         tokenField(f) + "&phone_name=" + enc(device::base64Encode(utf8Prefix(f.phoneName, kPhoneNameMax))) +
                         "&phone_type=iphone&env=" + kEnv + "&app_id=" + kAppId + "&timezone=" + enc(f.timeZone) +
                         "&phone_brand_model=" + enc("Apple " + f.phoneModel);
        break;
    case kCloudUnlink:
        r.pathAndQuery = "/cgi-bin/pay.cgi?action=unlink_phone" + credentials(f) + tokenField(f);
        break;
    case kCloudSync:
        // The time sent is 10 less than the stored one, so the range asked for overlaps the last
        // sync: 1000 is sent as 990. The cast to a signed type comes first, so 0 gives -10 instead
        // of wrapping.
        r.pathAndQuery = "/cgi-bin/addressbook.cgi?action=sync" + credentials(f) +
                         "&sync_type=iPhone&last_sync_time=" + std::to_string(int64_t(f.lastSyncTime) - 10) +
                         "&timezone=" + enc(f.timeZone) + tokenField(f) + "&version=1";
        break;
    case kCloudUpdate:
    case kCloudCheck:
        if (!f.postString || f.postString->empty()) return std::nullopt;
        r.pathAndQuery = std::string("/cgi-bin/addressbook.cgi?action=") + (f.action == kCloudUpdate ? "update" : "check") +
                         credentials(f) + "&sync_type=iPhone" + tokenField(f) + (f.action == kCloudCheck ? "&version=1" : "");
        r.method = "POST";
        r.body = *f.postString;
        break;
    case kCloudDeviceAccount:
        r.pathAndQuery = "/cgi-bin/pay.cgi?action=get_device_account" + credentials(f) + "&UUID=" + enc(f.uuid);
        break;
    case kCloudBuddy:
        r.pathAndQuery = "/cgi-bin/buddy.cgi?action=set_buddy_can_connect" + credentials(f) + "&UUID=" + enc(f.uuid) +
                         "&buddy_can_connect=" + std::to_string(f.actionValue);
        break;
    case kCloudVerifyCode:
        // Marks the request for the password-reset host, which send and the host check in
        // doCloudActionThread choose by this flag.
        r.passwordReset = true;
        r.pathAndQuery = "/cgi-bin/get_verify.cgi?u=" + enc(f.account) + "&p=" + enc(f.password) +
                         "&k=" + enc(f.postString.value_or(""));
        break;
    default:
        return std::nullopt;
    }
    return r;
}

std::string redactedForLog(std::string_view pathAndQuery) {
    // Names are compared exactly, letter case included. A new query parameter that carries private
    // data has to be added here, or its value appears in the log.
    static constexpr std::string_view kSecret[] = {"account_id", "password", "sid", "phone_token_id",
                                                   "phone_name", "u",        "p",   "k"};
    const size_t q = pathAndQuery.find('?');
    if (q == std::string_view::npos) return std::string(pathAndQuery);
    std::string out(pathAndQuery.substr(0, q + 1));
    bool first = true;
    // Splits the query at "&" and rebuilds it in the same order: "?action=sync&password=x" becomes
    // "?action=sync&password=***". An item without "=" is copied as it is.
    for (std::string_view item : device::splitAll(pathAndQuery.substr(q + 1), '&')) {
        if (!first) out += '&';
        first = false;
        const size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        bool secret = false;
        for (std::string_view s : kSecret) secret = secret || key == s;
        out += secret && eq != std::string_view::npos ? std::string(key) + "=***" : std::string(item);
    }
    return out;
}

// --- Replies

AccountReply parseAccountReply(std::string_view text, int action, bool stepOne) {
    // The early returns below hand back the reply with its default values wherever the text cannot
    // be read as expected.
    AccountReply r;
    if (action == kCloudLogin && stepOne) {
        if (!containsNoCase(text, "sid")) return r;
        // Lowercasing byte by byte keeps the length, so a position found in the copy is valid in
        // the original text, from which the sid is taken with its letter case intact. A reply with
        // sid" value="aB1" gives aB1.
        std::string lower(text);
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        const size_t value = lower.find("value=");
        if (value == std::string::npos) return r;
        const size_t open = text.find('"', value + 6);
        const size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
        if (close == std::string_view::npos) return r;  // no quoted value: no sid
        r.captcha = std::string(text.substr(open + 1, close - open - 1));
        r.cgiRetValue = 0;
        return r;
    }
    if (text.empty()) return r;
    const std::vector<std::string_view> lines = device::splitAll(text, '\n');
    // Success takes a first line "0", a second line "OK" and at least one more piece after them;
    // the data is read from the third line on.
    r.accepted = lines.size() > 2 && equalsNoCase(lines[0], "0") && equalsNoCase(lines[1], "OK");
    if (!r.accepted) {
        // A verify-code reply that does not start with the two status lines is the code itself. So
        // accepted stays false here even when the request succeeded, and cgiRetValue tells success
        // from failure.
        if (action == kCloudVerifyCode) {
            r.verifyCode = std::string(lines[0]);
            r.cgiRetValue = lines[0] == "000000" || containsNoCase(lines[0], "ERROR") ? -1 : 0;
        } else {
            r.cgiRetValue = leadingNumber(lines[0]);
        }
        return r;
    }
    r.cgiRetValue = 0;
    // If a field appears on several lines, the last one wins.
    for (size_t i = 2; i < lines.size(); ++i) {
        if (action == kCloudLogin) {
            if (auto nick = valueAfter(lines[i], "nickname=")) r.nickName = std::move(nick);
        } else if (action == kCloudDeviceAccount) {
            if (auto user = valueAfter(lines[i], "user_name="))
                r.userName = std::move(user);
            else if (auto password = valueAfter(lines[i], "user_password="))
                r.userPassword = std::move(password);
        }
    }
    // A name without a password, or the reverse, cannot be used, so an accepted reply with half
    // the pair counts as a failure.
    if (action == kCloudDeviceAccount && (!r.userName || !r.userPassword)) r.cgiRetValue = -1;
    return r;
}

std::string verifyCodeHead(std::string_view code) {
    size_t chars = 0, i = 0;
    for (; i < code.size(); ++i) {
        // Continuation bytes are passed over uncounted. The loop stops at the lead byte of the
        // seventh character, so the cut falls between characters; "12345678" gives "123456", and a
        // shorter code is returned whole.
        if ((uint8_t(code[i]) & 0xC0) == 0x80) continue;
        if (chars == 6) break;
        ++chars;
    }
    return std::string(code.substr(0, i));
}

// --- The client

CloudAccount::CloudAccount(Config config) : config_(std::move(config)) {
    if (config_.timeZone.empty()) config_.timeZone = localTimeZone();
    if (config_.phoneModel.empty()) config_.phoneModel = "Linux";
    kit::URLSessionConfiguration session;
    session.caFile = config_.caFile;
    // Replies are limited to 16 MiB (16 x 2^20 bytes).
    session.maximumResponseBytes = size_t(16) << 20;
    session_ = std::make_unique<kit::URLSession>(session);
}

CloudAccount::~CloudAccount() {
    alive_.reset();  // completions still queued find the client gone
    session_.reset();
}

// A delegate supplied by the configuration takes precedence over the application's own. The result
// can be null, which is why the entry points test it.
VistamoorAppDelegate* CloudAccount::delegate() const { return config_.delegate ? config_.delegate() : appDelegate(); }

std::string CloudAccount::phoneName() const {
    VistamoorAppDelegate* d = delegate();
    if (d && !d->config().deviceName.empty()) return d->config().deviceName;
    return hostName();
}

void CloudAccount::doCloudAction(int action, bool withActivity) {
    vm_log("doCloudAction: %d", action);
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) {
        vm_log_warning("doCloudAction: no cloud account state (no database); action %d not started", action);
        return;
    }
    auto home = d->addrView();
    // Makes a login begin at step one, fetching a new sid.
    cloud->bGetCaptcha = false;
    if (action == kCloudSync && home) home->resetFilterStatus();
    // syncProcess is the busy mark: while it is set, a further action from this group is dropped
    // silently. finishCloudLoginThread clears it, so each way an action can end has to pass
    // through there. The range test relies on the numeric order of the action constants.
    if (action == kCloudLogin || (action >= kCloudSync && action <= kCloudBuddy)) {
        if (cloud->syncProcess) return;
        cloud->syncProcess = true;
    }
    cloud->showActivity = withActivity;
    if (withActivity && d->services().activity)
        d->services().activity->showActivityView(action == kCloudUnlink       ? kActivityUnlink
                                                 : action == kCloudVerifyCode ? kActivityVerify
                                                                              : kActivityCloud);
    if (cloud->bLoginToServer && home && home->iViewState() == kViewStateSettings) home->refreshAppSettings();
    if (action != kCloudDeviceAccount && action != kCloudVerifyCode) {
        cloud->enableRefresh = true;
        if (home) {
            home->cloudRefreshStarted(cloud->firstSync);
            home->reloadTable();
        }
    }
    // Stored after the busy test, so a dropped call does not change the action of the one still
    // running.
    cloud->action = action;
    doCloudActionThread();
}

// Sends one request for the current cloud->action. completed calls it again for the later steps of
// a chain, so it leaves the busy mark and bGetCaptcha as they are.
void CloudAccount::doCloudActionThread() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return;
    // The result counts as a failure until a reply says otherwise.
    cloud->cgiRetValue = -1;
    AccountRequestFacts facts;
    facts.action = cloud->action;
    facts.account = cloud->account.value_or("");
    facts.password = cloud->password.value_or("");
    if (facts.action == kCloudLogin && cloud->bGetCaptcha) facts.sid = cloud->captcha.value_or("");
    if (d->tokenIDStr && !d->tokenIDStr->empty()) facts.token = d->tokenIDStr;
    facts.phoneName = phoneName();
    facts.phoneModel = config_.phoneModel;
    facts.timeZone = config_.timeZone;
    facts.lastSyncTime = cloud->lastSyncTime;
    // The entry is held weakly; if it has gone, the facts keep the UUID they started with.
    if (auto item = cloud->actionItem.lock()) facts.uuid = item->uuid();
    facts.actionValue = cloud->iActionValue;
    facts.postString = cloud->postString;

    const std::optional<AccountRequest> request = accountRequest(facts);
    const std::string& host = request && request->passwordReset ? config_.passwordResetHost : config_.accountHost;
    std::string failure;
    if (!request)
        failure = facts.action == kCloudUpdate || facts.action == kCloudCheck ? "no data to send" : "unknown action";
    else if (host.empty())
        failure = request->passwordReset ? "no password-reset service is set" : "no account service is set";
    if (!failure.empty()) {
        // Completed as a failure, so the account is not left busy for good.
        vm_log_warning("doCloudLogin: action %d not sent: %s", facts.action, failure.c_str());
        // Posted instead of called directly, so the completion comes after this method has
        // returned, just as it does for a request that was sent. The weak pointer is tested before
        // the client is touched.
        kit::RunLoop::main().post([this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) finishCloudLoginThread();
        });
        return;
    }
    // A sid is used for one request. If step two has to be repeated, the captcha is gone by then
    // and the repeat goes out with an empty sid.
    if (facts.sid) cloud->captcha.reset();
    vm_log("doCloudLogin url=%s", redactedForLog(request->pathAndQuery).c_str());
    cloud->networkDone = false;
    if (facts.action == kCloudLogin) cloud->autoLoginProcess = true;
    send(*request, facts.action);
}

void CloudAccount::send(const AccountRequest& request, int action) {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d->myCloud.get();
    std::string host = request.passwordReset ? config_.passwordResetHost : config_.accountHost;
    // A host that already names a port keeps it; otherwise 9201 is added.
    if (request.passwordReset && host.find(':') == std::string::npos) host += std::string(":") + kPasswordResetPort;
    kit::URLRequest r;
    r.url = "https://" + host + request.pathAndQuery;
    r.httpMethod = request.method;
    r.httpBody = request.body;
    const uint64_t connection = ++nextConnection_;
    // Holds the number of the newest request. completed compares it with its own, so the answer to
    // a request replaced by a later one is ignored.
    cloud->autoConnection = connection;
    // The session's callback does no more than pass the result to the main run loop, where the
    // account state and the screens are handled.
    auto task = session_->dataTask(r, [this, alive = std::weak_ptr<int>(alive_), connection, action](const kit::URLResult& result) {
        kit::RunLoop::main().post([this, alive, connection, action, result] {
            if (alive.lock()) completed(connection, action, result);
        });
    });
    task_ = task;
    task->resume();
}

// The action is passed along as startedFor because cloud->action can change while the reply is
// being handled, and the comparison near the end depends on the difference.
void CloudAccount::completed(uint64_t connection, int startedFor, const kit::URLResult& result) {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud || connection != cloud->autoConnection) return;  // an answer to a request given up
    task_.reset();
    // Both values must be taken before the reply is read, since reading a step-one reply sets
    // bGetCaptcha and clears lastSidEmpty_.
    const bool stepOne = startedFor == kCloudLogin && !cloud->bGetCaptcha;
    const bool sidSent = startedFor == kCloudLogin && cloud->bGetCaptcha && !lastSidEmpty_;
    cloud->autoLoginProcess = false;
    cloud->networkDone = true;
    if (result.error || result.response.statusCode != 200) {
        if (result.error)
            vm_log_warning("dataTaskWithRequest error: %s", result.error.message.c_str());
        else
            vm_log_warning("doCloudLogin: action %d: Error (HTTP status %ld)", startedFor, result.response.statusCode);
        cloud->cgiRetValue = -1;
        cloud->autoConnection = 0;
        finishCloudLoginThread();
        return;
    }
    connectionDidReceiveData(result.data, startedFor, stepOne);
    cloud->autoConnection = 0;
    if (cloud->cgiRetValue != 0) {
        finishCloudLoginThread();
        return;
    }
    if (startedFor == kCloudLogin) {
        // Step one leads to step two with the sid. If that reply has no nickname, step two is
        // repeated once with an empty sid, and a second reply without one ends the login.
        // lastSidEmpty_ records which try this is, which keeps the chain from looping.
        if (!cloud->logined) {
            if (!stepOne && !sidSent) {
                // A second step 2 without a nickname: the service will not log this phone in.
                vm_log_warning("doCloudLogin: the login reply names no account");
                cloud->cgiRetValue = -1;
                finishCloudLoginThread();
                return;
            }
            lastSidEmpty_ = !stepOne;  // the next step 2 goes without a sid
            doCloudActionThread();
            return;
        }
        // Logged in: the synchronisation follows, and the chain's one completion comes at its end.
        cloud->action = kCloudSync;
        lastSidEmpty_ = false;
        doCloudActionThread();
        return;
    }
    // If handling the reply has set another action, that one is sent now under the same busy mark,
    // and completion waits for its end.
    if ((startedFor == kCloudSync || startedFor == kCloudUpdate) && cloud->action != startedFor) {
        doCloudActionThread();
        return;
    }
    finishCloudLoginThread();
}

// Applies a reply to the account state. It sends nothing and ends nothing; completed decides on
// the next step from the cgiRetValue and logined left here.
void CloudAccount::connectionDidReceiveData(const std::string& text, int action, bool stepOne) {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d->myCloud.get();
    const AccountReply reply = parseAccountReply(text, action, stepOne);
    cloud->cgiRetValue = reply.cgiRetValue;
    if (reply.captcha) {
        cloud->captcha = reply.captcha;
        cloud->bGetCaptcha = true;
        lastSidEmpty_ = false;
        // A step-one reply carries nothing but the sid, so the login itself is still to come.
        return;
    }
    // Stored before the accepted test, because a plain verify code arrives in a reply that is not
    // marked accepted.
    if (reply.verifyCode) cloud->verifyCode = reply.verifyCode;
    if (!reply.accepted) return;
    auto home = d->addrView();
    switch (action) {
    case kCloudLogin:
        if (reply.nickName) {
            cloud->nickName = reply.nickName;
            cloud->logined = cloud->linked = true;
            cloud->needLink = false;
            d->writeAppConfig(1, false);
        }
        break;
    case kCloudSync:
    case kCloudUpdate:
    case kCloudCheck:
        // The screen gets the whole reply text, status lines included, since AccountReply holds no
        // address book data.
        if (home) home->syncAddressbookWithServer(text, action);
        break;
    case kCloudDeviceAccount:
        // Both or nothing: an entry with a new name and its old password could not log in.
        if (auto item = cloud->actionItem.lock(); item && reply.userName && reply.userPassword) {
            item->setUserName(*reply.userName);
            item->setPassword(*reply.userPassword);
            d->execSQL("UPDATE ADDRESSBOOK2 SET FIELD_USERNAME=?, FIELD_PASSWORD=? WHERE FIELD_UUID=?",
                       {*reply.userName, *reply.userPassword, item->uuid()}, false);
        }
        break;
    case kCloudUnlink:
        // logined has to be cleared too: completed takes it as a finished login, and a later login
        // would go to the sync straight after step one.
        cloud->logined = cloud->linked = cloud->needLink = false;
        cloud->enableRefresh = false;
        break;
    default:
        break;
    }
}

// The common end of an action, successful or not, as told by cgiRetValue. A login that succeeded
// arrives here as kCloudSync or a later action, because the chain has moved cloud->action on.
void CloudAccount::finishCloudLoginThread() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return;
    auto home = d->addrView();
    const int action = cloud->action;
    if (cloud->showActivity && d->services().activity) d->services().activity->hideActivityView();
    if (action != kCloudVerifyCode && home) home->cloudRefreshEnded();
    // The data to send serves one action. The next update or check must set it again, or it is
    // refused as having no data.
    cloud->postString.reset();
    cloud->bLoginToServer = false;
    cloud->syncProcess = false;
    const bool settingsShown = home && home->iViewState() == kViewStateSettings;
    const bool resetScanner = action == kCloudVerifyCode && d->scanViewCtrl() != nullptr;
    if (cloud->cgiRetValue != 0) {
        if (settingsShown) home->refreshAppSettings();
        if ((action == kCloudUnlink || action == kCloudBuddy) && home)
            home->presentAlert(okAlert("", kit::localized("Nuzo Command Failed!")));
        // The form's switch shows the stored state again (the share is unchanged).
        if (action == kCloudBuddy) {
            if (auto form = d->detailView.lock()) form->handleShareSwitch();
        }
        if (resetScanner && home) {
            // "000000" stands for a wrong QR code and a text containing "ERROR" is shown as it
            // came; other failures get the general message.
            const std::string code = cloud->verifyCode.value_or("");
            const std::string message = code == "000000"                ? kit::localized("QR Code format does not match!")
                                        : containsNoCase(code, "ERROR") ? code
                                                                        : kit::localized("Request verify code failed!");
            home->presentAlert(okAlert("", message));
        }
        // The warning title is raised for results -2 and -3 during a first sync, and a later
        // success takes it down.
        if (cloud->firstSync && (cloud->cgiRetValue == -2 || cloud->cgiRetValue == -3)) cloud->bDisplayWarningTitle = true;
    } else {
        cloud->bDisplayWarningTitle = false;
        if (action == kCloudBuddy) {
            if (auto form = d->detailView.lock()) form->handleShareSwitch();
        } else if (settingsShown) {
            home->refreshAppSettings();
        }
        if (action == kCloudUnlink) {
            // Reset before the configuration is written. A sync after a new login then sends -10
            // as its last time instead of the former account's.
            cloud->lastSyncTime = 0;
            d->writeAppConfig(1, true);
            if (home) {
                home->RemoveCloudDevice();
                home->hidePullRefresh();
            }
        }
        // As in doCloudAction, the range relies on the numeric order of the action constants.
        if (action == kCloudLogin || (action >= kCloudSync && action <= kCloudCheck)) d->backupDB();
        if (resetScanner && home) {
            // The code's first six characters stand as the title, large.
            auto alert = okAlert(kit::localized("Verify Code"),
                                 kit::localized("Please enter the verification code on your display screen to reset your password"));
            kit::TextAttributes large;
            large.font = kit::Font::system(40);
            alert->setAttributedTitle(kit::AttributedText(verifyCodeHead(cloud->verifyCode.value_or("")), large));
            home->presentAlert(alert);
        }
    }
    // These are cleared last, since the steps above still depend on firstSync.
    cloud->action = 0;
    cloud->firstSync = false;
    if (home) home->reloadTable();
}

// --- The start-up timer

bool CloudAccount::openCloudTimer() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return false;
    const bool named = cloud->account && !cloud->account->empty();
    if (named && cloud->password && !cloud->password->empty() && (cloud->linked || cloud->needLink)) {
        // A timer already running is left alone, so its tick count is not set back.
        if (cloud->autoSyncTimerRun) return false;
        cloud->syncTimerCount = 0;
        cloud->autoSyncTimer = kit::Timer::scheduledWithFirstFire(
            compat::Nanos(0), kTimerInterval, [this, alive = std::weak_ptr<int>(alive_)](kit::Timer& timer) {
                if (alive.lock())
                    cloudTimer();
                else
                    timer.invalidate();
            });
        cloud->autoSyncTimerRun = true;
        return true;
    }
    auto home = d->addrView();
    // Without an account name there is nothing to refresh, so the cloud entry leaves the list as
    // well.
    if (!named) {
        if (home) home->RemoveCloudDevice();
        cloud->enableRefresh = false;
    }
    cloud->firstSync = false;
    if (home) home->reloadTable();
    return false;
}

void CloudAccount::stopTimer() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return;
    if (cloud->autoSyncTimer) cloud->autoSyncTimer->invalidate();
    cloud->autoSyncTimer.reset();
    cloud->autoSyncTimerRun = false;
    cloud->syncTimerCount = 0;
}

void CloudAccount::cloudTimer() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return;
    auto home = d->addrView();
    const kit::Application* app = d->application();
    const bool registered = app && app->isRegisteredForRemoteNotifications();
    // An app not registered for remote notifications has no token to wait for.
    const bool ready = !registered || d->tokenLen > 0;
    // Ticks one to ten wait for the token. The eleventh goes on without it, but since ready is
    // still false it starts no request and just ends the first-sync state.
    if (!ready && ++cloud->syncTimerCount < kTimerTicks) return;
    // Stopped before an action starts, so that later ticks cannot start it a second time.
    stopTimer();
    if (ready && d->services().network && d->services().network->isCloudAvailable()) {
        // A pending link comes first, because the login goes on to the sync by itself.
        if (cloud->needLink) {
            cloud->bLoginToServer = true;
            doCloudAction(kCloudLogin, false);
            return;
        }
        if (cloud->linked) {
            cloud->bLoginToServer = true;
            doCloudAction(kCloudSync, false);
            return;
        }
    }
    cloud->firstSync = false;
    if (home) home->reloadTable();
}

void CloudAccount::closeCloudTimer() {
    VistamoorAppDelegate* d = delegate();
    AppCloudInfo* cloud = d ? d->myCloud.get() : nullptr;
    if (!cloud) return;
    stopTimer();
    // The login's completion then comes as cancelled and ends the request as a failure.
    if (cloud->autoLoginProcess && task_) task_->cancel();
    cloud->firstSync = false;
}

}  // namespace cloud
