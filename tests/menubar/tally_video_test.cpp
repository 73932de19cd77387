// The launcher against a small stand-in helper over real pipes: what each request writes and answers, what
// the helper's lines do, and the helper's end, whatever its cause.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "menubar/tally_video.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::Json;
using platform::RunLoop;
using tally::menubar::TallyVideo;

std::size_t descritoresAbertos() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// No child of this process is left unreaped.
bool semZumbi(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

class TallyVideoTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    auto executavel = pacote.path() / tally::menubar::kCaminhoDoAuxiliar;
    fs::create_directories(executavel.parent_path());
    fs::create_symlink(TALLYHOP_AUXILIAR_FALSO, executavel);
    platform::Bundle::setMainBundleOverride(pacote.path());
    registro = pacote.path() / "registro.txt";
    ::setenv("TH_FALSO_REGISTRO", registro.c_str(), 1);
    ui::DesktopApplication::resetForTesting();
    // The main run loop's own descriptor exists before any test counts descriptors.
    RunLoop::main().runUntilIdle();
    token = platform::NotificationCenter::defaultCenter().addObserver(
        tally::menubar::kTallyVideoSala, {}, platform::NotificationCenter::Delivery::PostingThread,
        [this](const platform::Notification& n) {
          const Json* j = n.object.json();
          avisos.push_back(j ? *j : Json());
          ativaAoAvisar.push_back(ui::DesktopApplication::shared().isActive());
        });
  }
  void TearDown() override {
    TallyVideo::esquecerParaTestes();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ::unsetenv("TH_FALSO_REGISTRO");
    ::unsetenv("TH_FALSO_MODO");
    ::unsetenv("TH_FALSO_AMBIENTE");
    platform::Bundle::setMainBundleOverride("");
    ui::DesktopApplication::resetForTesting();
    HomeAndClockTest::TearDown();
  }

  // The lines the helper has read so far, parsed.
  std::vector<Json> lidas() const {
    std::vector<Json> out;
    std::ifstream f(registro);
    for (std::string l; std::getline(f, l);) out.push_back(Json::parse(l));
    return out;
  }
  bool esperar(const std::function<bool()>& feito) { return RunLoop::main().runUntil(feito, 20); }
  bool esperarLinhas(std::size_t n) {
    return esperar([&] { return lidas().size() >= n; });
  }
  static Json abrirSala(Json extra = Json::object()) {
    Json p = {{"codigo", "sala-1"}, {"token", "tok"}};
    p.update(extra);
    return p;
  }

  testing_support::TempDir pacote;
  fs::path registro;
  platform::NotificationCenter::Token token = 0;
  std::vector<Json> avisos;
  std::vector<bool> ativaAoAvisar;
};

const Json kOk = {{"ok", true}};
Json erro(const char* e) { return Json{{"ok", false}, {"erro", e}}; }

TEST_F(TallyVideoTest, OpenHidesOnReadyReusesTheHelperPassesRoomStateAndCloseBringsTheAppBack) {
  auto& app = ui::DesktopApplication::shared();
  ASSERT_EQ(TallyVideo::abrir(abrirSala({{"idioma", "en"}, {"tema", "escuro"}, {"estudo", true}})), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(helper && helper->isRunning());
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  EXPECT_TRUE(TallyVideo::escondeu());

  // A second open request goes to the helper already running.
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  EXPECT_EQ(TallyVideo::processo(), helper);

  Json estado = {{"sala", {{"membros", {1, 2.5, "x"}}, {"nome", "Sála"}}}, {"tick", 7}};
  ASSERT_EQ(TallyVideo::abrir(estado), kOk);
  ASSERT_EQ(TallyVideo::abrir(Json{{"fechar", true}}), kOk);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));

  auto linhas = lidas();
  ASSERT_EQ(linhas.size(), 4u);
  EXPECT_EQ(linhas[0], (Json{{"codigo", "sala-1"},
                             {"token", "tok"},
                             {"idioma", "en"},
                             {"tema", "escuro"},
                             {"titulo", ""},
                             {"estudo", true}}));
  EXPECT_EQ(linhas[1]["idioma"], "pt-BR");
  EXPECT_EQ(linhas[2], estado);
  EXPECT_EQ(linhas[3], (Json{{"acao", "fechar"}}));

  EXPECT_EQ(avisos, std::vector<Json>{(Json{{"cmd", "fechou"}, {"sala", ""}})});
  EXPECT_FALSE(app.isHidden());
  EXPECT_TRUE(app.isActive());
  EXPECT_EQ(ativaAoAvisar, std::vector<bool>{true});
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_FALSE(TallyVideo::escondeu());
  EXPECT_TRUE(semZumbi(helper->processIdentifier()));
  EXPECT_TRUE(esperar([] { return TallyVideo::leiturasAbertas() == 0; }));
}

