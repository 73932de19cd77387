// The built helper as a child process over real pipes, with and without a page attached through
// TALLYHOP_PAGE_SOCKET. Waits are on the pipes and the socket (real time, bounded), never sleeps.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "tests/support/test_support.hpp"

// Declared here so the child can be given a copy of the test's own environment.
extern char** environ;

namespace {

using platform::Json;
using Relogio = std::chrono::steady_clock;

// Reads lines from a descriptor, waiting at most until a deadline.
struct Linhas {
  // It stays -1 until iniciar sets it; buffer holds bytes that were read past the last line
  // returned.
  int fd = -1;
  std::string buffer;
  // It returns buffered lines first, without their newline; only then does it poll and read up to
  // 64 KiB at a time. A timeout, end of file or read error gives nullopt, so a final partial line
  // with no newline is never returned.
  std::optional<std::string> proxima(int segundos = 10) {
    auto fim = Relogio::now() + std::chrono::seconds(segundos);
    for (;;) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string linha = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return linha;
      }
      // The wait is the time left to the deadline: with a 10 s limit and 9.2 s gone, poll waits at
      // most 800 ms.
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
      if (resta <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      // A poll timeout or interruption goes back round the loop, where the time left is worked out
      // again.
      if (::poll(&p, 1, static_cast<int>(resta)) <= 0) continue;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer.append(buf, static_cast<std::size_t>(n));
    }
  }
  // The next line that parses as an object with `chave`, skipping the others.
  std::optional<Json> procurar(const std::string& chave, int segundos = 10) {
    // Lines that are not JSON objects with the key are thrown away, so a later search can no
    // longer see them.
    auto fim = Relogio::now() + std::chrono::seconds(segundos);
    while (Relogio::now() < fim) {
      auto l = proxima(segundos);
      if (!l) return std::nullopt;
      auto j = platform::json::parse(*l);
      if (j && j->is_object() && j->contains(chave)) return j;
    }
    return std::nullopt;
  }
};

// It writes until the whole string has gone, resuming after partial writes; an error or a
// zero-byte write gives false.
bool escreverTudo(int fd, const std::string& s) {
  std::size_t feito = 0;
  while (feito < s.size()) {
    ssize_t n = ::write(fd, s.data() + feito, s.size() - feito);
    if (n <= 0) return false;
    feito += static_cast<std::size_t>(n);
  }
  return true;
}

// The built helper runs as a real child process. Pipes carry its standard input and output, and an
// optional Unix socket plays the page.
class AuxiliarTest : public ::testing::Test {
 protected:
  // pid is still positive only when fim did not reap the child, so only then is it killed and
  // waited for. Descriptors at -1 were already closed by the test.
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (int fd : {entrada, saida.fd, pagina.fd, escuta})
      if (fd >= 0) ::close(fd);
  }

  // Starts the helper; `comPagina` makes a socket the helper connects to.
  void iniciar(std::vector<std::string> ambiente, bool comPagina) {
    // The test listens and the helper connects, so the socket must be bound and listening before
    // the spawn.
    if (comPagina) {
      std::string caminho = (dir.path() / "pagina.sock").string();
      escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // sockaddr_un was zero-initialised, so copying without the NUL still leaves a terminated
      // path, as long as it fits in sun_path.
      std::memcpy(a.sun_path, caminho.data(), caminho.size());
      ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(::listen(escuta, 1), 0);
      ambiente.push_back("TALLYHOP_PAGE_SOCKET=" + caminho);
    }
    // Home and the video root are pinned, and the temporary bin folder goes first on PATH, so an
    // opener placed there shadows the system one.
    ambiente.push_back("TALLYHOP_HOME=" + (dir.path() / "home").string());
    ambiente.push_back(std::string("TH_VIDEO_RAIZ=") + TALLYHOP_FIXTURES + "/video");
    ambiente.push_back("PATH=" + (dir.path() / "bin").string() + ":/usr/bin:/bin");
    // The rest of the parent's environment is added after the test's own entries. Any TALLYHOP_,
    // TH_VIDEO_ or PATH= entry is skipped, so the parent cannot override them; rfind at position 0
    // is a prefix test.
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("TALLYHOP_", 0) != 0 && s.rfind("TH_VIDEO_", 0) != 0 && s.rfind("PATH=", 0) != 0) ambiente.push_back(s);
    }
    // O_CLOEXEC keeps the original pipe ends out of the child. The dup2 actions give it fresh
    // descriptors 0 and 1, which do not carry that flag.
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
    posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
    std::vector<char*> envp;
    for (auto& s : ambiente) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string programa = TALLYHOP_VIDEO_HELPER;
    char* argv[] = {programa.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes the child's ends first, so closing entrada gives the helper end of input,
    // and the helper's exit gives saida end of file.
    entrada = in[1];
    saida.fd = out[0];
    // The helper must connect within 10 s; the accepted descriptor then carries the page's
    // messages both ways.
    if (comPagina) {
      pollfd p{escuta, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 10000), 0) << "the helper never connected to its page";
      pagina.fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
      ASSERT_GE(pagina.fd, 0);
    }
  }

  // The helper reads newline-terminated lines, so one newline is added to each message.
  void enviar(const std::string& linha) { ASSERT_TRUE(escreverTudo(entrada, linha + "\n")); }
  void paraAPagina(const Json& j) { ASSERT_TRUE(escreverTudo(pagina.fd, j.dump() + "\n")); }

  // The exit status, or -1 when the helper did not end in time.
  int fim(int segundos = 10) {
    // waitpid with WNOHANG is tried at most every 50 ms until the deadline. Death by a signal is
    // mapped to 128 plus the signal number, and -1 means the helper had not ended in time.
    auto limite = Relogio::now() + std::chrono::seconds(segundos);
    while (Relogio::now() < limite) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // Wait for the output to close rather than spinning.
      pollfd p{saida.fd, POLLIN, 0};
      ::poll(&p, 1, 50);
      char buf[4096];
      // Draining the output keeps the helper from blocking on a full pipe while it shuts down. The
      // (void)! discards read's result without a warning.
      if (p.revents & POLLIN) (void)!::read(saida.fd, buf, sizeof buf);
    }
    return -1;
  }

  testing_support::TempDir dir;
  pid_t pid = -1;
  int entrada = -1;
  int escuta = -1;
  Linhas saida;
  Linhas pagina;
};

