/*
 * The same range test serves the text filter and the command builder, so a command is only ever
 * built from digits worth 1 to 255.
 */
#include "live/controls/PresetPanelRules.h"

namespace livecontrols {

bool presetNumberValid(std::string_view text) {
    if (text.empty()) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value at 2559 or less, so long input cannot overflow;
        // "0256" fails on its last digit.
        if (value > 255) return false;
    }
    return value >= 1;
}

bool presetInputAccepted(std::string_view result, std::string_view inserted) {
    return inserted == "\n" || result.empty() || presetNumberValid(result);
}

std::optional<std::string> presetCommand(PresetAction action, std::string_view fieldText) {
    if (!presetNumberValid(fieldText)) return std::nullopt;
    const char* word = action == PresetAction::Go ? "callpreset" : action == PresetAction::Add ? "setpreset" : "clearpreset";
    return std::string(word) + "&" + std::string(fieldText);
}

}  // namespace livecontrols
