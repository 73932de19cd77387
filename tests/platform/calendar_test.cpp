#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/foundation/calendar.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {
// 2018-11-04 in Sao Paulo: clocks went from 00:00 (-03) straight to 01:00 (-02).
constexpr double kSP_2018_11_03_2000 = 1541286000000.0;  // 2018-11-03T23:00Z
constexpr double kSP_2018_11_04_0100 = 1541300400000.0;  // 2018-11-04T03:00Z, the first instant of the day
constexpr double kSP_2018_11_04_1200 = 1541340000000.0;  // 2018-11-04T14:00Z
constexpr double kSP_2018_11_05_0000 = 1541383200000.0;  // 2018-11-05T02:00Z
constexpr double kHora = 3600000.0;
}  // namespace

TEST(Calendar, MidnightThatDidNotExistResolvesToTheNextValidTime) {
  Calendar sp("America/Sao_Paulo");
  EXPECT_EQ(sp.date(2018, 11, 4), kSP_2018_11_04_0100);
  EXPECT_EQ(sp.date(2018, 11, 4, 0, 30), kSP_2018_11_04_0100);  // skipped: the first valid time after it
  EXPECT_EQ(sp.startOfDay(kSP_2018_11_04_1200), kSP_2018_11_04_0100);
  // The evening before: the next day starts four hours later, not 24.
  EXPECT_EQ(sp.startOfNextDay(kSP_2018_11_03_2000), kSP_2018_11_04_0100);
  // From inside the short day, the next day starts at its own midnight, not at 01:00.
  EXPECT_EQ(sp.startOfNextDay(kSP_2018_11_04_1200), kSP_2018_11_05_0000);
  auto f = sp.fields(kSP_2018_11_04_0100);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->year, 2018);
  EXPECT_EQ(f->month, 11);
  EXPECT_EQ(f->day, 4);
  EXPECT_EQ(f->hour, 1);
  EXPECT_EQ(f->weekday, 1);  // a Sunday
}

TEST(Calendar, RepeatedTimeResolvesToTheFirst) {
  // 2019-02-17 00:00 (-02) went back to 2019-02-16 23:00 (-03): 23:30 happened twice.
  Calendar sp("America/Sao_Paulo");
  EXPECT_EQ(sp.date(2019, 2, 16, 23, 30), 1550367000000.0);  // 2019-02-17T01:30Z, not 02:30Z
}

TEST(Calendar, FieldsRollOverAndBoundsHold) {
  Calendar utc("UTC");
  EXPECT_EQ(utc.date(2023, 13, 1), utc.date(2024, 1, 1));
  EXPECT_EQ(utc.date(2024, 3, 0), utc.date(2024, 2, 29));
  EXPECT_EQ(utc.date(1970, 1, 1, 25), 25 * kHora);
  EXPECT_EQ(utc.date(1, 1, 1), -62135596800000.0);  // proleptic Gregorian
  EXPECT_FALSE(utc.fields(NAN));
  EXPECT_FALSE(utc.fields(INFINITY));
  EXPECT_FALSE(utc.fields(1e300));
  EXPECT_FALSE(utc.startOfNextDay(-1e17));
  EXPECT_FALSE(utc.date(INT64_MAX, 1, 1));
  EXPECT_FALSE(utc.date(2024, INT64_MIN, 1));
  EXPECT_FALSE(utc.date(2024, 1, 1, 0, 0, 4'000'000'000));
  EXPECT_FALSE(utc.date(280000, 1, 1));  // beyond the range of instants
  EXPECT_TRUE(utc.date(2024, 1, 100'000'000 / 366));
  // An unknown zone behaves as GMT.
  auto f = Calendar("Nowhere/City").fields(0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->hour, 0);
  EXPECT_EQ(f->weekday, 5);  // a Thursday
}

TEST(Calendar, OverrideSetsTheCurrentZoneForEveryThread) {
  {
    ScopedTimeZone tz("Asia/Tokyo");
    EXPECT_EQ(currentTimeZoneId(), "Asia/Tokyo");
    EXPECT_EQ(Calendar::current().fields(0)->hour, 9);
    int horaNoutraThread = -1;
    std::thread([&] { horaNoutraThread = Calendar::current().fields(0)->hour; }).join();
    EXPECT_EQ(horaNoutraThread, 9);
    ScopedTimeZone outra("America/Sao_Paulo");
    EXPECT_EQ(Calendar::current().fields(0)->hour, 21);
  }
  EXPECT_NE(currentTimeZoneId(), "America/Sao_Paulo");
  EXPECT_EQ(Calendar::current().zoneId(), currentTimeZoneId());
}

TEST(Calendar, AChangeOfTheSystemZoneIsSeenWhileRunning) {
  testing_support::TempDir dir;
  fs::path link = dir.path() / "localtime";
  fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", link);
  std::optional<std::string> tz;
  if (const char* t = std::getenv("TZ")) tz = t;
  ::unsetenv("TZ");
  setZoneFileForTesting(link.string());
  EXPECT_EQ(currentTimeZoneId(), "Asia/Tokyo");
  EXPECT_EQ(Calendar::current().fields(0)->hour, 9);
  // Replaced the way a zone change replaces it: a new link put in place.
  fs::create_symlink("/usr/share/zoneinfo/America/Sao_Paulo", dir.path() / "next");
  fs::rename(dir.path() / "next", link);
  EXPECT_EQ(currentTimeZoneId(), "America/Sao_Paulo");
  EXPECT_EQ(Calendar::current().fields(0)->hour, 21);
  setZoneFileForTesting({});
  if (tz) ::setenv("TZ", tz->c_str(), 1);
}
