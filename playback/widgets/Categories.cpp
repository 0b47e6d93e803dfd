/*
 * Turns bytes into Base64 text, derives the language code used to pick texts, and converts
 * calendar fields to a time point. The language lookup without arguments gathers the environment's
 * country and the user's preferred languages, then hands both to the overload that does the string
 * work.
 */
#include "playback/widgets/Categories.h"

#include <cstdlib>
#include <ctime>

#include "compat/Base64.h"
#include "compat/CivilTime.h"
#include "kit/Locale.h"

std::string base64EncodeLines(std::string_view bytes, bool lineBreaks, size_t* outLength) {
    constexpr size_t kLineBytes = 48;  // 64 output characters
    std::string out;
    if (!lineBreaks) {
        out = compat::base64Encode(bytes);
    } else {
        // Exact or slightly high: 100 bytes give 34 * 4 = 136 characters plus two breaks, 140 in
        // total.
        out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / kLineBytes * 2);
        // 48 is a multiple of 3, so padding can occur only in the last line.
        for (size_t at = 0; at < bytes.size(); at += kLineBytes) {
            if (at > 0) out += "\r\n";
            out += compat::base64Encode(bytes.substr(at, kLineBytes));
        }
    }
    if (outLength) *outLength = out.size();
    return out;
}

std::string currentNuzoLanguageCode(const std::vector<std::string>& preferredLanguages, std::string_view countryCode) {
    if (preferredLanguages.empty()) return "";
    std::string code = preferredLanguages.front();
    if (!countryCode.empty()) {
        const std::string suffix = "-" + std::string(countryCode);
        // With country HK, "zh-HK" becomes "zh" here and then "zh-Hant" below.
        if (size_t at = code.find(suffix); at != std::string::npos) code.erase(at, suffix.size());
    }
    if (code == "zh" || code == "zh-TW" || code == "zh-HK") return "zh-Hant";
    return code;
}

std::string currentNuzoLanguageCode() {
    // The country of the locale in force: "zh_HK.UTF-8" -> "HK".
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    std::string country;
    // Without "." or "@" the count is huge and substr clamps it to the end.
    if (size_t us = locale.find('_'); us != std::string::npos)
        country = locale.substr(us + 1, locale.find_first_of(".@", us) - us - 1);
    return currentNuzoLanguageCode(kit::preferredLanguages(), country);
}

std::chrono::system_clock::time_point dateWithYear(int year, int month, int day, int hour, int minute, int second,
                                                   bool withUTC) {
    return std::chrono::system_clock::from_time_t(compat::composeTime(year, month, day, hour, minute, second, withUTC));
}
