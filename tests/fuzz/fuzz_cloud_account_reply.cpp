// Arbitrary bytes as an account service's reply to each action, and as the values a request
// carries: what a reply yields stays inside its text, a device account is taken only whole, and
// no value can add a key to a request or break its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/CloudAccount.h"

namespace {

constexpr int kActions[] = {1, 2, 3, 4, 5, 6, 7, 11};

size_t countOf(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

cloud::AccountRequestFacts factsOf(std::string_view text, int action) {
    cloud::AccountRequestFacts f;
    f.action = action;
    f.account = std::string(text.substr(0, text.size() / 2));
    f.password = std::string(text.substr(text.size() / 2));
    f.sid = f.password;
    f.token = f.account;
    f.phoneName = std::string(text);
    f.phoneModel = f.account;
    f.timeZone = f.password;
    f.uuid = f.account;
    f.postString = "x" + std::string(text);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int action : kActions) {
        for (bool stepOne : {false, true}) {
            const cloud::AccountReply r = cloud::parseAccountReply(text, action, stepOne);
            for (const auto* part : {&r.captcha, &r.nickName, &r.verifyCode, &r.userName, &r.userPassword})
                if (*part && (*part)->size() > size) std::abort();
            if (action == 6 && r.cgiRetValue == 0 && r.accepted && !(r.userName && r.userPassword)) std::abort();
        }
        const auto request = cloud::accountRequest(factsOf(text, action));
        const auto plain = cloud::accountRequest(factsOf("ab", action));
        if (!request || !plain) std::abort();
        const std::string& q = request->pathAndQuery;
        if (q.find_first_of(" \r\n#") != std::string::npos) std::abort();
        if (countOf(q, '&') != countOf(plain->pathAndQuery, '&') || countOf(q, '=') != countOf(plain->pathAndQuery, '='))
            std::abort();
        (void)cloud::redactedForLog(q);
    }
    if (cloud::verifyCodeHead(text).size() > size) std::abort();
    return 0;
}
