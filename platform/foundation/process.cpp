/*
 * Wraps descriptors, pipes and child processes: FileHandle owns a descriptor and can watch it on
 * the main run loop, Pipe makes a pair of them, and Task spawns a program with a pipe end as its
 * standard input or output. After launch, a detached thread waits for the child, records its
 * status under the reaping lock and posts the termination handler to the main run loop. Every
 * launched task is also kept weakly in a process-wide list so that continueAllRunning can resume
 * them.
 */
#include "platform/foundation/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/dispatch/run_loop.hpp"

extern char** environ;

namespace platform {

// ---- FileHandle

std::shared_ptr<FileHandle> FileHandle::adopt(int fd) { return std::shared_ptr<FileHandle>(new FileHandle(fd)); }

FileHandle::~FileHandle() { close(); }

void FileHandle::close() {
  // Removes the run-loop source before closing, so the loop never polls a descriptor number that
  // could be reused.
  if (sourceId_) RunLoop::main().removeSource(sourceId_);
  sourceId_ = 0;
  handler_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::string> FileHandle::readAvailable() {
  // A closed handle reads as end of file (an empty string), not as "nothing yet".
  if (fd_ < 0) return std::string();
  pollfd p{fd_, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  if (r <= 0) return std::nullopt;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd_, buf, sizeof buf)) < 0 && errno == EINTR) {
  }
  // EAGAIN means there was no data after all; any other read error is reported as end of file.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? std::nullopt : std::optional<std::string>(std::string());
  return std::string(buf, static_cast<std::size_t>(n));
}

void FileHandle::setReadabilityHandler(ReadabilityHandler handler) {
  if (!handler) {
    if (sourceId_) RunLoop::main().removeSource(sourceId_);
    sourceId_ = 0;
    handler_.reset();
    return;
  }
  handler_ = std::make_shared<ReadabilityHandler>(std::move(handler));
  if (sourceId_ || fd_ < 0) return;
  std::weak_ptr<FileHandle> weak = weak_from_this();
  sourceId_ = RunLoop::main().addSource(fd_, POLLIN, [weak](short) {
    auto self = weak.lock();
    if (!self || !self->handler_) return;
    auto chunk = self->readAvailable();
    if (!chunk) return;
    // Held here: the handler may clear itself, and with it whatever owns this handle.
    auto handler = self->handler_;
    // An empty chunk is end of file: the watch is removed before the handler runs, so the handler
    // is not called again unless it is set anew.
    if (chunk->empty()) {
      if (self->sourceId_) RunLoop::main().removeSource(self->sourceId_);
      self->sourceId_ = 0;
      self->handler_.reset();
    }
    (*handler)(*self, *chunk);
  });
}

// ---- Pipe

std::optional<Pipe> Pipe::make(std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  // Both ends are close-on-exec, so a child gets only the ends that were dup2'd onto 0 or 1.
  return Pipe{FileHandle::adopt(fds[0]), FileHandle::adopt(fds[1])};
}

// ---- Task

namespace {
// Every task launched, for the program's end.
struct Launched {
  std::mutex m;
  std::vector<std::weak_ptr<Task>> tasks;
};
Launched& launched() {
  static auto* l = new Launched();  // lives for the process: used as it ends
  return *l;
}
}  // namespace

std::shared_ptr<Task> Task::make() { return std::shared_ptr<Task>(new Task()); }

void Task::continueAllRunning() {
  auto& l = launched();
  std::lock_guard lock(l.m);
  for (auto& weak : l.tasks)
    if (auto t = weak.lock()) t->sendSignal(SIGCONT);
}

void defaultSignalsForChild(posix_spawnattr_t* attr) {
  posix_spawnattr_init(attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child starts with no signals blocked and every signal at its default action, whatever this
  // process has blocked or ignored.
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &all);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool Task::sendSignal(int signal) {
  std::lock_guard lock(reaping_);
  // False once the child is reaped or if kill fails.
  return running_ && pid_ > 0 && ::kill(pid_, signal) == 0;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

bool Task::launch(std::string* error) {
  auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  // A task launches once: a second launch fails with EBUSY even after the child exits, since pid_
  // stays set.
  if (pid_ > 0) return fail(EBUSY);
  // An embedded NUL would cut the path passed as a C string, so it is rejected.
  if (executablePath.empty() || executablePath.find('\0') != std::string::npos) return fail(ENOENT);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (standardInput && standardInput->reading && standardInput->reading->fileDescriptor() >= 0)
    posix_spawn_file_actions_adddup2(&actions, standardInput->reading->fileDescriptor(), 0);
  if (standardOutput && standardOutput->writing && standardOutput->writing->fileDescriptor() >= 0)
    posix_spawn_file_actions_adddup2(&actions, standardOutput->writing->fileDescriptor(), 1);

  posix_spawnattr_t attr;
  defaultSignalsForChild(&attr);

  std::vector<std::string> args;
  args.push_back(executablePath);
  for (const auto& a : arguments) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Without an explicit environment, the child inherits a copy of the current one.
  std::vector<std::string> env = environment ? *environment : currentEnvironment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int r = ::posix_spawn(&pid, executablePath.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno, so that number goes straight to
  // fail.
  if (r != 0) return fail(r);

  pid_ = pid;
  running_ = true;
  {
    auto& l = launched();
    std::lock_guard lock(l.m);
    std::erase_if(l.tasks, [](const std::weak_ptr<Task>& t) { return t.expired(); });
    l.tasks.push_back(weak_from_this());
  }
  // The child's ends belong to the child now.
  if (standardInput && standardInput->reading) standardInput->reading->close();
  if (standardOutput && standardOutput->writing) standardOutput->writing->close();

  // Reaped at once by a thread of its own, so no child is ever left a zombie; the task lives until its
  // termination handler has run on the main run loop.
  std::thread([self = shared_from_this(), pid] {
    // Waited for first and reaped only under the lock, so that sendSignal never reaches a process that
    // took the number after this one was reaped.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
      std::lock_guard lock(self->reaping_);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      self->status_ = status;
      self->running_ = false;
    }
    // The handler is moved out, so once it has run the task no longer holds it or what it
    // captured.
    RunLoop::main().post([self] {
      if (auto h = std::move(self->terminationHandler)) h(*self);
    });
  }).detach();
  return true;
}

}  // namespace platform