TEST_F(TallyVideoTest, RequestsAnsweredWithoutAHelper) {
  struct Caso {
    Json pedido;
    Json resposta;
  };
  const std::vector<Caso> casos = {
      {Json{{"fechar", true}}, kOk},
      {Json{{"sala", nullptr}}, erro("fechado")},
      {Json{{"tick", 3}, {"codigo", "a"}, {"token", "b"}}, erro("fechado")},
      {Json{{"fechar", "sim"}, {"sala", 1}}, erro("fechado")},
      {Json::object(), erro("dados")},
      {Json{{"fechar", false}, {"codigo", "a"}}, erro("dados")},
      {Json{{"codigo", "a"}, {"token", ""}}, erro("dados")},
      {Json{{"codigo", 5}, {"token", "b"}}, erro("dados")},
      {Json::array({1, 2}), erro("dados")},
      {Json{{"codigo", "a"}, {"token", "b"}, {"titulo", std::string("\xff\xfe")}}, erro("dados")},
  };
  for (const auto& c : casos) EXPECT_EQ(TallyVideo::abrir(c.pedido), c.resposta) << c.pedido.dump();
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_FALSE(fs::exists(registro));
}

TEST_F(TallyVideoTest, MissingHelperIsLoggedAndAnswered) {
  fs::remove(pacote.path() / tally::menubar::kCaminhoDoAuxiliar);
  EXPECT_EQ(TallyVideo::abrir(abrirSala()), erro("sem-auxiliar"));
  EXPECT_TRUE(logs.contains("[Tallyhop] Tallyhop Vídeo não está no app"));

  // Present but not executable counts as missing.
  auto executavel = pacote.path() / tally::menubar::kCaminhoDoAuxiliar;
  testing_support::writeText(executavel, "#!/bin/sh\n");
  fs::permissions(executavel, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TallyVideo::abrir(abrirSala()), erro("sem-auxiliar"));
  EXPECT_EQ(logs.count("[Tallyhop] Tallyhop Vídeo não está no app"), 2u);

  // Executable but no program: the launch fails, and nothing of it stays open.
  std::size_t antes = descritoresAbertos();
  testing_support::writeText(executavel, "isto não é um programa\n");
  fs::permissions(executavel, fs::perms::owner_all);
  EXPECT_EQ(TallyVideo::abrir(abrirSala()), erro("sem-auxiliar"));
  EXPECT_TRUE(logs.contains("[Tallyhop] Tallyhop Vídeo não abriu: Exec format error"));
  EXPECT_EQ(TallyVideo::leiturasAbertas(), 0u);
  EXPECT_EQ(descritoresAbertos(), antes);
}

TEST_F(TallyVideoTest, OpenRequestFieldsDefaultsWindowAndEnvironment) {
  ::setenv("__CFBundleIdentifier", "x", 1);
  ::setenv("XPC_SERVICE_NAME", "y", 1);
  ::setenv("TH_VIDEO_RAIZ", "/raiz", 1);
  auto ambiente = pacote.path() / "ambiente.txt";
  ::setenv("TH_FALSO_AMBIENTE", ambiente.c_str(), 1);

  // A hidden window and an untitled one do not count; the visible titled one in full screen does.
  auto escondida = ui::DesktopWindow::make({0, 0, 500, 400}, ui::window_style::kTitled);
  auto semTitulo = ui::DesktopWindow::make({0, 0, 500, 400}, ui::window_style::kBorderless);
  semTitulo->orderFront();
  auto janela = ui::DesktopWindow::make({10, 20, 900, 640}, ui::window_style::kTitled | ui::window_style::kFullScreen);
  janela->orderFront();

  ASSERT_EQ(TallyVideo::abrir(abrirSala({{"idioma", ""}, {"tema", 3}, {"titulo", "Física"}, {"estudo", "sim"}})), kOk);
  ASSERT_TRUE(esperarLinhas(1));
  EXPECT_EQ(lidas()[0], (Json{{"codigo", "sala-1"},
                              {"token", "tok"},
                              {"idioma", ""},
                              {"tema", "claro"},
                              {"titulo", "Física"},
                              {"estudo", false},
                              {"quadro", {10.0, 20.0, 900.0, 640.0}},
                              {"telaCheia", true}}));

  std::string amb = testing_support::readText(ambiente);
  EXPECT_EQ(amb.find("__CF"), std::string::npos);
  EXPECT_EQ(amb.find("XPC_"), std::string::npos);
  EXPECT_NE(amb.find("TH_VIDEO_RAIZ=/raiz\n"), std::string::npos);
  ::unsetenv("__CFBundleIdentifier");
  ::unsetenv("XPC_SERVICE_NAME");
  ::unsetenv("TH_VIDEO_RAIZ");

  // Without a qualifying window both keys are left out.
  janela->orderOut();
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperarLinhas(2));
  EXPECT_FALSE(lidas()[1].contains("quadro"));
  EXPECT_FALSE(lidas()[1].contains("telaCheia"));
}

