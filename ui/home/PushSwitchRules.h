// What the home screen tells the user after a push switch did not go through: one table over
// the result codes, for both switch kinds. Pure.
#pragma once

#include <string>

namespace home {

enum class PushFailureShow {
    Nothing,       // success, or a code that is told elsewhere
    ErrorText,     // the error text of the code (errTOString)
    Text,          // `key`, with one OK button
    NotSupported,  // `key`, with a View button that opens the maker's web site, and Cancel
};

struct PushFailureMessage {
    PushFailureShow show = PushFailureShow::Nothing;
    std::string key;  // localisation key (Text and NotSupported)
    friend bool operator==(const PushFailureMessage&, const PushFailureMessage&) = default;
};

// `statusPush`: the switch concerned status push, else video push.
PushFailureMessage pushSwitchFailure(int code, bool statusPush);

// Results after which the entry's connect method is forgotten, so that the next access searches
// the device again.
bool pushSwitchResetsConnect(int code);

}  // namespace home
