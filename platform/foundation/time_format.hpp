#pragma once
// Times of day written the way the user's locale writes them ("14:30", "2:30 PM"), ICU behind it.
// Instants are milliseconds since 1970.
#include <string>
#include <string_view>

namespace platform {

// The locale the user formats dates and times in, as a language tag ("pt-BR"): the override, else the
// first of LC_ALL, LC_TIME, LANG that is set; "" (ICU's root locale, 24-hour) for none, "C" or "POSIX".
std::string formattingLocale();
// Tests pin the formatting locale for the process without touching the environment; null lifts it.
void setFormattingLocaleOverride(const std::string* tag);

// The time of day of `ms` alone, in the short style of the formatting locale (or of `localeTag`), in the
// current time zone. Empty when the instant is not finite or lies outside +-8.64e15 ms.
std::string shortTimeString(double ms);
std::string shortTimeString(double ms, std::string_view localeTag);

}  // namespace platform
