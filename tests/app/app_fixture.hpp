#pragma once
// What the tests of the web host and the plugins share: the shell's per-test main bundle, plus its
// resources (the colour "Papel", the launch storyboard), the test menu-bar plug-in, and a loaded
// TallyBridgeViewController with a page that listens and answers like the page channel's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/plugins/barra.hpp"
#include "app/plugins/nativo_plugin.hpp"
#include "app/shell/bridge_view_controller.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/idle_timer.hpp"
#include "platform/ui/watch_session.hpp"
#include "tests/app/shell_fixture.hpp"

namespace app_testing {

namespace fs = std::filesystem;
using platform::Json;

class AppTest : public shell_testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    tally::esquecerPluginDaBarraParaTestes();
    platform::WatchSession::resetForTesting();
    platform::ui::setIdleTimerDisabled(false);
  }
  void TearDown() override {
    controlador.reset();
    tally::esquecerPluginDaBarraParaTestes();
    platform::WatchSession::resetForTesting();
    ShellTest::TearDown();
  }

  void comRecursos() {
    testing_support::writeText(app() / "Contents" / "Resources" / "Colors.plist",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Papel</key><dict>"
                               "<key>red</key><real>0.96</real><key>green</key><real>0.95</real>"
                               "<key>blue</key><real>0.9</real></dict></dict></plist>");
    testing_support::writeText(app() / "Contents" / "Resources" / "LaunchScreen.storyboard",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>initialViewController</key>"
                               "<dict><key>backgroundColor</key><string>Papel</string></dict></dict></plist>");
  }
  void comBarra() {
    fs::create_directories(app() / "Contents" / "PlugIns");
    fs::create_directory_symlink(fs::path(TALLYHOP_APP_TEST_PLUGINS) / "TallyMenuBar.bundle",
                                 app() / "Contents" / "PlugIns" / "TallyMenuBar.bundle");
  }

  // Makes the controller and loads its view (the after-load hook runs); the first document starts on the
  // run loop.
  void carregar() {
    controlador = std::make_shared<tally::TallyBridgeViewController>();
    controlador->view();
  }
  std::shared_ptr<platform::WebView> web() const { return controlador->webView(); }
  std::shared_ptr<tally::TallyNativoPlugin> nativo() const {
    return std::dynamic_pointer_cast<tally::TallyNativoPlugin>(controlador->bridge()->plugin("TallyNativo"));
  }
  void rodar() { platform::RunLoop::main().runUntilIdle(); }

  // A call from the page; its answer lands in `respostas` (id -> answer).
  void chamar(const std::string& plugin, const std::string& metodo, Json opcoes = Json::object(), int id = 0) {
    auto frame = platform::FrameInfo{true, platform::appOrigin()};
    controlador->bridge()->call(id, plugin, metodo, std::move(opcoes), frame,
                                [this, id](const platform::CallAnswer& a) { respostas[id].push_back(a); });
  }
  // Events of `event` that reach a listener attached now.
  void ouvir(const std::string& event, const std::string& plugin = "TallyNativo") {
    controlador->bridge()->addListener(plugin, event, platform::FrameInfo{true, platform::appOrigin()},
                                       [this](const std::string& e, const Json& data) {
                                         eventos.push_back(Json{{"event", e}, {"data", data}});
                                       });
  }

  std::shared_ptr<tally::TallyBridgeViewController> controlador;
  std::map<int, std::vector<platform::CallAnswer>> respostas;
  std::vector<Json> eventos;
};

}  // namespace app_testing
