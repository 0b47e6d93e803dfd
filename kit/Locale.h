// The user's preferred languages, most preferred first, as language tags ("en-GB", "zh-TW"),
// and the calendar's names in the user's language.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// From the locale environment, in the order the C library honours it: LANGUAGE (a ":"-separated
// list) when set, else the first of LC_ALL, LC_MESSAGES and LANG that is set. "en_GB.UTF-8@euro"
// becomes "en-GB"; the neutral locales "C" and "POSIX" name no language.
std::vector<std::string> languagesFromLocale(std::string_view language, std::string_view lcAll,
                                             std::string_view lcMessages, std::string_view lang);

// The same, read from this process's environment.
std::vector<std::string> preferredLanguages();

// The Gregorian calendar's standalone weekday names (a title on its own, not inside a date),
// Sunday first, localised.
std::array<std::string, 7> standaloneWeekdaySymbols();

}  // namespace kit
