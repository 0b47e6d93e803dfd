// The cloud account client: login (captcha, then the account), unlink, address-book
// synchronisation with its update and check, a device's account, the buddy switch and the
// password-reset code. One request runs at a time, named by its action number; the state lives
// in the delegate's AppCloudInfo (myCloud).
//
// Threads: everything but the HTTPS exchange runs on the main thread. A request's completion
// comes on the URL session's worker and is handed to the main thread, where the reply is parsed,
// the account state changed and the next request of a chain sent; so no field of myCloud is
// touched off the main thread by this client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/CloudSeam.h"

class VistamoorAppDelegate;
namespace kit {
class URLSession;
class URLSessionDataTask;
struct URLResult;
}

namespace cloud {

// Actions of the account service.
enum CloudAction : int {
    kCloudLogin = 1,
    kCloudUnlink = 2,
    kCloudSync = 3,
    kCloudUpdate = 4,
    kCloudCheck = 5,
    kCloudDeviceAccount = 6,
    kCloudBuddy = 7,
    kCloudVerifyCode = 11,
};

// What a request needs of the account and the phone.
struct AccountRequestFacts {
    int action = 0;
    std::string account, password;
    std::optional<std::string> sid;    // login: step 2 once known
    std::optional<std::string> token;  // the push token text, when there is one
    std::string phoneName;             // UTF-8; sent as Base64 of at most 255 bytes
    std::string phoneModel;
    std::string timeZone;
    int32_t lastSyncTime = 0;
    std::string uuid;                  // actions 6 and 7
    int32_t actionValue = 0;           // action 7
    std::optional<std::string> postString;  // body of 4 and 5, key of 11
};

struct AccountRequest {
    bool passwordReset = false;  // goes to the password-reset service
    std::string pathAndQuery;
    std::string method = "GET";
    std::string body;
};

// The request of an action; nothing for an unknown action and for 4 and 5 without a body.
// Every value is percent-encoded.
std::optional<AccountRequest> accountRequest(const AccountRequestFacts& facts);

// The request's address for the log: the values of the secret and personal keys replaced.
std::string redactedForLog(std::string_view pathAndQuery);

// What a reply means (connection:didReceiveData:), before it changes any state.
struct AccountReply {
    int cgiRetValue = -1;
    bool accepted = false;                 // "0", "OK" and at least one more line
    std::optional<std::string> captcha;    // login step 1
    std::optional<std::string> nickName;   // login step 2
    std::optional<std::string> verifyCode; // action 11
    std::optional<std::string> userName, userPassword;  // action 6 (each when present)
};
// `stepOne`: the reply answers the login's first step (no sid yet).
AccountReply parseAccountReply(std::string_view text, int action, bool stepOne);

// The first six characters (code points) of a verification code, or the whole of a shorter one.
std::string verifyCodeHead(std::string_view code);

class CloudAccount final : public CloudAccountEngine {
public:
    struct Config {
        // "host[:port]" of the account service (HTTPS); empty: requests fail at once.
        std::string accountHost;
        // "host[:port]" of the password-reset service (HTTPS, port 9201 when none).
        std::string passwordResetHost;
        // PEM trust anchors for both services; empty: the system's.
        std::string caFile;
        // The phone's model text (after "Apple ") and time-zone name; empty: found here.
        std::string phoneModel;
        std::string timeZone;
        // The delegate; unset: appDelegate().
        std::function<VistamoorAppDelegate*()> delegate;
    };

    explicit CloudAccount(Config config);
    // Cancels the request under way and waits for its completion to end.
    ~CloudAccount() override;
    CloudAccount(const CloudAccount&) = delete;
    CloudAccount& operator=(const CloudAccount&) = delete;

    // --- CloudAccountEngine (main thread)
    void doCloudAction(int action, bool withActivity) override;
    bool openCloudTimer() override;
    void closeCloudTimer() override;

    // Sends the request of the current action (main thread).
    void doCloudActionThread();
    // The completion step (main thread).
    void finishCloudLoginThread();
    // One tick of the start-up timer.
    void cloudTimer();
    // The settings in force (model and time zone filled in) and the phone's name, as the
    // requests send them; the web pages are told the same.
    const Config& config() const { return config_; }
    std::string phoneName() const;

private:
    VistamoorAppDelegate* delegate() const;
    void send(const AccountRequest& request, int action);
    void completed(uint64_t connection, int action, const kit::URLResult& result);
    void connectionDidReceiveData(const std::string& text, int action, bool stepOne);
    void stopTimer();

    Config config_;
    std::unique_ptr<kit::URLSession> session_;
    uint64_t nextConnection_ = 0;
    std::shared_ptr<kit::URLSessionDataTask> task_;  // the request in flight
    bool lastSidEmpty_ = false;  // the login's step 2 under way goes without a sid
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace cloud
