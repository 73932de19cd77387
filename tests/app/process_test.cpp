// Starts the built program as a real process with a private home, reads its launch lines from standard
// error, then ends it with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

extern char** environ;

namespace {

struct Programa {
  pid_t pid = -1;
  int err = -1;
  std::string saida;

  ~Programa() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (err >= 0) ::close(err);
  }

  bool iniciar(const std::string& caminho, const std::vector<std::string>& ambiente) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, fds[1], 2);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> env = ambiente;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("TALLYHOP_", 0) != 0) env.push_back(s);
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = caminho;
    char* argv[] = {arg0.data(), nullptr};
    int r = ::posix_spawn(&pid, caminho.c_str(), &acoes, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    ::close(fds[1]);
    err = fds[0];
    if (r != 0) pid = -1;
    return r == 0;
  }

  // Reads standard error until `linha` has appeared (real time, at most `segundos`).
  bool esperarLinha(const std::string& linha, int segundos) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (saida.find(linha + "\n") == std::string::npos) {
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
      if (resta.count() <= 0) return false;
      pollfd p{err, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(err, buf, sizeof buf);
      if (n <= 0) return false;
      saida.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends SIGTERM and waits for the exit (at most `segundos`); the exit status, or -1.
  int terminar(int segundos) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < segundos * 100; ++i) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pollfd p{err, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = ::read(err, buf, sizeof buf);
        if (n > 0)
          saida.append(buf, static_cast<std::size_t>(n));
        else
          ::usleep(10000);  // standard error already closed: wait for the exit itself
      }
    }
    return -1;
  }
};

TEST(TallyhopProcess, LogsItsLaunchAndEndsCleanlyOnSigterm) {
  testing_support::TempDir home;
  Programa p;
  std::string caminho = std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop";
  ASSERT_TRUE(p.iniciar(caminho, {"TALLYHOP_HOME=" + home.path().string()}));
  ASSERT_TRUE(p.esperarLinha("com.tallyhop.app[nativo] default: terminação automática desligada: true", 30)) << p.saida;
  const std::string esperado =
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneView\n"
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneContainerView\n"
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneHostingView\n"
      "com.tallyhop.app[nativo] default: terminação automática desligada: true\n";
  EXPECT_NE(p.saida.find(esperado), std::string::npos) << p.saida;
  EXPECT_EQ(p.terminar(20), 0) << p.saida;
  // The launch kept its state in the private home: the widget version of this build.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "defaults" / "com.tallyhop.app" / "tallyVersaoDosWidgets.json"));
}

}  // namespace
