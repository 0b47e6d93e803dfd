// The preset panel's decisions: which typed text the number field keeps and what Go, Add and Del
// hand to the feature bar. A preset number is digits only, 1 to 255, sent as typed ("007").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace livecontrols {

// Digits only and a value of 1 to 255 (leading zeros allowed).
bool presetNumberValid(std::string_view text);

// The field's filter: `result` is its text after the change, `inserted` what was typed. The
// Return key, an empty field and a valid number pass; anything else is refused.
bool presetInputAccepted(std::string_view result, std::string_view inserted);

enum class PresetAction { Go, Add, Del };

// "callpreset&N", "setpreset&N" or "clearpreset&N" with the field's text as typed; nothing when
// the field does not hold a valid number.
std::optional<std::string> presetCommand(PresetAction action, std::string_view fieldText);

}  // namespace livecontrols
