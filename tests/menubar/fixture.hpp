#pragma once
// A plug-in instance made the way the application makes it, with a private home, the manual clock, the
// bundled fonts, a fixed language, time zone and locale, an empty status bar and the default screen.
#include <gtest/gtest.h>

#include "menubar/notch_painel.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "menubar/textos.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/foundation/time_format.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/status_bar.hpp"
#include "tests/support/test_support.hpp"

namespace menubar_testing {

using platform::Json;
using tally::menubar::TallyMenuBar;
namespace T = tally::menubar::T;
namespace ui = platform::ui;

class BarraTest : public testing_support::HomeAndClockTest {
 protected:
  static void SetUpTestSuite() {
    platform::graphics::registerApplicationFonts(std::filesystem::path(TALLYHOP_SOURCE_DIR) / "resources" / "fonts");
  }
  void SetUp() override {
    T::definirIdiomaParaTestes("pt");
    Json semArgumentos = Json::object();
    platform::UserDefaults::setArgumentDomainForTesting(&semArgumentos);
    platform::setTimeZoneOverride("UTC");
    static const std::string locale = "pt-BR";
    platform::setFormattingLocaleOverride(&locale);
    ui::StatusBar::system().resetForTesting();
    ui::Screen::setScreens({});
  }
  void TearDown() override {
    if (barra && barra->relogio) barra->relogio->invalidate();
    for (auto t : tokens) platform::NotificationCenter::defaultCenter().removeObserver(t);
    barra.reset();
    ui::StatusBar::system().resetForTesting();
    ui::Screen::setScreens({});
    platform::setFormattingLocaleOverride(nullptr);
    platform::setTimeZoneOverride("");
    platform::UserDefaults::setArgumentDomainForTesting(nullptr);
    HomeAndClockTest::TearDown();
  }

  // `init` as the application sends it, then the main queue's first turn.
  std::shared_ptr<TallyMenuBar> iniciar() {
    barra = std::dynamic_pointer_cast<TallyMenuBar>(TallyMenuBar::classe()->allocInit());
    return barra;
  }
  void rodar() { platform::RunLoop::main().runUntilIdle(); }
  // The state as `atualizar:` leaves it, once the main queue has run.
  void estado(const Json& e) {
    barra->atualizar(platform::rt::Value(e));
    rodar();
  }
  double agora() const { return clock.nowMs(); }

  // Every "TallyAcaoDaAtividade" and "TallyTelaMac" object posted while the test runs.
  void observar(const std::string& nome, std::vector<Json>& destino) {
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        nome, {}, platform::NotificationCenter::Delivery::PostingThread,
        [&destino](const platform::Notification& n) { destino.push_back(n.object.json() ? *n.object.json() : Json()); }));
  }

  std::shared_ptr<TallyMenuBar> barra;
  std::vector<platform::NotificationCenter::Token> tokens;
};

// The status menu's lines from the appearance submenu on, in Portuguese, with the default settings.
inline const char* const kFimPt = R"(  Aparência  ‹11×11›
    ✓ Automática
      Clara
      Escura
  Configurações  ‹11×11›
    ✓ Mostrar o tempo na barra de menus
    ✓ Mostrar no notch
    ✓ Notch também sem foco
    ———
    ✓ Sons ligados
    ✓ Notificações
———
  Abrir Tallyhop  ‹12×11›
  Abrir Jardim  ‹11×11›
  Abrir Juntos  ‹14×11›
———
  Sobre o Tallyhop  ‹11×11›
  Ajuda do Tallyhop  ‹11×11›
———
  Sair do Tallyhop  ‹11×11›  ⌘Q)";

// The default screen, or one of the given width with a notch of `recorte` points between its top areas.
std::shared_ptr<ui::Screen> telaComNotch(double largura = 1512, double altura = 982, double recorte = 185,
                                         double topo = 32);

}  // namespace menubar_testing
