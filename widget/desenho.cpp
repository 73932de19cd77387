/*
 * Draws one widget entry to a PNG file for a render request. It also exports a C function that the
 * loader finds in this library by name.
 */
#include "widget/desenho.hpp"

#include <any>

#include "platform/widgetkit/views/render.hpp"
#include "widget/com_fundo.hpp"

namespace tally {

namespace wk = platform::widgetkit;

wk::View vistaDaEntrada(const Entrada& e) { return ComFundo{e}.body(); }

// Returns false on any failure and, when `erro` is not null, stores the reason in it.
bool desenharEntrada(const wk::HostEntry& e, const wk::RenderOptions& opcoes, std::string* erro) {
  auto falha = [erro](std::string motivo) {
    if (erro) *erro = std::move(motivo);
    return false;
  };
  // The pointer form of any_cast gives null when the held value is not an Entrada.
  const Entrada* entrada = std::any_cast<Entrada>(&e.value);
  if (!entrada) return falha("the entry is not one of this widget's");

  wk::Environment env;
  // Only "dark" selects the dark scheme. Any mode other than "accented" or "vibrant" draws in full
  // colour.
  env.colorScheme = opcoes.scheme == "dark" ? wk::ColorScheme::Dark : wk::ColorScheme::Light;
  env.renderingMode = opcoes.mode == "accented"  ? wk::RenderingMode::Accented
                      : opcoes.mode == "vibrant" ? wk::RenderingMode::Vibrant
                                                 : wk::RenderingMode::FullColor;
  platform::graphics::Image imagem = wk::renderWidget(vistaDaEntrada(*entrada), opcoes.family, env);
  if (imagem.isEmpty()) return falha("could not draw the widget");
  if (!imagem.writePNG(opcoes.out)) return falha("could not write " + opcoes.out);
  return true;
}

}  // namespace tally

// What the program looks up after loading this library for a render request.
extern "C" bool tally_desenhar_entrada(const platform::widgetkit::HostEntry* e,
                                       const platform::widgetkit::RenderOptions* opcoes, std::string* erro) {
  // Null pointers give false without touching `erro`.
  return e && opcoes && tally::desenharEntrada(*e, *opcoes, erro);
}
