#pragma once
// The current device as the UI framework describes it, and what the C library and the kernel say about
// the machine: its hardware name, the time it booted and a clock that runs from the boot.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::ui {

struct Device {
  std::string model;          // the kind of device
  std::string systemName;     // the operating system's name
  std::string systemVersion;  // its version
};
// Read once per process: the system's name and version from os-release (else uname's system and release).
const Device& currentDevice();

}  // namespace platform::ui

namespace platform::sys {

// uname's machine field ("x86_64"); empty when it cannot be read.
std::string machine();

struct BootTime {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};
// When the machine booted, in wall time; none when the kernel does not say.
std::optional<BootTime> bootTime();

// Nanoseconds since the machine booted, time asleep included (the clock that keeps counting while the
// machine sleeps, so that it stays in step with the boot time above).
std::uint64_t bootClockNanoseconds();

}  // namespace platform::sys
