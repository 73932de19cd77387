#pragma once
// The user's preferred languages as language tags, first choice first ("pt-BR", "es", "en-US").
#include <string>
#include <vector>

namespace platform {

// From LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" count as none.
std::vector<std::string> preferredLanguages();
// "pt_BR.UTF-8@euro" -> "pt-BR"; empty for "C", "POSIX" or nothing.
std::string languageTagFromLocale(const std::string& locale);
// Tests set the list for the process without touching the environment; an empty optional lifts it.
void setPreferredLanguagesOverride(const std::vector<std::string>* languages);

}  // namespace platform
