/*
 * Derives the user's preferred language tags from the environment, unless a process-wide override
 * set under the mutex replaces them; languageTagFromLocale normalizes each raw locale and
 * preferredLanguages collects the tags in order without duplicates.
 */
#include "platform/foundation/locale.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform {

namespace {
std::mutex gMutex;
std::optional<std::vector<std::string>> gOverride;
}  // namespace

void setPreferredLanguagesOverride(const std::vector<std::string>* languages) {
  std::lock_guard lock(gMutex);
  if (languages) gOverride = *languages;
  else gOverride.reset();
}

std::string languageTagFromLocale(const std::string& locale) {
  std::string s = locale;
  // The modifier is cut before the codeset, so "pt_BR.UTF-8@euro" becomes "pt_BR" before its
  // underscore turns into a hyphen.
  if (auto at = s.find('@'); at != std::string::npos) s.erase(at);
  if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
  if (s.empty() || s == "C" || s == "POSIX") return {};
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::vector<std::string> preferredLanguages() {
  {
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
  }
  std::vector<std::string> out;
  auto add = [&](const std::string& raw) {
    std::string tag = languageTagFromLocale(raw);
    if (tag.empty()) return;
    for (const auto& t : out)
      if (t == tag) return;
    out.push_back(tag);
  };
  if (const char* l = std::getenv("LANGUAGE"); l && *l) {
    std::string list = l;
    std::size_t start = 0;
    // The `<=` lets a trailing colon yield one last empty piece, which add() ignores; "fr::de"
    // gives "fr" and "de".
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      add(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) {
      add(v);
      break;  // the first one set decides the messages locale
    }
  }
  return out;
}

}  // namespace platform
