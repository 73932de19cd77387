#pragma once
// Stand-in for the system logger: a logger per subsystem and category, levels, messages whose arguments
// the caller has already put in (they are public). Lines go to standard error; tests capture them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Debug, Info, Default, Error, Fault };

struct LogLine {
  std::string subsystem;
  std::string category;
  LogLevel level;
  std::string message;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category);
  void log(LogLevel level, std::string_view message) const;
  void operator()(std::string_view message) const { log(LogLevel::Default, message); }
  void info(std::string_view m) const { log(LogLevel::Info, m); }
  void debug(std::string_view m) const { log(LogLevel::Debug, m); }
  void error(std::string_view m) const { log(LogLevel::Error, m); }
  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

// The plain process log ("[Prefix] message" lines, no subsystem).
void logPlain(std::string_view message);

// While alive, every line of every logger is also kept here (all threads).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;
  bool contains(std::string_view message) const;
  std::size_t count(std::string_view message) const;
  void clear();
};

// Lines also go to standard error unless silenced (tests keep their output quiet).
void setLogToStandardError(bool on);

}  // namespace platform
