// What a found device answers to the network settings screen's framed commands, read as
// plain functions over the reply body (outside input: any bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace discovery {

// The value after "=" of the last "&"-separated segment of `body` that contains `key` (in
// any letter case); none when no segment does.
std::optional<std::string> lastSegmentValue(std::string_view body, std::string_view key);

// The outcome of a framed command answered with "ResultCode" and "Reason" (the network settings,
// the cloud account check): accepted when the command succeeded and the reply has "ResultCode"
// "0" and "Reason" "Operation Success" (values in any case). A refusal carries the reason when
// both pairs are there, else none (the caller's general failure text).
struct FramedReplyOutcome {
    bool accepted = false;
    std::optional<std::string> reason;
};
FramedReplyOutcome framedReplyOutcome(int result, std::string_view reply);

// The PPPoE account in command 10's reply ("PPPOE_Username=...&PPPOE_Password=..."), each value
// at most 63 characters; none when the reply has no "PPPOE_Username".
std::optional<std::pair<std::string, std::string>> pppoeAccountFrom(std::string_view reply);

}  // namespace discovery
