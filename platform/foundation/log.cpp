/*
 * Sends every log line through one function that, under a single mutex, prints it to standard
 * error when allowed and keeps a copy while any LogCapture lives; captures are counted, so
 * overlapping captures share one list.
 */
#include "platform/foundation/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex gMutex;
int gCaptures = 0;
std::vector<LogLine> gCaptured;
// Set once at static initialization: only a value whose first character is '1' silences standard
// error; setLogToStandardError can change it later.
bool gToStderr = [] {
  const char* quiet = std::getenv("TALLYHOP_LOG_QUIET");
  return !(quiet && *quiet == '1');
}();

const char* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Default: return "default";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
  }
  return "default";
}

void emit(LogLine line) {
  std::lock_guard lock(gMutex);
  if (gToStderr) {
    // Lines from logPlain carry no subsystem and are printed as the bare message.
    if (line.subsystem.empty())
      std::fprintf(stderr, "%s\n", line.message.c_str());
    else
      std::fprintf(stderr, "%s[%s] %s: %s\n", line.subsystem.c_str(), line.category.c_str(), levelName(line.level),
                   line.message.c_str());
    std::fflush(stderr);
  }
  // The line is moved only after printing, since the print reads its strings.
  if (gCaptures > 0) gCaptured.push_back(std::move(line));
}
}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const {
  emit(LogLine{subsystem_, category_, level, std::string(message)});
}

void logPlain(std::string_view message) { emit(LogLine{{}, {}, LogLevel::Default, std::string(message)}); }

void setLogToStandardError(bool on) {
  std::lock_guard lock(gMutex);
  gToStderr = on;
}

LogCapture::LogCapture() {
  std::lock_guard lock(gMutex);
  // Only the first live capture clears older lines; later ones share the list, and the last one to
  // end empties it.
  if (gCaptures++ == 0) gCaptured.clear();
}
LogCapture::~LogCapture() {
  std::lock_guard lock(gMutex);
  if (--gCaptures == 0) gCaptured.clear();
}
std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(gMutex);
  return gCaptured;
}
std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(gMutex);
  std::vector<std::string> out;
  for (const auto& l : gCaptured) out.push_back(l.message);
  return out;
}
bool LogCapture::contains(std::string_view message) const { return count(message) > 0; }
// Counts exact whole-message matches only, so a substring does not count.
std::size_t LogCapture::count(std::string_view message) const {
  std::lock_guard lock(gMutex);
  std::size_t n = 0;
  for (const auto& l : gCaptured)
    if (l.message == message) ++n;
  return n;
}
void LogCapture::clear() {
  std::lock_guard lock(gMutex);
  gCaptured.clear();
}

}  // namespace platform
