#include "platform/foundation/time_format.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/calendar.hpp"

using namespace platform;

namespace {

// 2024-03-10 17:30:00 UTC: 14:30 in São Paulo, 02:30 the next day in Tokyo.
constexpr double kInstante = 1710091800000.0;

// Sets (or unsets) one variable for the scope, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(TimeFormat, ShortTimeOfDayInTheLocaleAndTheCurrentZone) {
  ScopedTimeZone zone("America/Sao_Paulo");
  EXPECT_EQ(shortTimeString(kInstante, "pt-BR"), "14:30");
  EXPECT_EQ(shortTimeString(kInstante, "es"), "14:30");
  EXPECT_EQ(shortTimeString(kInstante, "de-DE"), "14:30");
  EXPECT_EQ(shortTimeString(kInstante, ""), "14:30");  // root: 24-hour
  // The 12-hour clock, with whatever space the locale data puts before the period.
  std::string en = shortTimeString(kInstante, "en-US");
  EXPECT_EQ(en.rfind("2:30", 0), 0u) << en;
  EXPECT_NE(en.find("PM"), std::string::npos) << en;
  EXPECT_EQ(en.find("2024"), std::string::npos);  // no date

  ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(shortTimeString(kInstante, "pt-BR"), "02:30");
  // A tag that names no locale formats as the root locale does.
  EXPECT_EQ(shortTimeString(kInstante, "!!"), "02:30");
}

TEST(TimeFormat, InstantsOutsideTheCalendarGiveNothing) {
  for (double ms : {double(NAN), double(INFINITY), -double(INFINITY), 9e15, -9e15})
    EXPECT_EQ(shortTimeString(ms, "pt-BR"), "") << ms;
  EXPECT_FALSE(shortTimeString(8.64e15, "pt-BR").empty());
}

TEST(TimeFormat, TheFormattingLocaleComesFromTheEnvironmentOrTheOverride) {
  {
    ScopedEnv all("LC_ALL", nullptr), time("LC_TIME", "en_US.UTF-8"), lang("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(formattingLocale(), "en-US");
    ScopedEnv all2("LC_ALL", "es_AR.UTF-8");
    EXPECT_EQ(formattingLocale(), "es-AR");
  }
  {
    ScopedEnv all("LC_ALL", nullptr), time("LC_TIME", nullptr), lang("LANG", "C.UTF-8");
    EXPECT_EQ(formattingLocale(), "");
    std::string tag = "pt-BR";
    setFormattingLocaleOverride(&tag);
    EXPECT_EQ(formattingLocale(), "pt-BR");
    ScopedTimeZone zone("America/Sao_Paulo");
    EXPECT_EQ(shortTimeString(kInstante), "14:30");
    setFormattingLocaleOverride(nullptr);
    EXPECT_EQ(formattingLocale(), "");
  }
}
