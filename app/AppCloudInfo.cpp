/*
 * Turns the stored cloud account values into one row of "&"-separated text and back, and resets
 * the relay allowance. composeAppConfigRow writes the row; applyAppConfigRow cuts it into items
 * and hands each to applyItem, which sets the matching field. Applying a row changes only the
 * fields it has values for, so the others keep what they held before.
 */
#include "app/AppCloudInfo.h"

#include <array>
#include <cstring>

#include "app/AppSettings.h"

AppCloudInfo::AppCloudInfo() = default;

void AppCloudInfo::resetQuatoInfo() {
    // Each atomic is cleared on its own, so a thread reading meanwhile can see some fields reset
    // and others not yet.
    quotaAlert = quotaAlert120M = quotaAlert60M = quotaAlert10M = quotaAlert2M = quotaAlert0M = false;
    isOwnQuatoAccount = false;
    currentRemainingTime = 0;
    currentRemainingQuota = 0;
    displayRemainingTime = 0;
    lastUpdateTime = 0;
    nattRetCode = 0;
}

void AppCloudInfo::setPchAccount(std::string_view account) {
    // Leaves room for the terminator. With 126 ASCII bytes and a two-byte character, n starts at
    // 127, on the second byte of that character, and steps back to 126, dropping it whole.
    size_t n = std::min(account.size(), kAccountBufferSize - 1);
    // Do not cut a UTF-8 sequence in two: step back over continuation bytes.
    if (n < account.size())
        while (n > 0 && (static_cast<unsigned char>(account[n]) & 0xC0) == 0x80) --n;
    std::memcpy(pchAccount_, account.data(), n);
    pchAccount_[n] = '\0';
}

namespace app {
namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

constexpr std::array<std::string_view, 8> kKeys = {"firstprompt", "account",         "password",     "needlink",
                                                   "linked",      "firstSyncPrompt", "syncPassword", "lastsynctime"};

bool startsWithKnownItem(std::string_view text) {
    // The "=" is required too, so "linkedx=1" is not taken for the item "linked".
    for (std::string_view key : kKeys)
        if (text.size() > key.size() && text.substr(0, key.size()) == key && text[key.size()] == '=') return true;
    return false;
}

void applyItem(std::string_view item, AppCloudInfo& cloud) {
    const size_t equals = item.find('=');
    if (equals == 0 || equals == std::string_view::npos) return;
    const std::string_view key = item.substr(0, equals);
    std::string_view value = item.substr(equals + 1);
    value = value.substr(0, value.find('\n'));
    // An empty value leaves the field as it was instead of clearing it.
    if (value.empty()) return;
    if (key == "firstprompt") cloud.firstPrompt = value == "yes";
    else if (key == "needlink") cloud.needLink = value == "yes";
    else if (key == "linked") cloud.linked = value == "yes";
    else if (key == "firstSyncPrompt") cloud.firstSyncPrompt = value == "yes";
    else if (key == "syncPassword") cloud.syncPassword = value == "yes";
    else if (key == "lastsynctime") cloud.lastSyncTime = decimalValue(value);
    else if (key == "password") cloud.password = std::string(value);
    else if (key == "account") {
        cloud.account = std::string(value);
        // Keeps the fixed buffer in step with `account`; the buffer may hold a shortened copy.
        cloud.setPchAccount(value);
    }
}

}  // namespace

std::string composeAppConfigRow(const AppCloudInfo& cloud) {
    std::string row = "firstprompt=";
    row += yesNo(cloud.firstPrompt);
    // An unset account or password is left out entirely, not written as an empty item.
    if (cloud.account) row += "&account=" + *cloud.account;
    if (cloud.password) row += "&password=" + *cloud.password;
    row += "&needlink=";
    row += yesNo(cloud.needLink);
    row += "&linked=";
    row += yesNo(cloud.linked);
    row += "&firstSyncPrompt=";
    row += yesNo(cloud.firstSyncPrompt);
    row += "&syncPassword=";
    row += yesNo(cloud.syncPassword);
    row += "&lastsynctime=" + std::to_string(cloud.lastSyncTime);
    return row;
}

void applyAppConfigRow(std::string_view row, AppCloudInfo& cloud) {
    size_t start = 0;
    size_t pos = 0;
    while (start <= row.size()) {
        pos = row.find('&', pos);
        const std::string_view item = row.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        // The account and the password are free text: an "&" in them ends the item only when a
        // known item follows it.
        const bool freeText = item.substr(0, 8) == "account=" || item.substr(0, 9) == "password=";
        // In "account=a&b&linked=yes" the first "&" is followed by "b", so the search goes on; the
        // second precedes "linked=", which makes the item "account=a&b".
        if (pos != std::string_view::npos && freeText && !startsWithKnownItem(row.substr(pos + 1))) {
            ++pos;
            continue;
        }
        applyItem(item, cloud);
        if (pos == std::string_view::npos) break;
        // Both move past the separator. After a trailing "&" the last item is empty and applyItem
        // skips it.
        start = ++pos;
    }
}

}  // namespace app
