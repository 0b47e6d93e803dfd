// The user's account with the maker's cloud service: the values kept in the APPCONFIG row of
// type 1 ("&"-separated key=value items), the running state of the cloud client, and the relay
// allowance that the tunnel's status callback reports.
//
// The stored values and the client state belong to the main thread. The relay allowance is
// written by the tunnel library's threads and read by the screens, so its fields are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class AddrItem;
namespace kit {
class Timer;
}

class AppCloudInfo {
public:
    AppCloudInfo();

    // Stored.
    bool firstPrompt = false;
    std::optional<std::string> account;
    std::optional<std::string> password;
    bool needLink = false;
    bool linked = false;
    bool firstSyncPrompt = false;
    bool syncPassword = false;
    int32_t lastSyncTime = 0;

    // Session state, not stored.
    bool logined = false;
    std::optional<std::string> nickName;
    std::optional<std::string> curAccount;
    std::optional<std::string> curPassword;
    int32_t action = 0;
    int32_t iActionValue = 0;
    std::weak_ptr<AddrItem> actionItem;
    int32_t cgiRetValue = 0;
    std::optional<std::string> postString;
    std::optional<std::string> captcha;
    bool bGetCaptcha = false;
    std::optional<std::string> accountKey, keyString, RetkeyString, verifyCode;
    bool networkDone = false, autoLoginProcess = false, bLoginToServer = false, showActivity = false;
    bool syncProcess = false;
    bool bNeedSyncAddress = false, bSyncedCloud = false, firstSync = true;
    bool autoSyncTimerRun = false;
    int32_t syncTimerCount = 0;
    std::shared_ptr<kit::Timer> autoSyncTimer;
    // The request in flight (0 none); a reply is only read when it answers this one.
    uint64_t autoConnection = 0;
    bool enableRefresh = false, bDisplayWarningTitle = false;

    // Relay allowance, written by the tunnel's status callback.
    std::atomic<bool> isOwnQuatoAccount{false};
    std::atomic<uint64_t> currentRemainingTime{0}, currentRemainingQuota{0}, displayRemainingTime{0};
    std::atomic<int32_t> lastUpdateTime{0};
    std::atomic<uint8_t> nattRetCode{0};
    std::atomic<bool> quotaAlert{false}, quotaAlert120M{false}, quotaAlert60M{false}, quotaAlert10M{false},
        quotaAlert2M{false}, quotaAlert0M{false};

    void resetQuatoInfo();

    // The account copy the tunnel callbacks and the web page read: at most 127 bytes, cut at a
    // character boundary; empty until an account is read or set.
    static constexpr size_t kAccountBufferSize = 128;
    const char* pchAccount() const { return pchAccount_; }
    void setPchAccount(std::string_view account);

private:
    char pchAccount_[kAccountBufferSize] = {};
};

namespace app {

// The type-1 APPCONFIG text of `cloud`.
std::string composeAppConfigRow(const AppCloudInfo& cloud);
// The longest type-1 text the row may hold; a longer one is not written (a cut row would lose
// the items after the cut and could end inside a value).
inline constexpr size_t kAppConfigRowMax = 1023;

// Applies the items of a type-1 text. Items are split at the "&" that begins a known key's
// item, so an "&" inside a value stays in it; a value runs to the end of its item or to a line
// feed. Items without a value and unknown keys are skipped.
void applyAppConfigRow(std::string_view row, AppCloudInfo& cloud);

}  // namespace app
