// Arbitrary JSON into the plug-in's state intake, then everything that reads the state: the getters, the
// status item, the menu and the header card.
#include <cstddef>
#include <cstdint>

#include "menubar/cabecalho_menu.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/log.hpp"
#include "platform/graphics/canvas.hpp"
#include "platform/ui/menu.hpp"

using namespace tally::menubar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once for all inputs: logging off, an empty argument domain for defaults, and the menu
  // bar made through its class.
  static std::shared_ptr<TallyMenuBar> barra = [] {
    platform::setLogToStandardError(false);
    platform::Json vazio = platform::Json::object();
    platform::UserDefaults::setArgumentDomainForTesting(&vazio);
    return std::dynamic_pointer_cast<TallyMenuBar>(TallyMenuBar::classe()->allocInit());
  }();
  auto j = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Bytes that do not parse as JSON are skipped.
  if (!j) return 0;
  barra->atualizar(platform::rt::Value(*j));
  // Runs work that atualizar queued on the main loop before the state is read.
  platform::RunLoop::main().runUntilIdle();
  barra->tique();
  barra->linhaFase();
  barra->apoio();
  barra->hojeTxt();
  barra->progresso();
  auto menu = std::make_shared<platform::ui::Menu>();
  barra->menuNeedsUpdate(*menu);
  barra->menuDidClose(*menu);
  // Header card drawn on a 300 by 102 canvas.
  platform::graphics::Canvas c({300, 102});
  Contexto cx{c};
  CabecalhoMenu(barra).desenhar(cx);
  return 0;
}
