#pragma once
// The Gregorian calendar in a time zone (ICU behind it). Instants are milliseconds since 1970. Wall times
// that a zone skips resolve to the next valid time, repeated ones to the first.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct CalendarFields {
  int year = 0;   // astronomical year (0 is 1 BC); the common era for every date the programs meet
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 1 Sunday .. 7 Saturday
};

class Calendar {
 public:
  // The calendar of the current zone: the test override, else TZ, else the system's zone. One per thread,
  // made again when the zone changes; use it on the calling thread only.
  static Calendar& current();

  // A calendar of the zone with that IANA id; an unknown id behaves as GMT.
  explicit Calendar(std::string_view zoneId);
  ~Calendar();
  Calendar(Calendar&&) noexcept;
  Calendar& operator=(Calendar&&) noexcept;

  const std::string& zoneId() const { return zoneId_; }

  // None when the instant is not finite or lies outside +-8.64e15 ms.
  std::optional<CalendarFields> fields(double ms) const;
  // The instant of a wall time; fields out of their range roll over (month 13 is January of the next
  // year, day 0 the last day of the previous month). None when no instant results.
  std::optional<double> date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour = 0,
                             std::int64_t minute = 0, std::int64_t second = 0) const;
  // The first instant of the day holding `ms`.
  std::optional<double> startOfDay(double ms) const;
  // The first instant of the day after the one holding `ms` (its midnight, or the next valid time when
  // midnight does not exist there).
  std::optional<double> startOfNextDay(double ms) const;

 private:
  struct Impl;
  std::string zoneId_;
  std::unique_ptr<Impl> impl_;
};

// The zone id of the process's current zone (the override, else TZ, else the system's). A change of the
// system zone file is seen at the next call.
std::string currentTimeZoneId();
// Tests: the system zone file read in place of /etc/localtime (empty: back to it).
void setZoneFileForTesting(std::string path);

// Tests pin the current zone for the whole process without touching the environment; empty lifts it.
void setTimeZoneOverride(std::string_view zoneId);

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(std::string_view zoneId) { setTimeZoneOverride(zoneId); }
  ~ScopedTimeZone() { setTimeZoneOverride({}); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
};

}  // namespace platform
