// The real plug-in driving the real helper program over real pipes, with the test as the helper's call
// page (TALLYHOP_PAGE_SOCKET); and the whole road from the application's page to the helper and back.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menubar/tally_video.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/ui/desktop.hpp"
#include "tests/menubar/fixture.hpp"
#include "tests/menubar/pagina.hpp"

namespace menubar_testing {
namespace {

namespace fs = std::filesystem;
using platform::RunLoop;
using tally::menubar::TallyVideo;

fs::path appReal() { return fs::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app"; }

// The helper's call page: a Unix socket the helper connects to, spoken in page-channel lines. Every
// evaluation that waits for a result is answered at once with no value.
class PaginaDoAuxiliar {
 public:
  explicit PaginaDoAuxiliar(const fs::path& caminho) : caminho_(caminho) {
    escuta_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, caminho.c_str(), sizeof a.sun_path - 1);
    ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(escuta_, 4);
  }
  ~PaginaDoAuxiliar() {
    if (conexao_ >= 0) ::close(conexao_);
    ::close(escuta_);
    fs::remove(caminho_);
  }
  void escrever(const Json& j) {
    std::string l = j.dump() + "\n";
    (void)!::send(conexao_, l.data(), l.size(), MSG_NOSIGNAL);
  }
  // The first line, not taken before, that `aceita` takes; the main run loop turns meanwhile.
  std::optional<Json> esperar(const std::function<bool(const Json&)>& aceita, int segundos = 20) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (std::chrono::steady_clock::now() < fim) {
      for (auto it = linhas_.begin(); it != linhas_.end(); ++it)
        if (aceita(*it)) {
          Json j = *it;
          linhas_.erase(it);
          return j;
        }
      bombear();
    }
    return std::nullopt;
  }
  // Reads as a page does until `feito` holds.
  bool ate(const std::function<bool()>& feito, int segundos = 20) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (!feito()) {
      if (std::chrono::steady_clock::now() >= fim) return false;
      bombear();
    }
    return true;
  }
  bool conectada() const { return conexao_ >= 0; }
  // A page whose scripts never settle: evaluations that wait for a result get none.
  void calar() { responde_ = false; }

 private:
  // One turn: the main run loop, a helper that connects (the newest connection is the page), the lines
  // that came.
  void bombear() {
    RunLoop::main().runOnce(0.01);
    pollfd e{escuta_, POLLIN, 0};
    if (::poll(&e, 1, 0) > 0) {
      int nova = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
      if (nova >= 0) {
        if (conexao_ >= 0) ::close(conexao_);
        conexao_ = nova;
        resto_.clear();
      }
    }
    if (conexao_ < 0) return;
    pollfd p{conexao_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) return;
    char buf[65536];
    ssize_t n = ::read(conexao_, buf, sizeof buf);
    if (n <= 0) {
      ::close(conexao_);
      conexao_ = -1;
      return;
    }
    resto_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = resto_.find('\n')) != std::string::npos) {
      Json j = Json::parse(resto_.substr(0, nl), nullptr, false);
      resto_.erase(0, nl + 1);
      if (!j.is_object()) continue;
      if (responde_ && j.contains("id") && j.contains("eval")) escrever(Json{{"result", j["id"]}, {"value", nullptr}});
      linhas_.push_back(std::move(j));
    }
  }

  fs::path caminho_;
  int escuta_ = -1, conexao_ = -1;
  bool responde_ = true;
  std::string resto_;
  std::vector<Json> linhas_;
};

bool avaliacaoCom(const Json& j, const std::string& trecho) {
  return j.contains("eval") && j["eval"].is_string() && j["eval"].get<std::string>().find(trecho) != std::string::npos;
}

class VideoRealTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    platform::Bundle::setMainBundleOverride(appReal());
    ::setenv("TALLYHOP_PAGE_SOCKET", socket.c_str(), 1);
    platform::ui::DesktopApplication::resetForTesting();
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        tally::menubar::kTallyVideoSala, {}, platform::NotificationCenter::Delivery::PostingThread,
        [this](const platform::Notification& n) { avisos.push_back(n.object.json() ? *n.object.json() : Json()); }));
    iniciar();
    rodar();
  }
  void TearDown() override {
    // A helper still running is ended here, so none outlives the test.
    if (auto p = TallyVideo::processo(); p && p->isRunning()) {
      ::kill(p->processIdentifier(), SIGKILL);
      RunLoop::main().runUntil([&] { return !p->isRunning(); }, 10);
    }
    TallyVideo::esquecerParaTestes();
    ::unsetenv("TALLYHOP_PAGE_SOCKET");
    platform::Bundle::setMainBundleOverride("");
    platform::ui::DesktopApplication::resetForTesting();
    BarraTest::TearDown();
  }
  Json abrirVideo(const Json& pedido) {
    auto r = barra->perform("abrirVideo:", platform::rt::Value(pedido));
    return r.json() ? *r.json() : Json();
  }
  bool esperar(const std::function<bool()>& feito) { return RunLoop::main().runUntil(feito, 20); }

  testing_support::TempDir pasta;
  fs::path socket = pasta.path() / "pagina.sock";
  PaginaDoAuxiliar pagina{socket};
  std::vector<Json> avisos;
};

const Json kOk = {{"ok", true}};

TEST_F(VideoRealTest, OpenRoomStateCommandAndClose) {
  auto& app = platform::ui::DesktopApplication::shared();
  ASSERT_EQ(abrirVideo({{"codigo", "sala-9"}, {"token", "tok"}, {"titulo", "Estudo"}}), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(helper && helper->isRunning());
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));

  // The room state reaches the call page unchanged.
  Json sala = {{"membros", Json::array({Json{{"nome", "Ana"}, {"foco", true}}})}, {"x", 1.5}};
  ASSERT_EQ(abrirVideo({{"sala", sala}, {"tick", 42}}), kOk);
  auto empurrado = pagina.esperar([](const Json& j) { return avaliacaoCom(j, "__thSalaEstado"); });
  ASSERT_TRUE(empurrado);
  EXPECT_EQ((*empurrado)["args"]["d"], (Json{{"sala", sala}, {"tick", 42}}));

  // A room command from the call page comes out as the notification.
  pagina.escrever({{"message", "thVideo"}, {"body", {{"acao", "sala"}, {"cmd", "estudo-pausar"}, {"sala", "r7"}}}});
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos[0], (Json{{"cmd", "estudo-pausar"}, {"sala", "r7"}}));

  ASSERT_EQ(abrirVideo({{"fechar", true}}), kOk);
  ASSERT_TRUE(esperar([&] { return avisos.size() == 2; }));
  EXPECT_EQ(avisos[1], (Json{{"cmd", "fechou"}, {"sala", ""}}));
  EXPECT_FALSE(helper->isRunning());
  EXPECT_FALSE(app.isHidden());
  EXPECT_TRUE(app.isActive());
  int status;
  EXPECT_EQ(::waitpid(helper->processIdentifier(), &status, WNOHANG), -1);
}

TEST_F(VideoRealTest, KilledHelperEndsTheCallAndShowsTheApp) {
  auto& app = platform::ui::DesktopApplication::shared();
  ASSERT_EQ(abrirVideo({{"codigo", "sala-9"}, {"token", "tok"}}), kOk);
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  ASSERT_EQ(::kill(TallyVideo::processo()->processIdentifier(), SIGKILL), 0);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{(Json{{"cmd", "fechou"}, {"sala", ""}})});
  EXPECT_FALSE(app.isHidden());
  EXPECT_FALSE(TallyVideo::escondeu());
}

// Stops a process and waits until the system shows it stopped.
bool parar(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  std::string caminho = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    std::string stat = testing_support::readText(caminho);
    auto fecha = stat.rfind(')');
    if (fecha != std::string::npos && stat.size() > fecha + 2 && stat[fecha + 2] == 'T') return true;
    ::poll(nullptr, 0, 5);
  }
  return false;
}

const Json kFechou = {{"cmd", "fechou"}, {"sala", ""}};
const Json kGrande = {{"texto", std::string(200 * 1024, 'g')}};  // more than a pipe holds

bool estadoCom(const Json& j, int tick) {
  return avaliacaoCom(j, "__thSalaEstado") && j.contains("args") && j["args"]["d"]["tick"] == tick;
}

