/*
 * Runs the built application as a child process whose stdin and stdout are pipes, so a test can
 * act as its page by writing one JSON object per line and reading JSON lines back. iniciar must
 * succeed before the other calls are useful. escrever sends requests, fechar closes the child's
 * input, and resposta and esperar claim replies. Bytes read from the child build up in buffer_
 * until a newline completes them. Each parsed object waits in linhas_ until a predicate claims it,
 * so replies can be claimed in any order. esperarFim reaps the child, and the destructor kills one
 * still running.
 */
#include "tests/menubar/pagina.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// The parent's environment is copied into the child's, so it is read directly from the process.
extern char** environ;

namespace menubar_testing {

using platform::Json;

std::string programa() { return std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop"; }

// A child still running is killed and then reaped, so no zombie outlives the object; the pipes are
// closed after that.
Pagina::~Pagina() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  fechar();
  if (saida_ >= 0) ::close(saida_);
}

bool Pagina::iniciar(const std::string& home, const std::vector<std::string>& argumentos,
                     const std::vector<std::string>& ambiente) {
  int in[2], out[2];
  // Both pipes are close-on-exec so the child keeps none of the parent's ends; the dup2 copies
  // onto 0 and 1 lose that flag, so only those survive exec. Without it the child would hold the
  // write end of its own stdin and never see end of input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
  posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  // Final order: LSAN_OPTIONS first, then every entry of ambiente, then TALLYHOP_HOME, then the
  // parent's variables minus any starting with TALLYHOP_, which only the caller can supply.
  std::vector<std::string> env = {"TALLYHOP_HOME=" + home};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TALLYHOP_", 0) != 0) env.emplace_back(*e);
  env.insert(env.begin(), ambiente.begin(), ambiente.end());
  // fontconfig keeps its caches for the life of the process; under the leak checker they are not leaks.
  std::string supressoes = home + "/lsan.supp";
  if (FILE* f = std::fopen(supressoes.c_str(), "w")) {
    std::fputs("leak:libfontconfig.so\n", f);
    std::fclose(f);
  }
  std::string lsan = "print_suppressions=0:suppressions=" + supressoes;
  // An existing value is kept in front: "a=1" becomes
  // "a=1:print_suppressions=0:suppressions=<home>/lsan.supp".
  if (const char* antes = std::getenv("LSAN_OPTIONS"); antes && *antes) lsan = std::string(antes) + ":" + lsan;
  env.insert(env.begin(), "LSAN_OPTIONS=" + lsan);
  std::vector<char*> envp;
  // These pointers point into env's strings, which stay unchanged until posix_spawn has copied
  // them.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {programa(), "--page-stdio"};
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int r = ::posix_spawn(&pid_, args[0].c_str(), &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  ::close(in[0]);
  ::close(out[1]);
  entrada_ = in[1];
  saida_ = out[0];
  // On failure pid_ stays -1, so the destructor kills nothing.
  if (r != 0) pid_ = -1;
  return r == 0;
}

void Pagina::escrever(const Json& j) {
  std::string linha = j.dump() + "\n";
  // The line goes out in one write call; its result is deliberately discarded.
  if (entrada_ >= 0) (void)!::write(entrada_, linha.data(), linha.size());
}

void Pagina::fechar() {
  // Closing stdin tells the child input is over; setting -1 makes a second call or the destructor
  // a no-op.
  if (entrada_ >= 0) ::close(entrada_);
  entrada_ = -1;
}

std::optional<Json> Pagina::resposta(int id, int segundos) {
  return esperar([id](const Json& j) { return j.contains("answer") && j["answer"] == id; }, segundos);
}

// Each pass first turns every complete line into an object, then claims the first match, and only
// then blocks in poll for the time still left.
std::optional<Json> Pagina::esperar(const std::function<bool(const Json&)>& aceita, int segundos) {
  auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  for (;;) {
    std::size_t nl;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
      // Parsing without exceptions yields a discarded value for a bad line; that is not an object,
      // so the line is dropped.
      Json j = Json::parse(buffer_.substr(0, nl), nullptr, false);
      buffer_.erase(0, nl + 1);
      if (j.is_object()) linhas_.push_back(std::move(j));
    }
    // Objects that do not match stay in linhas_ for later calls.
    for (auto it = linhas_.begin(); it != linhas_.end(); ++it)
      if (aceita(*it)) {
        Json j = std::move(*it);
        linhas_.erase(it);
        return j;
      }
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
    if (resta.count() <= 0) return std::nullopt;
    pollfd p{saida_, POLLIN, 0};
    // A poll timeout or interruption loops back, and the deadline check above ends the wait.
    if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(saida_, buf, sizeof buf);
    // End of file or a read error means no more replies can come.
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

// Up to the deadline, checks without blocking whether the child has exited, polling stdout for up
// to 20 ms between checks. Output read meanwhile goes into buffer_, so the child never blocks on a
// full pipe. The result is the exit code or 128 plus the signal number, e.g. 137 after SIGKILL,
// and -1 on timeout.
int Pagina::esperarFim(int segundos) {
  auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  while (std::chrono::steady_clock::now() < fim) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pollfd p{saida_, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(saida_, buf, sizeof buf);
      if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  return -1;
}

}  // namespace menubar_testing