// While the application is hidden (the helper's window is up), none of its windows is visible: neither
// its own scene's window nor a desktop window, so an open request carries no frame.
TEST_F(TallyVideoTest, HiddenApplicationHasNoVisibleWindow) {
  ui::Application::resetForTesting();
  auto& app = ui::DesktopApplication::shared();
  auto cena = ui::Application::shared().connectScene();
  cena->setSystemFrame({30, 40, 1000, 700});
  auto principal = ui::Window::create(cena);
  principal->makeKeyAndVisible();
  auto janela = ui::DesktopWindow::make({10, 20, 900, 640}, ui::window_style::kTitled);
  janela->orderFront();

  double altura = ui::Screen::main()->bounds().height;
  auto janelaDoApp = TallyVideo::janelaDoApp();
  ASSERT_TRUE(janelaDoApp);
  EXPECT_EQ(janelaDoApp->quadro, (ui::Rect{30, altura - 740, 1000, 700}));
  EXPECT_FALSE(janelaDoApp->telaCheia);

  app.hide();
  EXPECT_FALSE(janela->isVisible());
  EXPECT_FALSE(TallyVideo::janelaDoApp());
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperarLinhas(1));
  EXPECT_FALSE(lidas()[0].contains("quadro"));
  EXPECT_FALSE(lidas()[0].contains("telaCheia"));

  app.unhide();
  EXPECT_TRUE(janela->isVisible());
  EXPECT_TRUE(TallyVideo::janelaDoApp());
  ui::Application::resetForTesting();
}

TEST_F(TallyVideoTest, TheApplicationsWindowIsTheAppKitWindowThatHostsItsScene) {
  struct SemCenas {
    ~SemCenas() { ui::Application::resetForTesting(); }
  } semCenas;
  auto cena = ui::Application::shared().connectScene();
  auto janela = ui::Window::create(cena);
  janela->makeKeyAndVisible();
  cena->requestGeometryUpdate({{80, 40, 1280, 800}});
  ASSERT_TRUE(cena->hostWindow());
  EXPECT_EQ(TallyVideo::janelaDoApp()->quadro, (ui::Rect{80, 60, 1280, 800}));  // origin at the bottom left
  cena->hostWindow()->toggleFullScreen();

  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperarLinhas(1));
  EXPECT_EQ(lidas()[0]["quadro"], Json({0.0, 0.0, 1440.0, 900.0}));
  EXPECT_EQ(lidas()[0]["telaCheia"], true);
}

