#pragma once
// Child processes and the pipes to them, as a program that starts a helper needs them: a file handle that
// owns one descriptor, a pipe of two handles (both close-on-exec), and a task started with posix_spawn and
// no shell. Every child is reaped as soon as it ends, whoever still holds its task; the task's
// termination handler then runs on the main run loop. A handle's readability handler runs there too.
// At a program's end every child still running is continued (Task::continueAllRunning), so that a stopped
// one notices the end of its input and ends its own way; none is ended or waited for.
#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/clock.hpp"

namespace platform {

class FileHandle : public std::enable_shared_from_this<FileHandle> {
 public:
  // Takes ownership of `fd`.
  static std::shared_ptr<FileHandle> adopt(int fd);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // -1 once closed.
  int fileDescriptor() const { return fd_; }
  // Stops watching and closes the descriptor (again: nothing).
  void close();

  // Lines to the process at the other end go through a LineWriter on fileDescriptor() (line_writer.hpp).

  // What can be read now without waiting: bytes, the empty text at the end of the stream, none when
  // nothing is waiting yet.
  std::optional<std::string> readAvailable();

  // Calls `handler` on the main run loop with each chunk that arrives; the empty chunk is the end of the
  // stream, after which the handle stops watching. None stops watching. The handler may replace or clear
  // itself while it runs.
  using ReadabilityHandler = std::function<void(FileHandle&, std::string_view chunk)>;
  void setReadabilityHandler(ReadabilityHandler handler);
  bool isWatched() const { return sourceId_ != 0; }

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_;
  int sourceId_ = 0;
  std::shared_ptr<ReadabilityHandler> handler_;
};

struct Pipe {
  std::shared_ptr<FileHandle> reading;
  std::shared_ptr<FileHandle> writing;
  // Both ends close-on-exec; none when the system has no descriptors left.
  static std::optional<Pipe> make(std::string* error = nullptr);
};

class Task : public std::enable_shared_from_this<Task> {
 public:
  static std::shared_ptr<Task> make();

  std::string executablePath;
  std::vector<std::string> arguments;
  // "NAME=value" entries; none: the parent's environment.
  std::optional<std::vector<std::string>> environment;
  // The child's standard input reads from this pipe, its standard output writes to that one; none:
  // inherited. After the launch the parent keeps only its own ends.
  std::optional<Pipe> standardInput;
  std::optional<Pipe> standardOutput;
  // Runs on the main run loop once the child has ended and been reaped; the task is kept alive until then.
  std::function<void(Task&)> terminationHandler;

  // Starts the child (no shell, the path is used as it is). False with the system's text in `error`.
  bool launch(std::string* error = nullptr);
  bool isRunning() const { return running_.load(); }
  // Sends `signal` to the child while it has not been reaped, so never to a process that took its number
  // later. False once it has ended.
  bool sendSignal(int signal);
  pid_t processIdentifier() const { return pid_; }
  // The raw wait status once ended, -1 before.
  int terminationStatus() const { return status_.load(); }

  // A program's end: every child still running gets SIGCONT, so that a stopped one runs and sees its input
  // end with this program. None is ended (a helper leaves in its own way) and none is waited for.
  static void continueAllRunning();

 private:
  Task() = default;
  pid_t pid_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<int> status_{-1};
  std::mutex reaping_;
};

// Attributes for starting another program: it gets the default handling of every signal and nothing
// blocked, whatever this process does (the programs ignore SIGPIPE). Destroy them after the spawn.
void defaultSignalsForChild(posix_spawnattr_t* attributes);

// The process's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

}  // namespace platform
