/*
 * Converts between instants and Gregorian wall-clock fields in a named zone through one ICU
 * calendar per Calendar object, and works out which zone the process is in. The constructor sets
 * up a lenient calendar that is Gregorian all the way back, so out-of-range fields roll over;
 * fields() and date() go opposite ways, and startOfDay and startOfNextDay take the fields of an
 * instant and feed them back to date(). Both fields() and date() mutate the one ICU calendar
 * inside a const method, so one Calendar must not be used from two threads at once.
 * currentTimeZoneId chooses the override, then TZ, then the zone-file link, then ICU's host
 * detection, and caches the answer per thread; Calendar::current keeps one Calendar per thread and
 * rebuilds it when that id changes.
 */
#include "platform/foundation/calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// The range of instants handled (the one of script dates, about 275,000 years either side of 1970);
// ICU's own range is wider but its field arithmetic is 32-bit.
constexpr double kMaxMs = 8.64e15;
// Field limits that keep ICU's 32-bit day arithmetic from overflowing while still covering kMaxMs.
constexpr std::int64_t kMaxYear = 300000, kMaxMonth = 12 * kMaxYear, kMaxDay = 366 * kMaxYear;
// 2e9 lies below INT32_MAX (2,147,483,647), so the int32_t casts in date() never wrap; the year,
// month and day limits are 300,000, 3,600,000 and 109,800,000.
constexpr std::int64_t kMaxTimeField = 2'000'000'000;

// Guards gOverride and gZoneFile; an empty gOverride means no override is set.
std::mutex gOverrideMutex;
std::string gOverride;
std::string gZoneFile = "/etc/localtime";

// The identity and times of the zone file and of what it points to: a changed system zone replaces
// the link or the file, so one of them differs.
std::string zoneFileStamp(const std::string& path) {
  // Each of the two passes appends seven numbers with a comma after each, then ';', or just "-;"
  // when the call fails, so a missing file gives "-;-;".
  std::string key;
  struct stat st {};
  // Pass 0 uses lstat, which describes the link itself; pass 1 uses stat, which describes the file
  // it resolves to.
  for (int follow = 0; follow < 2; ++follow) {
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      key += "-;";
      continue;
    }
    for (long long v : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                        static_cast<long long>(st.st_ctim.tv_nsec)})
      key += std::to_string(v) + ',';
    key += ';';
  }
  return key;
}

// For an id it does not recognize, ICU returns its unknown zone instead of null, so the id that
// comes back is checked as well as the pointer.
bool knownZone(const std::string& id) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  icu::UnicodeString got;
  if (zone) zone->getID(got);
  return zone && got != icu::UnicodeString("Etc/Unknown");
}

// The zone a ".../zoneinfo/Area/City" link names, when it is one ICU knows.
std::optional<std::string> zoneOfLink(const std::string& path) {
  char target[4096];
  // readlink does not add a terminator; only the n bytes it reports are used, and a path that is
  // not a link makes it fail, giving none.
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  std::string t(target, static_cast<std::size_t>(n));
  auto at = t.rfind("zoneinfo/");
  if (at == std::string::npos) return std::nullopt;
  // Skips the 9 characters of "zoneinfo/": "/usr/share/zoneinfo/posix/Europe/Berlin" yields
  // "posix/Europe/Berlin", and the loop below strips that to "Europe/Berlin".
  std::string id = t.substr(at + 9);
  for (const char* prefix : {"posix/", "right/"})
    if (id.rfind(prefix, 0) == 0) id.erase(0, std::strlen(prefix));
  if (id.empty() || !knownZone(id)) return std::nullopt;
  return id;
}

std::string detectHostZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  // Returns ICU's unknown-zone id when nothing can be detected, so callers always get some id.
  if (!zone) return "Etc/Unknown";
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

bool within(std::int64_t v, std::int64_t limit) { return v >= -limit && v <= limit; }

}  // namespace

// Keeps the ICU type out of the header; cal stays null when construction failed, and every method
// then returns none.
struct Calendar::Impl {
  std::unique_ptr<icu::GregorianCalendar> cal;
};

Calendar::Calendar(std::string_view zoneId) : zoneId_(zoneId), impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.data(), static_cast<int32_t>(zoneId.size()))));
  // This GregorianCalendar constructor adopts the TimeZone pointer, so the zone is deleted along
  // with the calendar.
  auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return;
  // Lenient mode is what lets date() roll month 13 or day 0 into neighbouring months and years.
  cal->setLenient(true);
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  // Gregorian all the way back, without the Julian calendar before 1582.
  cal->setGregorianChange(U_DATE_MIN, status);
  if (U_FAILURE(status)) return;
  impl_->cal = std::move(cal);
}