// The opening line that most tests send: a room code, a token, a theme and a language.
const std::string kAbrir = R"({"codigo":"sala-9","token":"tok","tema":"escuro","idioma":"pt-BR"})";

TEST_F(AuxiliarTest, SalaComPaginaComandosEstadoESaidaPeloThSair) {
  iniciar({}, true);
  enviar(kAbrir);
  // The first line on standard output is the ready answer, written once the window is shown.
  EXPECT_EQ(saida.proxima(), R"({"janela":"pronta"})");
  auto carga = pagina.procurar("load");
  ASSERT_TRUE(carga);
  // The page is told which URL loaded and the status that the file server gave it.
  EXPECT_EQ(*carga, Json::parse(R"({"load":"tallyhop-app://localhost/video.html","status":200})"));
  auto script = pagina.procurar("userScript");
  ASSERT_TRUE(script);
  // The start script carries the token from the opening line.
  EXPECT_NE((*script)["userScript"].get<std::string>().find("\"token\":\"tok\""), std::string::npos);

  // Room commands from the page come out on standard output.
  paraAPagina({{"message", "thVideo"}, {"body", {{"acao", "sala"}, {"cmd", "estudo-focar"}, {"sala", "r9"}}}});
  paraAPagina({{"message", "thVideo"}, {"body", {{"acao", "sala"}, {"cmd", "fechar"}, {"sala", "r9"}}}});
  paraAPagina({{"message", "thVideo"}, {"body", {{"acao", "sala"}, {"cmd", "pular"}}}});
  EXPECT_EQ(Json::parse(*saida.proxima()), Json::parse(R"({"sala":"estudo-focar","roomId":"r9"})"));
  EXPECT_EQ(Json::parse(*saida.proxima()), Json::parse(R"({"sala":"pular","roomId":""})"));

  // Room state passes into the page unchanged.
  enviar(R"({"sala":{"membros":["a","b"]},"tick":42})");
  std::optional<Json> estado;
  // The loop body is empty; the condition skips other evaluations until the state push appears, or
  // gives up when the search fails.
  while ((estado = pagina.procurar("eval")) && (*estado)["eval"] != "window.__thSalaEstado && window.__thSalaEstado(d)") {
  }
  ASSERT_TRUE(estado);
  EXPECT_EQ((*estado)["async"], true);
  // The state line reaches the page whole, as argument d of an async evaluation.
  EXPECT_EQ((*estado)["args"], Json::parse(R"({"d":{"sala":{"membros":["a","b"]},"tick":42}})"));

  // Leaving waits for the page's thSair, which the page answers.
  enviar(R"({"acao":"fechar"})");
  std::optional<Json> sair;
  while ((sair = pagina.procurar("eval")) && (*sair)["eval"] != "if (window.thSair) await window.thSair();") {
  }
  ASSERT_TRUE(sair);
  // The leave evaluation has an id, so the page can answer it, and that answer is what ends the
  // helper.
  ASSERT_TRUE(sair->contains("id"));
  auto antes = Relogio::now();
  paraAPagina({{"result", (*sair)["id"]}, {"value", nullptr}});
  EXPECT_EQ(fim(), 0);
  // Ending in under 1.5 s shows that the exit came from the page's answer, not from the 2 s
  // fallback.
  EXPECT_LT(Relogio::now() - antes, std::chrono::milliseconds(1500));  // not the 2 s limit
}

TEST_F(AuxiliarTest, FimDaEntradaTerminaComZero) {
  iniciar({}, false);
  enviar(kAbrir);
  EXPECT_EQ(saida.proxima(), R"({"janela":"pronta"})");
  ::close(entrada);
  entrada = -1;
  // End of input is a normal way out, so the exit status is 0.
  EXPECT_EQ(fim(), 0);
}

TEST_F(AuxiliarTest, EntradaHostilNaoDerrubaNemTrava) {
  iniciar({}, false);
  // A single 10 MiB line must be read and then dropped without stalling the lines that follow.
  std::string enorme = "{\"codigo\":\"" + std::string(10 * 1024 * 1024, 'a') + "\",\"token\":\"t\"}";
  enviar(enorme);
  enviar("{\"codigo\":\"\xc3\x28\",\"token\":\"t\"}");
  enviar("{\"codigo\":1,\"token\":true,\"quadro\":[1e400,\"x\",null,{}],\"telaCheia\":\"sim\"}");
  // 10000 levels of nesting test the parser's depth handling; the line after it is not even valid
  // JSON.
  enviar("{\"sala\":" + std::string(10000, '[') + std::string(10000, ']') + "}");
  enviar("]]]{{{\"");
  // Odd extras in a valid opening line (a huge frame, a non-string language, a non-boolean
  // "estudo") still let the room open.
  enviar(R"({"codigo":"sala-9","token":"tok","quadro":[0,0,1e308,1e308],"telaCheia":true,"idioma":7,"estudo":"sim"})");
  EXPECT_EQ(saida.proxima(), R"({"janela":"pronta"})");
  // Nobody reads the helper's output any more: its lines are dropped and it still ends normally.
  ::close(saida.fd);
  saida.fd = -1;
  // With no reader left, the helper's writes fail, but it must keep taking input and exit with 0.
  enviar(R"({"codigo":"sala-9","token":"tok"})");
  enviar(R"({"acao":"fechar"})");
  EXPECT_EQ(fim(), 0);
}

TEST_F(AuxiliarTest, EnderecosDeForaVaoAoAbridorDoSistema) {
  std::filesystem::create_directories(dir.path() / "bin");
  auto registro = dir.path() / "abertos.txt";
  // The fake opener appends its first argument to abertos.txt, and iniciar's PATH finds it before
  // any system copy.
  testing_support::writeText(dir.path() / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + registro.string() + "'\n");
  std::filesystem::permissions(dir.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  iniciar({}, true);
  enviar(kAbrir);
  ASSERT_TRUE(pagina.procurar("load"));
  // A file URL and a subframe navigation are refused and not opened. A window for mailto and a
  // main-frame https navigation go to the opener. The shell characters in the last URL must reach
  // the script as one literal argument.
  paraAPagina({{"navigate", "file:///etc/passwd"}});
  paraAPagina({{"navigate", "https://example.org/frame"}, {"frame", "sub"}});
  paraAPagina({{"window", "mailto:sala@example.org"}});
  paraAPagina({{"navigate", "https://example.org/ajuda?x=1&y=';rm -rf ~'"}});
  // The page stays where it was: the next room state is still pushed.
  enviar(R"({"tick":1})");
  // State is pushed only on the app origin, so this evaluation shows the page stayed where it was.
  ASSERT_TRUE(pagina.procurar("eval"));
  auto limite = Relogio::now() + std::chrono::seconds(10);
  std::string abertos;
  // The test waits for two recorded lines, or for 10 s; the poll on saida only paces the loop in
  // 50 ms steps.
  while (Relogio::now() < limite && std::count(abertos.begin(), abertos.end(), '\n') < 2) {
    pollfd p{saida.fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    if (std::filesystem::exists(registro)) abertos = testing_support::readText(registro);
  }
  // Two openers run side by side: their order in the record is theirs.
  std::vector<std::string> linhas;
  for (std::size_t i = 0, nl; (nl = abertos.find('\n', i)) != std::string::npos; i = nl + 1)
    linhas.push_back(abertos.substr(i, nl - i));
  // The lines are sorted before comparing, because both openers can append in either order.
  std::sort(linhas.begin(), linhas.end());
  EXPECT_EQ(linhas, (std::vector<std::string>{"https://example.org/ajuda?x=1&y=';rm -rf ~'", "mailto:sala@example.org"}));
  enviar(R"({"acao":"fechar"})");
  auto sair = pagina.procurar("id");
  ASSERT_TRUE(sair);
  // Even when thSair answers with an error, the helper still ends with 0.
  paraAPagina({{"result", (*sair)["id"]}, {"error", "thSair falhou"}});
  EXPECT_EQ(fim(), 0);
}

TEST_F(AuxiliarTest, ProvaComPaginaSegueAsRegrasDeNavegacao) {
  // TH_VIDEO_PROVA=0 turns on probe mode with no delay, with a page attached.
  iniciar({"TH_VIDEO_PROVA=0"}, true);
  enviar(kAbrir);
  // The self-check, answered by the page.
  std::optional<Json> autoteste;
  // The self-check is the first evaluation marked async. Its answer is written to standard output
  // as it came.
  while ((autoteste = pagina.procurar("eval")) && !autoteste->contains("async")) {
  }
  ASSERT_TRUE(autoteste);
  ASSERT_TRUE(autoteste->contains("id"));
  paraAPagina({{"result", (*autoteste)["id"]}, {"value", R"({"origem":"tallyhop-app://localhost/video.html"})"}});
  EXPECT_EQ(saida.proxima(), R"({"origem":"tallyhop-app://localhost/video.html"})");
  // The outside test: the page does what the script says.
  auto fora = pagina.procurar("eval");
  ASSERT_TRUE(fora);
  // The outside test sets location.href. The test then acts as the page and reports a main-frame
  // navigation and a window request.
  EXPECT_NE((*fora)["eval"].get<std::string>().find("location.href"), std::string::npos);
  paraAPagina({{"navigate", "https://example.com/fora"}});
  paraAPagina({{"window", "https://example.com/janela"}});
  auto outra = pagina.procurar("load", 10);
  ASSERT_TRUE(outra);
  // The helper then loads the outside origin's root, as its one-time pass.
  EXPECT_EQ((*outra)["load"], "https://example.com/");
  auto leitura = pagina.procurar("id", 10);
  ASSERT_TRUE(leitura);
  // The reading of the outside page is answered with a string, which comes back in the summary as
  // outraOrigem.
  paraAPagina({{"result", (*leitura)["id"]},
               {"value", R"({"origem":"https://example.com/","token":null,"TH_VIDEO":null})"}});
  auto linha = saida.proxima();
  ASSERT_TRUE(linha);
  // The summary shows the page staying on video.html and both outside requests being recorded in
  // order, not opened.
  EXPECT_EQ(Json::parse(*linha), Json::parse(R"({"ficouEm":"tallyhop-app://localhost/video.html",
      "abririaFora":["https://example.com/fora","https://example.com/janela"],
      "outraOrigem":"{\"origem\":\"https://example.com/\",\"token\":null,\"TH_VIDEO\":null}"})"));
  EXPECT_EQ(fim(), 0);
}

TEST_F(AuxiliarTest, ProvaSemPaginaDaAsFormasDeErro) {
  iniciar({"TH_VIDEO_PROVA=0"}, false);
  // In probe mode without a page, closing input does not end the run.
  enviar(kAbrir);
  ::close(entrada);  // the end of input does not end a probe run
  entrada = -1;
  // The self-check cannot run, so an error line comes first, and then a summary with no outside
  // requests and "?" for the reading.
  EXPECT_EQ(saida.proxima(), R"({"erro": "no page attached"})");
  EXPECT_EQ(saida.proxima(), R"({"abririaFora":[],"ficouEm":"tallyhop-app://localhost/video.html","outraOrigem":"?"})");
  EXPECT_EQ(fim(), 0);
}

}  // namespace
