/*
 * Registers a renderer that loads the drawing library on its first render request and passes each
 * request on to that library's exported function.
 */
#include "widget/desenho_carga.hpp"

#include <string>

#include "platform/foundation/dynamic_library.hpp"
#include "platform/widgetkit/runner.hpp"

namespace tally {

namespace wk = platform::widgetkit;

namespace {
using Desenhar = bool (*)(const wk::HostEntry*, const wk::RenderOptions*, std::string*);

Desenhar carregarDesenho() {
  return reinterpret_cast<Desenhar>(platform::loadLibrarySymbol("libtallywidgetviews.so", "tally_desenhar_entrada"));
}
}  // namespace

void registrarDesenho() {
  wk::registerRenderer([](const wk::WidgetConfiguration&, const wk::HostEntry& e, const wk::RenderOptions& opcoes,
                          std::string* erro) {
    // Loaded once, on the first render. A failed load stays null, so every later request fails
    // with the same message and the load is not tried again.
    static const Desenhar desenhar = carregarDesenho();
    if (!desenhar) {
      if (erro) *erro = "the drawing library could not be loaded";
      return false;
    }
    return desenhar(&e, &opcoes, erro);
  });
}

}  // namespace tally
