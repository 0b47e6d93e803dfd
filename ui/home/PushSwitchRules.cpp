/*
 * Turns a push switch's result code into what the user is told by searching a constant table, and
 * separately names the codes after which the connect method is forgotten; both functions are
 * stateless, so they can be called in either order.
 */
#include "ui/home/PushSwitchRules.h"

#include <algorithm>
#include <array>

namespace home {

namespace {

struct FailureRow {
    int code;
    PushFailureShow show;
    const char* statusKey;
    const char* videoKey;
};

constexpr PushFailureShow kErr = PushFailureShow::ErrorText;
constexpr std::array kFailures{
    FailureRow{1, PushFailureShow::Nothing, "", ""},
    FailureRow{-11, PushFailureShow::Nothing, "", ""},
    FailureRow{-2, kErr, "", ""},
    FailureRow{-24, kErr, "", ""},
    FailureRow{-26, kErr, "", ""},
    FailureRow{-35, kErr, "", ""},
    FailureRow{-37, kErr, "", ""},
    FailureRow{-38, kErr, "", ""},
    FailureRow{-39, kErr, "", ""},
    FailureRow{-62, kErr, "", ""},
    FailureRow{-63, kErr, "", ""},
    FailureRow{-64, kErr, "", ""},
    FailureRow{-8, PushFailureShow::NotSupported,
               "Your device doesn't support Push Status. Please visit Vistamoor official website!",
               "Your device doesn't support push notification. Please visit Vistamoor official website!"},
    FailureRow{-49, PushFailureShow::Text, "Push Status has been activated on too many mobile devices.",
               "Push Video has been activated on too many mobile devices."},
};
constexpr FailureRow kOtherFailure{0, PushFailureShow::Text, "Failed to switch Push Status!",
                                   "Push notification switching error!"};

}  // namespace

PushFailureMessage pushSwitchFailure(int code, bool statusPush) {
    // A code without a row falls to kOtherFailure, whose own code 0 is never compared: -1 with
    // `statusPush` false gives Text and "Push notification switching error!", and so does 0.
    const auto* row = std::find_if(kFailures.begin(), kFailures.end(), [code](const FailureRow& r) { return r.code == code; });
    const FailureRow& r = row == kFailures.end() ? kOtherFailure : *row;
    return {r.show, statusPush ? r.statusKey : r.videoKey};
}

bool pushSwitchResetsConnect(int code) {
    // None of these five codes has a row in kFailures, so pushSwitchFailure answers them with the
    // general text.
    return code == -1 || code == -5 || code == -6 || code == -7 || code == -20;
}

}  // namespace home
