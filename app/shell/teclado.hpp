#pragma once
// Keyboard focus and the title bar on the Mac: the AppKit window that hosts the scene's window made key,
// the web view given back the first responder, and the AppKit title bar kept transparent, title-less and
// full-size. AppKit is reached only by class name and key-value coding; what is not found ends a repair
// quietly (a missing AppKit window is logged when a reason was given).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime.hpp"
#include "platform/ui/responder.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/window.hpp"

namespace tally {

// The full-size-content bit of an AppKit window's style mask, and the hidden title visibility.
inline constexpr std::uint64_t kMascaraConteudoInteiro = 0x8000;
inline constexpr std::int64_t kTituloOculto = 1;

// The responder the last probe found (held weakly); the probe is the action "tallyAcharPrimeiro", which
// every responder answers by storing itself here.
std::shared_ptr<platform::ui::Responder> primeiroAchado();

// A click recogniser that never recognises: when touches begin it runs `acao`, then fails, so the click
// reaches the page unchanged.
class TallyToqueTeclado : public platform::ui::GestureRecognizer {
 public:
  static platform::rt::ClassRef classe();  // "TallyToqueTeclado"
  TallyToqueTeclado();
  std::function<void()> acao;
  void touchesBegan(platform::ui::Point where) override;
};

// The AppKit application object ("NSApplication" by name, its "sharedApplication"), or none.
platform::rt::Id aplicacaoAppKit();

}  // namespace tally
