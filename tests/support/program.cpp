/*
 * Starts a program with posix_spawn, with its standard input and output on pipes and its standard
 * error in a file in a temporary folder, and reads its output as JSON lines. read() is the only
 * place output is taken in. It splits the bytes into lines, keeps every line in seen_ and every
 * object in untaken_, and waitFor and its variants then remove the first line they accept. Each
 * wait is bounded by a steady-clock deadline. running() reaps the child and records its status, so
 * the destructor kills only a program that has not been seen to end.
 */
#include "tests/support/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/foundation/line_reader.hpp"

extern char** environ;

namespace testing_support {

using platform::Json;
using Steady = std::chrono::steady_clock;

namespace {
// A deadline `seconds` from now on the steady clock, which changes to the wall clock do not move.
Steady::time_point after(double seconds) {
  return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}
// Clamped to 0...1000 ms. A long wait therefore becomes several polls of at most a second each,
// and a deadline already past polls without waiting.
int millisecondsUntil(Steady::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Steady::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}
}  // namespace

Program::~Program() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, output_})
    if (fd >= 0) ::close(fd);
}

bool Program::start(const std::string& path, const Options& options) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // A standard descriptor listed in `closed` starts closed in the child; otherwise it is the
  // child's end of a pipe. Standard error always goes to stderr.txt, which is truncated at each
  // start.
  auto closed = [&](int fd) { return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end(); };
  std::string errors = (dir_.path() / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (closed(0))
    posix_spawn_file_actions_addclose(&actions, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (closed(1))
    posix_spawn_file_actions_addclose(&actions, 1);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> env = options.environment;
  // The environment goes in this order: the options' variables, TALLYHOP_HOME, LSAN_OPTIONS, then
  // the test's own environment. The test's own TALLYHOP_ and LSAN_OPTIONS entries are dropped, so
  // they are not passed beside these.
  if (!options.home.empty()) env.push_back("TALLYHOP_HOME=" + options.home);
  // fontconfig keeps its caches for the life of the process; under the leak checker they are not leaks.
  std::string suppressions = (dir_.path() / "lsan.supp").string();
  writeText(suppressions, "leak:libfontconfig.so\n");
  std::string lsan = "print_suppressions=0:suppressions=" + suppressions;
  // An LSAN_OPTIONS that is already set and not empty is kept in front, joined with a colon.
  if (const char* before = std::getenv("LSAN_OPTIONS"); before && *before) lsan = std::string(before) + ":" + lsan;
  env.push_back("LSAN_OPTIONS=" + lsan);
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("TALLYHOP_", 0) != 0 && s.rfind("LSAN_OPTIONS=", 0) != 0) env.push_back(std::move(s));
  }
  std::vector<char*> envp;
  // envp and argv point into env and args, which must stay alive until posix_spawn returns.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {path};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int r = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps the write end of the input pipe and the read end of the output pipe. The
  // child's ends are closed here, so the output reaches end of file when the child ends.
  input_ = in[1];
  output_ = out[0];
  // Non-blocking, so that a program that stops reading holds a send only as long as it allows.
  ::fcntl(input_, F_SETFL, O_NONBLOCK);
  // Even when the spawn fails, the descriptors are kept and the destructor closes them; pid_ of -1
  // makes pid-checked calls and the destructor treat the program as never started.
  if (r != 0) pid_ = -1;
  return r == 0;
}

void Program::send(const Json& line) {
  if (input_ < 0) return;
  platform::writeWhole(input_, line.dump() + "\n", 30, nullptr);
}

void Program::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool Program::read(int ms) {
  if (output_ < 0) return false;
  // After stopReading, bytes stay in the pipe; the call only sleeps for the wait and reports the
  // output as still open.
  if (!reading_) {
    ::poll(nullptr, 0, ms);
    return true;
  }
  // A slow reader takes its bytes, then pauses a tenth of a second whatever the wait.
  if (slowly_ > 0) ms = 100;
  pollfd p{output_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  // For example, readSlowly(10) takes at most 10 bytes per call, then sleeps 100 ms.
  ssize_t n = ::read(output_, buf, slowly_ > 0 ? std::min(slowly_, sizeof buf) : sizeof buf);
  if (slowly_ > 0) ::poll(nullptr, 0, ms);
  // A result of 0 is end of file, and a negative one is an error. Either way the output is closed,
  // and every later call reports false.
  if (n <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  buffer_.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value. It is kept
    // in seen_, but only objects go to untaken_.
    Json j = Json::parse(buffer_.substr(0, nl), nullptr, false);
    buffer_.erase(0, nl + 1);
    if (j.is_object()) untaken_.push_back(j);
    seen_.push_back(std::move(j));
  }
  return true;
}

std::optional<Json> Program::waitFor(const std::function<bool(const Json&)>& accepts, double seconds) {
  auto end = after(seconds);
  for (;;) {
    for (auto it = untaken_.begin(); it != untaken_.end(); ++it)
      if (accepts(*it)) {
        Json j = std::move(*it);
        untaken_.erase(it);
        return j;
      }
    // Lines already read are checked before each read, so a line that arrived earlier is found
    // without waiting. The wait ends at the deadline or at the end of the output.
    if (Steady::now() >= end || !read(millisecondsUntil(end))) return std::nullopt;
  }
}

std::optional<Json> Program::answer(const Json& id, double seconds) {
  // The "answer" key is only indexed after contains, so lines without it are skipped.
  return waitFor([&id](const Json& j) { return j.contains("answer") && j["answer"] == id; }, seconds);
}

std::optional<Json> Program::event(const std::string& name, double seconds) {
  return waitFor([&name](const Json& j) { return j.value("event", "") == name; }, seconds);
}

std::optional<Json> Program::lineWith(const std::string& key, double seconds) {
  return waitFor([&key](const Json& j) { return j.contains(key); }, seconds);
}

bool Program::waitUntil(const std::function<bool()>& done, double seconds) {
  auto end = after(seconds);
  while (!done()) {
    if (Steady::now() >= end) return false;
    // Each read waits at most 20 ms, so `done` is checked often. Once the output has ended, the
    // loop sleeps up to 10 ms instead of spinning.
    if (!read(std::min(millisecondsUntil(end), 20))) ::poll(nullptr, 0, std::min(millisecondsUntil(end), 10));
  }
  return true;
}

bool Program::running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ended_ = true;
  // A signal gives 128 plus its number; SIGKILL, for instance, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int Program::waitForExit(double seconds) {
  if (pid_ <= 0) return -1;
  if (!waitUntil([this] { return !running(); }, seconds)) return -1;
  // Back to full speed, so what is left of the output is drained without pauses.
  slowly_ = 0;
  // What it wrote before it ended.
  for (pollfd p{output_, POLLIN, 0}; reading_ && output_ >= 0 && ::poll(&p, 1, 0) > 0; p.fd = output_)
    if (!read(0)) break;
  return status_;
}

std::string Program::errorText() const { return readText(dir_.path() / "stderr.txt"); }

bool Program::waitForError(const std::string& text, double seconds) {
  return waitUntil([&] { return errorText().find(text) != std::string::npos; }, seconds);
}

}  // namespace testing_support
