#pragma once
// What every test program shares: a private TALLYHOP_HOME per test, the manual clock, log capture.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/log.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Points TALLYHOP_HOME at a fresh folder for the test's life.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A test with its own home and the manual clock in place.
class HomeAndClockTest : public ::testing::Test {
 protected:
  void TearDown() override;
  ScopedHome home;
  platform::ManualClock clock{1'700'000'000'000.0};
  platform::ScopedClock useClock{clock};
  platform::LogCapture logs;
};

// How long a program may take to end promptly: a second, plus the leak checker's scan at exit that the
// sanitizer build adds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kPromptEnd = 5;
#else
inline constexpr double kPromptEnd = 1;
#endif

// An I/O failure injected on one path for the object's life.
class ScopedFileFault {
 public:
  ScopedFileFault(fs::path path, platform::FileFault fault) : path_(std::move(path)) {
    platform::setFileFaultForTesting(path_, fault);
  }
  ~ScopedFileFault() { platform::setFileFaultForTesting(path_, platform::FileFault::None); }
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

 private:
  fs::path path_;
};

std::string readText(const fs::path& p);
void writeText(const fs::path& p, const std::string& s);

}  // namespace testing_support
