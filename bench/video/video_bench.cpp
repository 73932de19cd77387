// The running helper, over real pipes: a PedidoAbrir until its JanelaPronta line is read back, and one
// room-state line until the page (on TALLYHOP_PAGE_SOCKET) has its push.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The process environment, which the helper's environment is built from.
extern char** environ;

namespace {

// Splits what arrives on fd into lines; buffer keeps any bytes after the last newline for the next
// call.
struct Leitor {
  int fd = -1;
  std::string buffer;
  // Returns the first full line without its newline. It gives an empty string after 5 s with
  // nothing to read, on end of file or on a read error, so callers cannot tell these apart from an
  // empty line.
  std::string linha() {
    for (;;) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return {};
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return {};
      buffer.append(buf, static_cast<std::size_t>(n));
    }
  }
};

// One spawned helper: entrada is its stdin, saida reads its stdout, pagina reads the connection it
// opens to the page socket, and pasta is the temporary folder holding that socket and the home.
struct Auxiliar {
  pid_t pid = -1;
  int entrada = -1;
  Leitor saida, pagina;
  std::string pasta;

  Auxiliar() {
    char modelo[] = "/tmp/video-bench-XXXXXX";
    pasta = ::mkdtemp(modelo);
    std::string sock = pasta + "/pagina.sock";
    int escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // a{} zeroed sun_path, so the copied path stays zero-terminated only while it is shorter than
    // sun_path.
    std::memcpy(a.sun_path, sock.data(), sock.size());
    ::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(escuta, 1);
    std::vector<std::string> env{"TALLYHOP_PAGE_SOCKET=" + sock, "TALLYHOP_HOME=" + pasta + "/home",
                                 std::string("TH_VIDEO_RAIZ=") + TALLYHOP_FIXTURES + "/video"};
    // Inherited variables with either 9-character prefix are dropped, so only the three values set
    // above reach the helper.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TALLYHOP_", 9) != 0 && std::strncmp(*e, "TH_VIDEO_", 9) != 0) env.push_back(*e);
    std::vector<char*> envp;
    // envp points into the strings of env, so env must outlive the spawn.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    // All four ends are close-on-exec; the dup2 actions give the child plain copies on 0 and 1
    // only.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
    posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
    std::string programa = TALLYHOP_VIDEO_HELPER;
    char* argv[] = {programa.data(), nullptr};
    if (::posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&acoes);
    ::close(in[0]);
    ::close(out[1]);
    entrada = in[1];
    saida.fd = out[0];
    pollfd p{escuta, POLLIN, 0};
    // The helper has 10 s to connect to the page socket, or the program aborts.
    if (::poll(&p, 1, 10000) <= 0) std::abort();
    pagina.fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(escuta);
    // The first open request and its reply are used up here, so each timed loop starts with the
    // helper connected and its output drained.
    enviar(R"({"codigo":"bench","token":"t"})");
    saida.linha();
  }
  // SIGKILL, then waitpid to reap the child before its pipes and socket are closed.
  ~Auxiliar() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(entrada);
    ::close(saida.fd);
    ::close(pagina.fd);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code erro;
    std::filesystem::remove_all(pasta, erro);
  }
  void enviar(const std::string& linha) {
    std::string l = linha + "\n";
    if (::write(entrada, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::abort();
  }
};

// Started on first use and shared by both benchmarks for the rest of the run.
Auxiliar& auxiliar() {
  static Auxiliar a;  // ended (and its folder removed) when the program exits
  return a;
}

void PedidoAbrirAteJanelaPronta(benchmark::State& state) {
  auto& a = auxiliar();
  for (auto _ : state) {
    a.enviar(R"({"codigo":"bench","token":"t","quadro":[10,10,800,600]})");
    // Only this exact line counts. A timeout reads as the empty string and marks the benchmark as
    // errored.
    if (a.saida.linha() != R"({"janela":"pronta"})") state.SkipWithError("no JanelaPronta");
  }
}
// Real time, because the measured work happens in the helper process and not on this thread.
BENCHMARK(PedidoAbrirAteJanelaPronta)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void EstadoSalaAtePagina(benchmark::State& state) {
  auto& a = auxiliar();
  for (auto _ : state) {
    a.enviar(R"({"sala":{"membros":["a","b","c"],"fase":"foco"},"tick":1234})");
    std::string l;
    // Page lines without the marker are skipped. The loop stops at a match, or at an empty result
    // after a timeout or end of file.
    do l = a.pagina.linha();
    while (!l.empty() && l.find("__thSalaEstado") == std::string::npos);
    if (l.empty()) state.SkipWithError("no push");
  }
}
BENCHMARK(EstadoSalaAtePagina)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