// The helper stopped while a large room state goes to it, then continued and closed: the state arrives
// whole and the close still ends it. Stopped for 2 s, it is ended: "fechou" comes, nothing is left
// running, and the next open starts a new helper.
TEST_F(VideoRealTest, AStoppedHelperGetsWholeLinesOrIsEndedAndTheCloseAlwaysEndsWithFechou) {
  ASSERT_EQ(abrirVideo({{"codigo", "sala-9"}, {"token", "tok"}}), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(pagina.esperar([](const Json& j) { return j.contains("load"); }));
  ASSERT_TRUE(parar(helper->processIdentifier()));
  ASSERT_EQ(abrirVideo({{"sala", kGrande}, {"tick", 1}}), kOk);
  clock.advance(1.5);
  ASSERT_EQ(::kill(helper->processIdentifier(), SIGCONT), 0);
  auto empurrado = pagina.esperar([](const Json& j) { return estadoCom(j, 1); });
  ASSERT_TRUE(empurrado);
  EXPECT_EQ((*empurrado)["args"]["d"], (Json{{"sala", kGrande}, {"tick", 1}}));
  ASSERT_EQ(abrirVideo({{"fechar", true}}), kOk);
  ASSERT_TRUE(pagina.ate([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{kFechou});
  EXPECT_FALSE(helper->isRunning());

  avisos.clear();
  ASSERT_EQ(abrirVideo({{"codigo", "sala-9"}, {"token", "tok"}}), kOk);
  auto outro = TallyVideo::processo();
  ASSERT_NE(outro, helper);
  ASSERT_TRUE(pagina.esperar([](const Json& j) { return j.contains("load"); }));
  ASSERT_TRUE(parar(outro->processIdentifier()));
  ASSERT_EQ(abrirVideo({{"sala", kGrande}, {"tick", 2}}), kOk);
  clock.advance(2.0);
  ::kill(outro->processIdentifier(), SIGCONT);
  EXPECT_EQ(abrirVideo({{"fechar", true}}), kOk);
  ASSERT_TRUE(pagina.ate([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{kFechou});
  EXPECT_FALSE(outro->isRunning());
  EXPECT_FALSE(TallyVideo::processo());
  int status;
  EXPECT_EQ(::waitpid(outro->processIdentifier(), &status, WNOHANG), -1);
  EXPECT_EQ(abrirVideo({{"tick", 3}}), (Json{{"ok", false}, {"erro", "fechado"}}));
}

// An open request queued behind a large state while the helper is stopped is not lost: once that helper
// is judged gone, a new one opens the room.
TEST_F(VideoRealTest, AnOpenRequestDuringAStallIsNotLost) {
  ASSERT_EQ(abrirVideo({{"codigo", "sala-1"}, {"token", "tok"}}), kOk);
  auto primeiro = TallyVideo::processo();
  ASSERT_TRUE(pagina.esperar([](const Json& j) { return j.contains("load"); }));
  ASSERT_TRUE(parar(primeiro->processIdentifier()));
  ASSERT_EQ(abrirVideo({{"sala", kGrande}, {"tick", 1}}), kOk);
  ASSERT_EQ(abrirVideo({{"codigo", "sala-2"}, {"token", "tok2"}}), kOk);
  clock.advance(2.0);

  auto segundo = TallyVideo::processo();
  ASSERT_TRUE(segundo);
  EXPECT_NE(segundo, primeiro);
  auto script = pagina.esperar([](const Json& j) {
    return j.contains("userScript") && j["userScript"].get<std::string>().find("\"codigo\":\"sala-2\"") != std::string::npos;
  });
  ASSERT_TRUE(script);
  ASSERT_TRUE(pagina.esperar([](const Json& j) { return j.contains("load"); }));
  ASSERT_TRUE(pagina.ate([&] { return !primeiro->isRunning(); }));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(avisos.empty()) << "the first helper's end is not reported: the second took its place";
  EXPECT_TRUE(segundo->isRunning());

  ASSERT_EQ(abrirVideo({{"fechar", true}}), kOk);
  ASSERT_TRUE(pagina.ate([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{kFechou});
}

// A call page that stops reading while room states pile up for it.
class PaginaParadaTest : public VideoRealTest {
 protected:
  std::shared_ptr<platform::Task> abrirEEncher() {
    EXPECT_EQ(abrirVideo({{"codigo", "sala-1"}, {"token", "tok"}}), kOk);
    EXPECT_TRUE(pagina.esperar([](const Json& j) { return j.contains("load"); }));
    // From here on the page reads nothing.
    for (int tick = 1; tick <= 10; ++tick) EXPECT_EQ(abrirVideo({{"sala", kGrande}, {"tick", tick}}), kOk);
    return TallyVideo::processo();
  }
};

// The helper still reads its input and its timers still fire: the close leaves the call, whose page never
// answers, and the helper ends.
TEST_F(PaginaParadaTest, HoldsNeitherTheHelperNorItsTimers) {
  auto helper = abrirEEncher();
  ASSERT_TRUE(helper);
  ASSERT_EQ(abrirVideo({{"fechar", true}}), kOk);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{kFechou});
}

TEST_F(PaginaParadaTest, SigtermEndsTheHelperPromptly) {
  auto helper = abrirEEncher();
  ASSERT_TRUE(helper);
  ASSERT_EQ(::kill(helper->processIdentifier(), SIGTERM), 0);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !helper->isRunning(); }, testing_support::kPromptEnd));
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{kFechou});
}

// The bundle without a helper, and an open request larger than any helper may take: neither starts one.
TEST_F(VideoRealTest, MissingHelperAndAnOpenLineOverTheCap) {
  testing_support::TempDir outro;
  platform::Bundle::setMainBundleOverride(outro.path());
  EXPECT_EQ(abrirVideo({{"codigo", "c"}, {"token", "t"}}), (Json{{"ok", false}, {"erro", "sem-auxiliar"}}));
  EXPECT_TRUE(logs.contains("[Tallyhop] Tallyhop Vídeo não está no app"));

  platform::Bundle::setMainBundleOverride(appReal());
  EXPECT_EQ(abrirVideo({{"codigo", "c"}, {"token", "t"}, {"titulo", std::string(9 * 1024 * 1024, 't')}}),
            (Json{{"ok", false}, {"erro", "escrita"}}));
  auto mensagens = logs.messages();
  EXPECT_TRUE(std::any_of(mensagens.begin(), mensagens.end(), [](const std::string& m) {
    return m.ends_with(" bytes not written: more than the 8388608 bytes a peer may have waiting");
  }));
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_EQ(abrirVideo({{"tick", 1}}), (Json{{"ok", false}, {"erro", "fechado"}}));
}

TEST(VideoDaPagina, ThePageOpensTheHelperHearsItsRoomCommandAndItsEnd) {
  testing_support::TempDir home;
  testing_support::TempDir pasta;
  auto socket = pasta.path() / "pagina.sock";
  PaginaDoAuxiliar chamada(socket);
  testing_support::Program p;
  ASSERT_TRUE(iniciarApp(p, home.path().string(), {}, {"TALLYHOP_PAGE_SOCKET=" + socket.string()}));
  p.send({{"call", 1},
              {"plugin", "TallyNativo"},
              {"method", "videoMac"},
              {"options", {{"codigo", "sala-1"}, {"token", "tok"}, {"estudo", true}}}});
  auto r = p.answer(1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->contains("resolve")) << *r;

  // The helper's page has loaded the call page; it sends a room command that brings the app forward.
  ASSERT_TRUE(chamada.esperar([](const Json& j) { return j.contains("load"); }));
  chamada.escrever({{"message", "thVideo"}, {"body", {{"acao", "sala"}, {"cmd", "estudo-focar"}, {"sala", "r1"}}}});
  auto comando = p.waitFor([](const Json& j) { return avaliacaoCom(j, "__thVideoSala"); });
  ASSERT_TRUE(comando);
  EXPECT_EQ((*comando)["eval"], R"(window.__thVideoSala && window.__thVideoSala({"cmd":"estudo-focar","sala":"r1"}))");

  p.send({{"call", 2}, {"plugin", "TallyNativo"}, {"method", "videoMac"}, {"options", {{"fechar", true}}}});
  auto fim = p.waitFor([](const Json& j) { return avaliacaoCom(j, "fechou"); });
  ASSERT_TRUE(fim);
  EXPECT_EQ((*fim)["eval"], R"(window.__thVideoSala && window.__thVideoSala({"cmd":"fechou","sala":""}))");
  p.closeInput();
  EXPECT_EQ(p.waitForExit(20), 0);
}

// The process that `pai` started, and the state letter of a process ('\0' once it is gone).
pid_t filhoDe(pid_t pai) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string texto = testing_support::readText(e.path() / "stat");
    auto fim = texto.rfind(')');
    if (fim == std::string::npos) continue;
    char estado = 0;
    int ppid = 0;
    if (std::sscanf(texto.c_str() + fim + 1, " %c %d", &estado, &ppid) == 2 && ppid == pai)
      return static_cast<pid_t>(std::stoi(e.path().filename().string()));
  }
  return -1;
}
char estadoDe(pid_t pid) {
  std::string texto = testing_support::readText(fs::path("/proc") / std::to_string(pid) / "stat");
  auto fim = texto.rfind(')');
  return fim == std::string::npos || fim + 2 >= texto.size() ? '\0' : texto[fim + 2];
}

