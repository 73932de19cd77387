#include "widget/desenho_carga.hpp"

#include <dlfcn.h>

#include <string>

#include "platform/widgetkit/runner.hpp"

namespace tally {

namespace wk = platform::widgetkit;

namespace {
using Desenhar = bool (*)(const wk::HostEntry*, const wk::RenderOptions*, std::string*);

Desenhar carregarDesenho() {
  // Found through the program's run path: the bundle's Frameworks folder.
  void* biblioteca = ::dlopen("libtallywidgetviews.so", RTLD_NOW | RTLD_LOCAL);
  if (!biblioteca) return nullptr;
  return reinterpret_cast<Desenhar>(::dlsym(biblioteca, "tally_desenhar_entrada"));
}
}  // namespace

void registrarDesenho() {
  wk::registerRenderer([](const wk::WidgetConfiguration&, const wk::HostEntry& e, const wk::RenderOptions& opcoes,
                          std::string* erro) {
    static const Desenhar desenhar = carregarDesenho();
    if (!desenhar) {
      if (erro) *erro = "the drawing library could not be loaded";
      return false;
    }
    return desenhar(&e, &opcoes, erro);
  });
}

}  // namespace tally