Calendar::~Calendar() = default;
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;

// UCAL_MONTH counts from 0, hence the +1; UCAL_EXTENDED_YEAR gives the astronomical year, so 1 BC
// comes out as 0.
std::optional<CalendarFields> Calendar::fields(double ms) const {
  if (!impl_->cal || !std::isfinite(ms) || std::fabs(ms) > kMaxMs) return std::nullopt;
  icu::GregorianCalendar& c = *impl_->cal;
  UErrorCode status = U_ZERO_ERROR;
  c.setTime(ms, status);
  CalendarFields f;
  f.year = c.get(UCAL_EXTENDED_YEAR, status);
  f.month = c.get(UCAL_MONTH, status) + 1;
  f.day = c.get(UCAL_DATE, status);
  f.hour = c.get(UCAL_HOUR_OF_DAY, status);
  f.minute = c.get(UCAL_MINUTE, status);
  f.second = c.get(UCAL_SECOND, status);
  f.weekday = c.get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  return f;
}

std::optional<double> Calendar::date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                     std::int64_t minute, std::int64_t second) const {
  // The limits are checked before the int32_t casts below, so an out-of-range 64-bit field gives
  // none and is never truncated.
  if (!impl_->cal || !within(year, kMaxYear) || !within(month, kMaxMonth) || !within(day, kMaxDay) ||
      !within(hour, kMaxTimeField) || !within(minute, kMaxTimeField) || !within(second, kMaxTimeField))
    return std::nullopt;
  icu::GregorianCalendar& c = *impl_->cal;
  // Clears every field left over from an earlier setTime or set, so only the six fields set here
  // decide the result.
  c.clear();
  c.set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(year));
  c.set(UCAL_MONTH, static_cast<int32_t>(month - 1));
  c.set(UCAL_DATE, static_cast<int32_t>(day));
  c.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour));
  c.set(UCAL_MINUTE, static_cast<int32_t>(minute));
  c.set(UCAL_SECOND, static_cast<int32_t>(second));
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = c.getTime(status);
  if (U_FAILURE(status) || !std::isfinite(ms) || std::fabs(ms) > kMaxMs) return std::nullopt;
  return ms;
}

std::optional<double> Calendar::startOfDay(double ms) const {
  auto f = fields(ms);
  if (!f) return std::nullopt;
  return date(f->year, f->month, f->day);
}

std::optional<double> Calendar::startOfNextDay(double ms) const {
  auto f = fields(ms);
  if (!f) return std::nullopt;
  // day + 1 is left for lenient rollover to resolve: January 31 becomes day 32, which resolves to
  // February 1.
  return date(f->year, f->month, static_cast<std::int64_t>(f->day) + 1);
}

// Order of precedence: the override, then TZ, then the link at the zone file, then ICU's host
// detection.
std::string currentTimeZoneId() {
  {
    std::lock_guard lock(gOverrideMutex);
    if (!gOverride.empty()) return gOverride;
  }
  // Asking the system is slow; ask again only when TZ or the zone file changes.
  std::string file;
  {
    std::lock_guard lock(gOverrideMutex);
    file = gZoneFile;
  }
  const char* tz = std::getenv("TZ");
  // The "=" prefix keeps a TZ key apart from a stamp, because a stamp starts with a digit or '-';
  // with TZ set, the zone file is neither read nor stamped.
  std::string key = tz ? std::string("=") + tz : zoneFileStamp(file);
  // The starting key differs from any key built above, so the first call on each thread always
  // runs detection; the cache is per thread, so each thread pays for detection once.
  thread_local std::string lastKey = "\x01";
  thread_local std::string lastId;
  if (key != lastKey) {
    std::optional<std::string> fromLink;
    if (!tz) fromLink = zoneOfLink(file);
    lastId = fromLink ? *fromLink : detectHostZone();
    lastKey = key;
  }
  return lastId;
}

void setZoneFileForTesting(std::string path) {
  std::lock_guard lock(gOverrideMutex);
  gZoneFile = path.empty() ? "/etc/localtime" : std::move(path);
}

void setTimeZoneOverride(std::string_view zoneId) {
  std::lock_guard lock(gOverrideMutex);
  gOverride = std::string(zoneId);
}

Calendar& Calendar::current() {
  thread_local std::unique_ptr<Calendar> cal;
  std::string id = currentTimeZoneId();
  // The id is compared as a string, so a calendar built from an unknown id is still reused rather
  // than rebuilt on every call.
  if (!cal || cal->zoneId() != id) {
    if (cal)
      *cal = Calendar(id);
    else
      cal = std::make_unique<Calendar>(id);
  }
  return *cal;
}

}  // namespace platform