// However the application ends, its helper sees its input end and leaves the call first: the call page
// gets `thSair` after the application has gone, and the helper ends at most 2 s later, also when it was
// stopped, when its page never settles the script and when it has no page at all.
TEST(VideoDaPagina, TheHelperLeavesTheCallWhenTheApplicationEnds) {
  enum class Fim { Entrada, Sigterm, Encerrar };
  enum class Pagina { Responde, Calada, Nenhuma };
  struct Caso {
    Fim fim;
    bool parado;
    Pagina pagina;
  } casos[] = {
      {Fim::Entrada, false, Pagina::Responde}, {Fim::Sigterm, false, Pagina::Responde},
      {Fim::Encerrar, false, Pagina::Responde}, {Fim::Entrada, true, Pagina::Calada},
      {Fim::Sigterm, true, Pagina::Calada},     {Fim::Encerrar, true, Pagina::Calada},
      {Fim::Entrada, true, Pagina::Nenhuma},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(std::string(k.fim == Fim::Entrada ? "end of input" : k.fim == Fim::Sigterm ? "SIGTERM" : "the menu's Quit") +
                 (k.parado ? ", stopped" : "") +
                 (k.pagina == Pagina::Calada ? ", page never settles" : k.pagina == Pagina::Nenhuma ? ", no page" : ""));
    testing_support::TempDir home;
    testing_support::TempDir pasta;
    auto socket = pasta.path() / "pagina.sock";
    PaginaDoAuxiliar chamada(socket);
    if (k.pagina == Pagina::Calada) chamada.calar();
    std::vector<std::string> ambiente = {"LANGUAGE=en"};
    if (k.pagina != Pagina::Nenhuma) ambiente.push_back("TALLYHOP_PAGE_SOCKET=" + socket.string());
    testing_support::Program p;
    ASSERT_TRUE(iniciarApp(p, home.path().string(), {}, ambiente));
    p.send({{"call", 1}, {"plugin", "TallyNativo"}, {"method", "videoMac"}, {"options", {{"codigo", "sala-1"}, {"token", "tok"}}}});
    auto r = p.answer(1);
    ASSERT_TRUE(r && r->contains("resolve")) << (r ? r->dump() : "no answer");
    pid_t auxiliar = -1;
    ASSERT_TRUE(p.waitUntil([&] { return (auxiliar = filhoDe(p.pid())) > 0; }, 10));
    if (k.pagina != Pagina::Nenhuma) {
      ASSERT_TRUE(chamada.esperar([](const Json& j) { return j.contains("load"); }));
    }
    if (k.parado) {
      ASSERT_EQ(::kill(auxiliar, SIGSTOP), 0);
      ASSERT_TRUE(p.waitUntil([&] { return estadoDe(auxiliar) == 'T'; }, 10));
    }

    if (k.fim == Fim::Sigterm)
      ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    else if (k.fim == Fim::Encerrar)
      p.send({{"menu", {"Tallyhop", "Quit Tallyhop"}}});
    else
      p.closeInput();
    // The page is read meanwhile, as a page does, but none of its lines is taken yet.
    ASSERT_TRUE(chamada.ate([&] { return !p.running(); }));
    EXPECT_EQ(p.waitForExit(1), 0);
    auto fim = std::chrono::steady_clock::now();

    auto acabou = [&] {
      char e = estadoDe(auxiliar);
      return e == '\0' || e == 'Z';  // reaped by whoever took it over, or waiting to be
    };
    if (k.pagina != Pagina::Nenhuma) {
      auto saida = chamada.esperar([](const Json& j) { return avaliacaoCom(j, "window.thSair"); }, 4);
      ASSERT_TRUE(saida) << "the call page was not asked to leave";
      EXPECT_TRUE(saida->contains("id")) << "the leaving step waits for the page: " << *saida;
    }
    EXPECT_TRUE(chamada.ate(acabou, 4)) << "left in state " << estadoDe(auxiliar);
    EXPECT_LT(std::chrono::steady_clock::now() - fim, std::chrono::seconds(4));
    if (!acabou()) ::kill(auxiliar, SIGKILL);
  }
}

}  // namespace
}  // namespace menubar_testing
