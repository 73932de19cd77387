// The built program with --page-stdio: the test is the page, over the program's standard input and
// output, with a private home.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/foundation/defaults.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/servidor.hpp"

extern char** environ;

namespace {

using platform::Json;

// The program as a page sees it: lines in, lines out.
class Pagina {
 public:
  ~Pagina() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fechar();
    if (saida_ >= 0) ::close(saida_);
  }

  // `fechados`: standard descriptors the program starts without (0 and 1 only).
  bool iniciar(const std::string& programa, const std::string& home, std::vector<int> fechados = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    auto fechado = [&](int fd) { return std::find(fechados.begin(), fechados.end(), fd) != fechados.end(); };
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    if (fechado(0))
      posix_spawn_file_actions_addclose(&acoes, 0);
    else
      posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
    if (fechado(1))
      posix_spawn_file_actions_addclose(&acoes, 1);
    else
      posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {"TALLYHOP_HOME=" + home};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("TALLYHOP_", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = programa, arg1 = "--page-stdio";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    int r = ::posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    ::close(in[0]);
    ::close(out[1]);
    entrada_ = in[1];
    saida_ = out[0];
    if (r != 0) pid_ = -1;
    return r == 0;
  }

  void escrever(const Json& j) {
    std::string linha = j.dump() + "\n";
    ASSERT_EQ(::write(entrada_, linha.data(), linha.size()), static_cast<ssize_t>(linha.size()));
  }
  void fechar() {
    if (entrada_ >= 0) ::close(entrada_);
    entrada_ = -1;
  }

  // The next output line that `aceita` takes, skipping others (kept in `vistas`); none after `segundos`.
  std::optional<Json> esperar(const std::function<bool(const Json&)>& aceita, int segundos = 20) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    for (;;) {
      std::size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        std::string linha = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        Json j = Json::parse(linha, nullptr, false);
        vistas.push_back(j);
        if (aceita(j)) return j;
      }
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
      if (resta.count() <= 0) return std::nullopt;
      pollfd p{saida_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(saida_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::optional<Json> resposta(int id) {
    return esperar([id](const Json& j) { return j.is_object() && j.contains("answer") && j["answer"] == id; });
  }
  std::optional<Json> evento(const std::string& nome) {
    return esperar([nome](const Json& j) { return j.is_object() && j.value("event", "") == nome; });
  }

  // The exit status once the program has ended (at most `segundos`), or -1.
  int esperarFim(int segundos) {
    for (int i = 0; i < segundos * 100; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

  // What the program's descriptor `fd` is, once it is /dev/null or after 10 s.
  std::string descritor(int fd) {
    std::string caminho = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd), alvo;
    for (int i = 0; i < 1000 && alvo != "/dev/null"; ++i) {
      char buf[256];
      ssize_t n = ::readlink(caminho.c_str(), buf, sizeof buf);
      alvo = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
      if (alvo != "/dev/null") ::usleep(10000);
    }
    return alvo;
  }

  std::vector<Json> vistas;

 private:
  pid_t pid_ = -1;
  int entrada_ = -1;
  int saida_ = -1;
  std::string buffer_;
};

std::string programa() { return std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop"; }

class PageStdioTest : public ::testing::Test {
 protected:
  testing_support::ScopedHome home;
  platform::SystemClock relogio;
  std::shared_ptr<platform::UserDefaults> suite() { return platform::UserDefaults::suite(tally::kGrupo); }
};

TEST_F(PageStdioTest, CallsEventsAndTheQueueOverStandardInputAndOutput) {
  double agora = relogio.nowMs();
  Json q1{{"id", "q1"}, {"em", agora - 1000}, {"acao", "pausar"}};
  Json q2{{"id", "q2"}, {"em", agora - 2000}, {"acao", "retomar"}};
  suite()->set(tally::kChaveFilaAcoes, Json::array({q1, q2, Json{{"id", "velha"}, {"em", agora - 600000}}}));

  Pagina pagina;
  ASSERT_TRUE(pagina.iniciar(programa(), platform::homeFolder().string()));

  // The first document ran the page globals; the built bundle carries the update plug-in.
  auto mac = pagina.esperar(
      [](const Json& j) { return j.is_object() && j.value("userScript", "").rfind("window.TH_MAC = true;", 0) == 0; });
  ASSERT_TRUE(mac);
  EXPECT_EQ((*mac)["userScript"],
            "window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = true; window.TH_MAC_NOTCH = 0.0; "
            "document.documentElement.classList.add('th-mac');");

  pagina.escrever(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  auto r1 = pagina.resposta(1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, (Json{{"answer", 1}, {"resolve", {{"apagada", false}}}}));

  // The queued actions waited for a listener; then a notification reaches it as well.
  pagina.escrever(Json{{"listen", "acao"}, {"plugin", "TallyNativo"}});
  auto e1 = pagina.evento("acao");
  auto e2 = pagina.evento("acao");
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(*e1, (Json{{"event", "acao"}, {"plugin", "TallyNativo"}, {"data", q1}}));
  EXPECT_EQ((*e2)["data"], q2);
  pagina.escrever(Json{{"notify", "TallyAcaoDaAtividade"}, {"object", "pular"}});
  auto e3 = pagina.evento("acao");
  ASSERT_TRUE(e3);
  EXPECT_EQ((*e3)["data"], (Json{{"acao", "pular"}}));

  pagina.escrever(
      Json{{"call", "feita"}, {"plugin", "TallyNativo"}, {"method", "acaoFeita"}, {"options", {{"id", "q1"}}}});
  auto r2 =
      pagina.esperar([](const Json& j) { return j.is_object() && j.contains("answer") && j["answer"] == "feita"; });
  ASSERT_TRUE(r2);
  EXPECT_EQ((*r2)["resolve"], Json());
  pagina.escrever(Json{{"call", 3}, {"plugin", "TallyNativo"}, {"method", "appleWeb"}});
  auto r3 = pagina.resposta(3);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, (Json{{"answer", 3}, {"reject", "url"}}));

  // A call answered from the main queue is still answered after the end of input, then the program ends.
  pagina.escrever(Json{{"call", 4}, {"plugin", "TallyNativo"}, {"method", "prints"}});
  pagina.fechar();
  auto r4 = pagina.resposta(4);
  ASSERT_TRUE(r4);
  EXPECT_EQ((*r4)["resolve"], (Json{{"pasta", ""}}));
  EXPECT_EQ(pagina.esperarFim(10), 0);

  EXPECT_EQ(suite()->object(tally::kChaveFilaAcoes), Json::array({q2}));
}

TEST_F(PageStdioTest, AHandOverLeavesTheRecordPicturesAndCredentialInTheHome) {
  Pagina pagina;
  ASSERT_TRUE(pagina.iniciar(programa(), platform::homeFolder().string()));
  Json dados{{"idioma", "en"}, {"hojeMin", 42}, {"metaMin", 120}, {"streak", 3}, {"semConta", false}};
  pagina.escrever(Json{{"call", 1},
                       {"plugin", "TallyNativo"},
                       {"method", "widget"},
                       {"options",
                        {{"token", "segredo"},
                         {"base", "https://tallyhop.example"},
                         {"plantaPng", "data:image/png;base64,iVBORw0KGgoAAA=="},
                         {"chacaraPng", "data:image/png;base64,iVBORw0KGgoAAQ=="},
                         {"cidadePng", "sem base64"},
                         {"dados", dados}}}});
  pagina.fechar();
  auto r = pagina.resposta(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Json{{"answer", 1}, {"resolve", nullptr}}));
  EXPECT_EQ(pagina.esperarFim(10), 0);

  auto grupo = platform::homeFolder() / "group" / std::string(tally::kGrupo);
  EXPECT_EQ(testing_support::readText(grupo / "widget.json"), platform::json::dump(dados));
  EXPECT_EQ(testing_support::readText(grupo / "planta.png"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  EXPECT_EQ(testing_support::readText(grupo / "chacara.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  EXPECT_FALSE(std::filesystem::exists(grupo / "cidade.png"));
  auto suite = platform::UserDefaults::suite(tally::kGrupo)->data(tally::kChaveWidget);
  ASSERT_TRUE(suite);
  EXPECT_EQ(platform::json::toString(*suite), platform::json::dump(dados));
  auto credencial = tally::lerCredencial();
  ASSERT_TRUE(credencial);
  EXPECT_EQ(*credencial, (tally::CredencialDoWidget{{"base", "https://tallyhop.example"}, {"token", "segredo"}}));
}

TEST_F(PageStdioTest, ClosedStandardDescriptorsAreNullAndAClosedInputEndsTheProgram) {
  // Without standard input the page has ended at once.
  Pagina semEntrada;
  ASSERT_TRUE(semEntrada.iniciar(programa(), platform::homeFolder().string(), {0}));
  EXPECT_EQ(semEntrada.descritor(0), "/dev/null");
  EXPECT_EQ(semEntrada.esperarFim(10), 0);

  // Without standard output the answers go nowhere, never into a descriptor of the program's own.
  Pagina semSaida;
  ASSERT_TRUE(semSaida.iniciar(programa(), platform::homeFolder().string(), {1}));
  EXPECT_EQ(semSaida.descritor(1), "/dev/null");
  semSaida.escrever(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  semSaida.fechar();
  EXPECT_EQ(semSaida.esperarFim(10), 0);
}

TEST_F(PageStdioTest, AnOpenedLinkReachesThePageAsOneEvent) {
  Pagina pagina;
  ASSERT_TRUE(pagina.iniciar(programa(), platform::homeFolder().string()));
  // Opened before the page listens: kept for it.
  pagina.escrever(Json{{"open", "tallyhop://foco?acao=pausar"}});
  pagina.escrever(Json{{"open", "https://tallyhop.example/"}});  // not the app's scheme: dropped
  pagina.escrever(Json{{"listen", "urlOpened"}, {"plugin", "Host"}});
  auto e1 = pagina.evento("urlOpened");
  ASSERT_TRUE(e1);
  EXPECT_EQ(*e1, (Json{{"event", "urlOpened"}, {"plugin", "Host"}, {"data", {{"url", "tallyhop://foco?acao=pausar"}}}}));
  pagina.escrever(Json{{"open", "TallyHop://loja"}});
  auto e2 = pagina.evento("urlOpened");
  ASSERT_TRUE(e2);
  EXPECT_EQ((*e2)["data"], (Json{{"url", "TallyHop://loja"}}));
  pagina.escrever(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  ASSERT_TRUE(pagina.resposta(1));
  pagina.fechar();
  EXPECT_EQ(pagina.esperarFim(10), 0);
  int eventos = 0;
  for (const auto& j : pagina.vistas) eventos += j.is_object() && j.contains("event") && j["event"] == "urlOpened";
  EXPECT_EQ(eventos, 2);
}

TEST_F(PageStdioTest, AppleSignInIsDrivenByTheSheetLines) {
  Pagina pagina;
  ASSERT_TRUE(pagina.iniciar(programa(), platform::homeFolder().string()));
  auto chamar = [&](int id, const std::string& url) {
    pagina.escrever(
        Json{{"call", id}, {"plugin", "TallyNativo"}, {"method", "appleWeb"}, {"options", {{"url", url}}}});
  };
  auto folha = [&](const std::string& url) {
    return pagina.esperar([url](const Json& j) { return j.is_object() && j.value("url", "") == url; });
  };

  // A foreign host is refused and opens nothing.
  chamar(1, "https://appleid.apple.com.evil.example/auth");
  auto r1 = pagina.resposta(1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, (Json{{"answer", 1}, {"reject", "url"}}));

  // Success: the sheet opens on the address, the callback address comes back.
  chamar(2, "https://appleid.apple.com/auth/authorize?state=s1");
  auto f2 = folha("https://appleid.apple.com/auth/authorize?state=s1");
  ASSERT_TRUE(f2);
  EXPECT_EQ((*f2)["callbackScheme"], "tallyhop");
  pagina.escrever(Json{{"webAuth", (*f2)["webAuth"]}, {"callback", "https://elsewhere.example/"}});
  pagina.escrever(Json{{"webAuth", (*f2)["webAuth"]}, {"callback", "tallyhop://apple?code=c1&state=s1"}});
  auto r2 = pagina.resposta(2);
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, (Json{{"answer", 2}, {"resolve", {{"url", "tallyhop://apple?code=c1&state=s1"}}}}));

  // The user closes the sheet.
  chamar(3, "https://appleid.apple.com/auth/authorize?state=s3");
  auto f3 = folha("https://appleid.apple.com/auth/authorize?state=s3");
  ASSERT_TRUE(f3);
  pagina.escrever(Json{{"webAuth", (*f3)["webAuth"]}, {"cancel", true}});
  auto r3 = pagina.resposta(3);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, (Json{{"answer", 3}, {"reject", "cancelado"}, {"code", "cancel"}}));

  // A second sign-in: the first is closed and answered, the second runs to its end.
  chamar(4, "https://appleid.apple.com/auth/authorize?state=s4");
  auto f4 = folha("https://appleid.apple.com/auth/authorize?state=s4");
  ASSERT_TRUE(f4);
  chamar(5, "https://appleid.apple.com/auth/authorize?state=s5");
  auto r4 = pagina.resposta(4);
  ASSERT_TRUE(r4);
  EXPECT_EQ(*r4, (Json{{"answer", 4}, {"reject", "cancelado"}, {"code", "cancel"}}));
  auto f5 = folha("https://appleid.apple.com/auth/authorize?state=s5");
  ASSERT_TRUE(f5);
  auto fechada = std::find(pagina.vistas.begin(), pagina.vistas.end(), Json{{"webAuth", (*f4)["webAuth"]}, {"closed", true}});
  EXPECT_NE(fechada, pagina.vistas.end()) << "the first sheet was closed";
  // A line for the closed sheet changes nothing.
  pagina.escrever(Json{{"webAuth", (*f4)["webAuth"]}, {"callback", "tallyhop://tarde"}});
  pagina.escrever(Json{{"webAuth", (*f5)["webAuth"]}, {"callback", "tallyhop://apple?state=s5"}});
  auto r5 = pagina.resposta(5);
  ASSERT_TRUE(r5);
  EXPECT_EQ((*r5)["resolve"], (Json{{"url", "tallyhop://apple?state=s5"}}));
  pagina.fechar();
  EXPECT_EQ(pagina.esperarFim(10), 0);
}

TEST_F(PageStdioTest, TheDeviceKeySurvivesARestart) {
  std::string publica;
  for (int vez = 0; vez < 2; ++vez) {
    Pagina pagina;
    ASSERT_TRUE(pagina.iniciar(programa(), platform::homeFolder().string()));
    pagina.escrever(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "chaveAparelho"}});
    pagina.fechar();
    auto r = pagina.resposta(1);
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)["resolve"].is_object()) << r->dump();
    if (vez == 0)
      publica = (*r)["resolve"]["public_key"];
    else
      EXPECT_EQ((*r)["resolve"]["public_key"], publica);
    EXPECT_EQ(pagina.esperarFim(10), 0);
  }
  EXPECT_FALSE(publica.empty());
}

TEST_F(PageStdioTest, MenuCommandsReachThePage) {
  // The menus follow the user's first language.
  const char* antes = ::getenv("LANGUAGE");
  std::string guardado = antes ? antes : "";
  ::setenv("LANGUAGE", "pt_BR", 1);
  Pagina pagina;
  bool iniciou = pagina.iniciar(programa(), platform::homeFolder().string());
  if (antes)
    ::setenv("LANGUAGE", guardado.c_str(), 1);
  else
    ::unsetenv("LANGUAGE");
  ASSERT_TRUE(iniciou);

  pagina.escrever(Json{{"listen", "acao"}, {"plugin", "TallyNativo"}});
  pagina.escrever(Json{{"menu", {"Ir", "Nada"}}});
  pagina.escrever(Json{{"menu", {"Ir", "Foco"}}});
  auto foco = pagina.evento("acao");
  ASSERT_TRUE(foco);
  EXPECT_EQ(*foco, (Json{{"event", "acao"}, {"plugin", "TallyNativo"}, {"data", {{"acao", "aba:foco"}}}}));

  pagina.escrever(Json{{"menu", {"Visualizar", "Aparência", "Escuro"}}});
  auto tema = pagina.esperar([](const Json& j) { return j.is_object() && j.contains("eval"); });
  ASSERT_TRUE(tema);
  EXPECT_EQ((*tema)["eval"], "window.__thTema && window.__thTema('escuro')");

  pagina.escrever(Json{{"menu", {"Ajuda", "Ajuda do Tallyhop"}}});
  auto ajuda = pagina.evento("acao");
  ASSERT_TRUE(ajuda);
  EXPECT_EQ((*ajuda)["data"], (Json{{"acao", "guia"}}));
  pagina.fechar();
  EXPECT_EQ(pagina.esperarFim(10), 0);
  // Only the two commands reached the page (the unknown path did nothing).
  std::size_t acoes = 0;
  for (const auto& j : pagina.vistas) acoes += j.is_object() && j.value("event", "") == "acao";
  EXPECT_EQ(acoes, 2u);
  EXPECT_EQ(platform::UserDefaults("com.tallyhop.app").string("temaMac"), "escuro");
}

}  // namespace
