/*
 * Describes the running device and machine on Linux. currentDevice builds a Device once, starting
 * from uname's system name and release and replacing them with os-release's NAME and VERSION_ID
 * when those are present and non-empty. machine, bootTime and bootClockNanoseconds each read
 * uname, the btime line of /proc/stat or CLOCK_BOOTTIME on every call and share no state; the
 * cached device is the only thing kept.
 */
#include "platform/ui/device.hpp"

#include <sys/utsname.h>
#include <time.h>

#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/foundation/files.hpp"

namespace platform::ui {

namespace {

// A value of os-release: KEY=value, KEY="value" or KEY='value'.
std::optional<std::string> osReleaseValue(const std::string& text, std::string_view key) {
  // Lines are scanned in order and the first one that matches the key with a non-empty value wins,
  // so an empty KEY= line lets a later line with the same key still count.
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The size check keeps line[key.size()] in range, and requiring '=' there keeps VERSION from
    // matching VERSION_ID=... or VERSION_CODENAME=....
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    std::string v = line.substr(key.size() + 1);
    // Quotes are stripped only when both ends carry the same quote character: "a b" gives a b,
    // while 'x" and a lone " are kept as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

Device readDevice() {
  Device d;
  // The model is fixed; only the system's name and version come from the machine.
  d.model = "Computer";
  utsname u{};
  if (::uname(&u) == 0) {
    d.systemName = u.sysname;
    d.systemVersion = u.release;
  }
  // /etc/os-release is tried first and /usr/lib/os-release only when that cannot be read; each
  // read is capped at 64 KiB.
  auto text = readFile("/etc/os-release", 64 * 1024);
  if (!text) text = readFile("/usr/lib/os-release", 64 * 1024);
  if (text) {
    if (auto name = osReleaseValue(*text, "NAME")) d.systemName = *name;
    if (auto version = osReleaseValue(*text, "VERSION_ID")) d.systemVersion = *version;
  }
  return d;
}

}  // namespace

const Device& currentDevice() {
  // Allocated once and never freed, so the reference stays valid even during static destruction;
  // the static initialisation runs readDevice only once per process.
  static const Device* d = new Device(readDevice());
  return *d;
}

}  // namespace platform::ui

namespace platform::sys {

std::string machine() {
  utsname u;
  std::memset(&u, 0, sizeof u);
  if (::uname(&u) != 0) return {};
  // strnlen bounds the copy by the field's size in case the field fills it without a terminating
  // null.
  return std::string(u.machine, strnlen(u.machine, sizeof u.machine));
}

std::optional<BootTime> bootTime() {
  // The kernel gives the boot time in whole seconds ("btime" of /proc/stat).
  auto text = readFile("/proc/stat", 1 << 20);
  if (!text) return std::nullopt;
  // The search includes the leading newline, so btime only matches at the start of a line (it
  // cannot be the file's first line); 7 is the length of "\nbtime ".
  std::size_t at = text->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  const char* p = text->data() + at + 7;
  const char* end = text->data() + text->size();
  std::int64_t seconds = 0;
  auto [stop, error] = std::from_chars(p, end, seconds);
  // No digits, a value too large for int64 and a zero or negative count all give none.
  if (error != std::errc() || stop == p || seconds <= 0) return std::nullopt;
  return BootTime{seconds, 0};
}

std::uint64_t bootClockNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  // Seconds are scaled to nanoseconds and added: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace platform::sys
