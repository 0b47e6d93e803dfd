/*
 * Builds the language list from four environment values and translates the weekday names through
 * the strings table; preferredLanguages() only supplies the process's environment to
 * languagesFromLocale(), which itself reads no global state.
 */
#include "kit/Locale.h"

#include <cstdlib>

#include "kit/Localized.h"

namespace kit {
namespace {

// "en_GB.UTF-8@euro" -> "en-GB"; empty for the neutral locales.
std::string languageTag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

// An unset variable reads as empty, so the two cases count the same further on. The view points
// into the environment and holds only until that variable is changed.
std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::vector<std::string> languagesFromLocale(std::string_view language, std::string_view lcAll,
                                             std::string_view lcMessages, std::string_view lang) {
    std::vector<std::string> out;
    // LANGUAGE applies only when a locale other than the neutral one is in force.
    std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
    // With LANGUAGE "de::C:en_GB" and LANG "en_US.UTF-8" the loop gives "de" and "en-GB", as empty
    // and neutral items are dropped.
    if (!language.empty() && !languageTag(locale).empty()) {
        while (!language.empty()) {
            const size_t colon = language.find(':');
            std::string tag = languageTag(language.substr(0, colon));
            if (!tag.empty()) out.push_back(std::move(tag));
            language = colon == std::string_view::npos ? std::string_view() : language.substr(colon + 1);
        }
        // A list that names no language falls through to the locale itself.
        if (!out.empty()) return out;
    }
    std::string tag = languageTag(locale);
    if (!tag.empty()) out.push_back(std::move(tag));
    return out;
}

std::vector<std::string> preferredLanguages() {
    return languagesFromLocale(env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG"));
}

std::array<std::string, 7> standaloneWeekdaySymbols() {
    static constexpr const char* kNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::array<std::string, 7> out;
    for (size_t d = 0; d < out.size(); ++d) out[d] = localized(kNames[d]);
    return out;
}

}  // namespace kit
