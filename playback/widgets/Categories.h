// Small helpers the playback kit, the playback library and the playback screens share.
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Base64 (standard alphabet, "=" padding) of `bytes`. With `lineBreaks`, CR LF follows every
// 64 output characters (48 input bytes) except after the last line, as `base64 -w 64` writes
// it with CR LF. `outLength`, when given, receives the length of the text.
std::string base64EncodeLines(std::string_view bytes, bool lineBreaks, size_t* outLength = nullptr);

// The language code the playback screens choose texts by: the first preferred language with
// "-<country>" of the current locale removed; "zh", "zh-TW" and "zh-HK" become "zh-Hant".
std::string currentNuzoLanguageCode(const std::vector<std::string>& preferredLanguages, std::string_view countryCode);
// The same from the user's preferred languages and the locale environment's country.
std::string currentNuzoLanguageCode();

// The instant of those Gregorian calendar fields, read in UTC when `withUTC` is set, else in the
// system time zone (TZ).
std::chrono::system_clock::time_point dateWithYear(int year, int month, int day, int hour, int minute, int second,
                                                   bool withUTC);