TEST_F(TallyVideoTest, HelperLinesRelayCommandsInOrder) {
  auto& app = ui::DesktopApplication::shared();
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  // Several lines in one write: commands, one that brings the app forward, a room id of another type,
  // a command outside the set, an array, broken JSON; then a fragment left at the end of output.
  std::string saida =
      "{\"sala\":\"pausar\",\"roomId\":\"r1\"}\n"
      "{\"sala\":\"estudo-focar\",\"roomId\":\"r2\"}\n"
      "{\"sala\":\"estudo-ajustes\",\"roomId\":5}\n"
      "{\"sala\":\"fechar\",\"roomId\":\"r3\"}\n"
      "[1,2]\n"
      "{quebrado\n"
      "\n"
      "{\"sala\":\"retomar\"}\r\n"
      "{\"sala\":\"pular\",\"roomId\":\"sem-fim\"}";
  ASSERT_EQ(TallyVideo::abrir(Json{{"sala", {{"emitir", saida}, {"sair", true}}}}), kOk);
  ASSERT_TRUE(esperar([&] { return !avisos.empty() && avisos.back()["cmd"] == "fechou"; }));

  const std::vector<Json> esperados = {
      {{"cmd", "pausar"}, {"sala", "r1"}},       {{"cmd", "estudo-focar"}, {"sala", "r2"}},
      {{"cmd", "estudo-ajustes"}, {"sala", ""}}, {{"cmd", "retomar"}, {"sala", ""}},
      {{"cmd", "fechou"}, {"sala", ""}},
  };
  EXPECT_EQ(avisos, esperados);
  // The app was brought forward before "estudo-focar" was posted, not before "pausar".
  EXPECT_FALSE(ativaAoAvisar[0]);
  EXPECT_TRUE(ativaAoAvisar[1]);
  EXPECT_FALSE(app.isHidden());
}

TEST_F(TallyVideoTest, KilledHelperEndsTheSameWayAndLeavesNothingHidden) {
  auto& app = ui::DesktopApplication::shared();
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  pid_t pid = TallyVideo::processo()->processIdentifier();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{(Json{{"cmd", "fechou"}, {"sala", ""}})});
  EXPECT_FALSE(app.isHidden());
  EXPECT_TRUE(semZumbi(pid));
  // A ready line after the end hides nothing; a room state finds no helper.
  EXPECT_EQ(TallyVideo::abrir(Json{{"tick", 1}}), erro("fechado"));
}

// A line larger than a helper may let wait is never written: the open fails at once, without starting a
// helper, and a running helper stays and takes the next lines.
TEST_F(TallyVideoTest, AnOpenLineOverTheCapFailsAtOnceAndTheHelperStays) {
  std::size_t antes = descritoresAbertos();
  const Json grande = abrirSala({{"titulo", std::string(9 * 1024 * 1024, 'x')}});
  EXPECT_EQ(TallyVideo::abrir(grande), erro("escrita"));
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_EQ(TallyVideo::leiturasAbertas(), 0u);
  EXPECT_FALSE(fs::exists(registro)) << "no helper was started";
  EXPECT_EQ(TallyVideo::abrir(Json{{"tick", 1}}), erro("fechado"));

  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(helper);
  EXPECT_EQ(TallyVideo::abrir(grande), erro("escrita"));
  EXPECT_EQ(TallyVideo::processo(), helper);
  EXPECT_EQ(TallyVideo::leiturasAbertas(), 1u);
  // A room state that large is not written either; as any write error, that is not the answer's.
  EXPECT_EQ(TallyVideo::abrir(Json{{"sala", std::string(9 * 1024 * 1024, 's')}}), kOk);
  ASSERT_EQ(TallyVideo::abrir(Json{{"tick", 7}}), kOk);
  ASSERT_TRUE(esperarLinhas(2));
  auto linhas = lidas();
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[1]["tick"], 7);
  EXPECT_TRUE(helper->isRunning());
  ASSERT_EQ(TallyVideo::abrir(Json{{"fechar", true}}), kOk);
  ASSERT_TRUE(esperar([] { return TallyVideo::leiturasAbertas() == 0 && !TallyVideo::processo(); }));
  EXPECT_EQ(descritoresAbertos(), antes);
}

// An open line the helper can no longer take (it closed its input) goes to a new helper, and the one that
// stopped taking lines is ended at once instead of lingering.
TEST_F(TallyVideoTest, AnOpenLineTheHelperCanNoLongerTakeGoesToANewHelper) {
  auto& app = ui::DesktopApplication::shared();
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  auto primeiro = TallyVideo::processo();
  ASSERT_EQ(TallyVideo::abrir(Json{{"sala", {{"surdo", true}}}}), kOk);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));  // its input is closed now
  avisos.clear();

  ASSERT_EQ(TallyVideo::abrir(abrirSala({{"codigo", "sala-2"}})), kOk);
  auto segundo = TallyVideo::processo();
  ASSERT_TRUE(segundo);
  EXPECT_NE(segundo, primeiro);
  // Sooner than its own alarm would end it.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !primeiro->isRunning(); }, 5));
  ASSERT_TRUE(esperarLinhas(3));
  EXPECT_EQ(lidas()[2]["codigo"], "sala-2");
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  RunLoop::main().runUntilIdle();
  // The first one's end is not reported: a new helper took its place.
  EXPECT_TRUE(avisos.empty());
  EXPECT_EQ(TallyVideo::processo(), segundo);
}

