/*
 * Formats an instant as a short time of day with ICU. The locale tag comes from a process-wide
 * override kept under a mutex, else from the environment. Each thread caches one formatter,
 * rebuilt only when the locale tag or the current time zone ID differs from the pair it was built
 * for.
 */
#include "platform/foundation/time_format.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/calendar.hpp"
#include "platform/foundation/locale.hpp"

namespace platform {

namespace {

constexpr double kMaxMs = 8.64e15;

std::mutex gMutex;
std::optional<std::string> gOverride;

// One formatter per thread (an ICU formatter is not safe to share), made again when the locale or the
// zone changes.
struct Formatter {
  std::string locale, zone;
  std::unique_ptr<icu::DateFormat> format;
};

// A tag ICU rejects falls back to the root locale. A null formatter stays null in the cache, is
// tried again on the next call, and makes shortTimeString return "".
icu::DateFormat* formatterFor(const std::string& locale, const std::string& zone) {
  thread_local Formatter f;
  if (!f.format || f.locale != locale || f.zone != zone) {
    icu::Locale loc = icu::Locale::getRoot();
    if (!locale.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale tagged = icu::Locale::forLanguageTag(locale, status);
      if (U_SUCCESS(status) && !tagged.isBogus()) loc = tagged;
    }
    f.format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
    f.locale = locale;
    f.zone = zone;
    // The formatter takes ownership of the zone it is given.
    if (f.format)
      f.format->adoptTimeZone(icu::TimeZone::createTimeZone(
          icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
  }
  return f.format.get();
}

}  // namespace

void setFormattingLocaleOverride(const std::string* tag) {
  std::lock_guard lock(gMutex);
  if (tag)
    gOverride = *tag;
  else
    gOverride.reset();
}

std::string formattingLocale() {
  {
    std::lock_guard lock(gMutex);
    // The lock covers only the override, so the environment is read outside it.
    if (gOverride) return *gOverride;
  }
  // The first variable that is set and non-empty wins: with LC_ALL set to "" and LANG set, LANG is
  // used.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return languageTagFromLocale(v);
  return {};
}

// Reads the override or the environment again on every call.
std::string shortTimeString(double ms) { return shortTimeString(ms, formattingLocale()); }

std::string shortTimeString(double ms, std::string_view localeTag) {
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxMs) return {};
  icu::DateFormat* format = formatterFor(std::string(localeTag), currentTimeZoneId());
  if (!format) return {};
  icu::UnicodeString text;
  format->format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace platform
