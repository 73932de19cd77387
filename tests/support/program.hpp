#pragma once
// A whole program run from a test: its standard input and output are pipes the test speaks JSON lines
// over, its standard error goes to a file. Every wait is bounded in real time and reads the program's
// output meanwhile, so a program never blocks on a full pipe while the test waits for something else.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "tests/support/test_support.hpp"

namespace testing_support {

class Program {
 public:
  struct Options {
    std::vector<std::string> arguments = {};
    // "NAME=value", in front of the test's own environment, of which every TALLYHOP_ variable is left out.
    std::vector<std::string> environment = {};
    // TALLYHOP_HOME, when not empty.
    std::string home = {};
    // Standard descriptors (0, 1) the program starts without.
    std::vector<int> closed = {};
  };

  Program() = default;
  // A program still running is killed and reaped.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool start(const std::string& path, const Options& options);
  pid_t pid() const { return pid_; }
  int outputDescriptor() const { return output_; }

  // One line on standard input (the JSON text and byte 10).
  void send(const platform::Json& line);
  void closeInput();
  // From now on the test takes nothing more of the program's output, as a page that stops reading.
  void stopReading() { reading_ = false; }
  // From now on the test takes at most `bytes` of the program's output at a time and a tenth of a second
  // apart, as a page that reads slowly; 0 reads at full speed again.
  void readSlowly(std::size_t bytes) {
    reading_ = true;
    slowly_ = bytes;
  }

  // The first line read and not taken yet that `accepts` takes, reading for at most `seconds`; none at
  // the end of the output or of the time.
  std::optional<platform::Json> waitFor(const std::function<bool(const platform::Json&)>& accepts,
                                        double seconds = 30);
  // {"answer": id, ...}
  std::optional<platform::Json> answer(const platform::Json& id, double seconds = 30);
  // {"event": name, ...}
  std::optional<platform::Json> event(const std::string& name, double seconds = 30);
  // The first line with the key `key`.
  std::optional<platform::Json> lineWith(const std::string& key, double seconds = 30);

  // Reads output until `done` holds, at most `seconds`.
  bool waitUntil(const std::function<bool()>& done, double seconds);
  // The exit status once the program has ended (128 + the signal when a signal ended it), reading its
  // output meanwhile; -1 after `seconds`.
  int waitForExit(double seconds);
  bool running();

  // Standard error so far, and waiting for a text in it.
  std::string errorText() const;
  bool waitForError(const std::string& text, double seconds = 30);

  // Every line read so far, in order (a line that is not JSON is a discarded value).
  const std::vector<platform::Json>& seen() const { return seen_; }

 private:
  // Waits up to `ms` for output and reads it: false at its end.
  bool read(int ms);

  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  bool reading_ = true;
  std::size_t slowly_ = 0;
  std::string buffer_;
  std::vector<platform::Json> seen_;
  std::vector<platform::Json> untaken_;  // objects read and not taken yet
};

}  // namespace testing_support