// A helper that takes nothing of a waiting line for 2 s is gone: SIGTERM, and SIGKILL 2 s later when it
// does not end; then its end is reported as any other and the next open starts a new helper.
TEST_F(TallyVideoTest, AHelperThatTakesNothingFor2SecondsIsEndedAndReportedClosed) {
  ::setenv("TH_FALSO_MODO", "teimoso", 1);  // never reads, ignores SIGTERM
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(helper);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));  // it ignores SIGTERM now
  avisos.clear();
  // Longer than the pipe holds: the rest waits.
  ASSERT_EQ(TallyVideo::abrir(Json{{"sala", std::string(200 * 1024, 's')}}), kOk);
  clock.advance(1.9);
  EXPECT_EQ(TallyVideo::abrir(Json{{"tick", 1}}), kOk);
  clock.advance(0.1);
  EXPECT_EQ(TallyVideo::abrir(Json{{"tick", 2}}), erro("fechado"));
  EXPECT_EQ(TallyVideo::abrir(Json{{"fechar", true}}), kOk);
  clock.advance(1.9);
  EXPECT_TRUE(helper->isRunning());
  EXPECT_TRUE(avisos.empty());
  clock.advance(0.1);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{(Json{{"cmd", "fechou"}, {"sala", ""}})});
  EXPECT_TRUE(WIFSIGNALED(helper->terminationStatus()));
  EXPECT_EQ(WTERMSIG(helper->terminationStatus()), SIGKILL);
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_TRUE(semZumbi(helper->processIdentifier()));

  ::unsetenv("TH_FALSO_MODO");
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  EXPECT_NE(TallyVideo::processo(), helper);
  ASSERT_TRUE(esperarLinhas(1));
  EXPECT_EQ(lidas()[0]["codigo"], "sala-1");
}

TEST_F(TallyVideoTest, AHelperThatLetsMoreThanTheCapWaitIsGone) {
  ::setenv("TH_FALSO_MODO", "teimoso", 1);
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  auto helper = TallyVideo::processo();
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  avisos.clear();
  Json grande = {{"sala", std::string(3 * 1024 * 1024, 's')}};
  EXPECT_EQ(TallyVideo::abrir(grande), kOk);
  EXPECT_EQ(TallyVideo::abrir(grande), kOk);
  // Over 8 MiB would wait: not queued, and the helper is gone.
  EXPECT_EQ(TallyVideo::abrir(grande), erro("fechado"));
  EXPECT_EQ(TallyVideo::abrir(Json{{"tick", 1}}), erro("fechado"));
  clock.advance(2.0);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));
  EXPECT_EQ(avisos, std::vector<Json>{(Json{{"cmd", "fechou"}, {"sala", ""}})});
  EXPECT_FALSE(helper->isRunning());
}

// A helper dropped after a failed write ends later: no "fechou", but the application it hid is shown again.
TEST_F(TallyVideoTest, DroppedHelperThatHidTheAppDoesNotLeaveItHidden) {
  auto& app = ui::DesktopApplication::shared();
  ASSERT_EQ(TallyVideo::abrir(abrirSala()), kOk);
  ASSERT_TRUE(esperar([&] { return app.isHidden(); }));
  pid_t pid = TallyVideo::processo()->processIdentifier();
  ASSERT_EQ(TallyVideo::abrir(Json{{"sala", {{"surdo", true}}}}), kOk);
  ASSERT_TRUE(esperar([&] { return !avisos.empty(); }));  // its input is closed now
  avisos.clear();

  fs::remove(pacote.path() / tally::menubar::kCaminhoDoAuxiliar);
  EXPECT_EQ(TallyVideo::abrir(abrirSala({{"codigo", "sala-2"}})), erro("sem-auxiliar"));
  EXPECT_FALSE(TallyVideo::processo());
  EXPECT_TRUE(app.isHidden());

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(esperar([&] { return !app.isHidden(); }));
  EXPECT_TRUE(app.isActive());
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(avisos.empty());
  EXPECT_TRUE(semZumbi(pid));
}

}  // namespace
