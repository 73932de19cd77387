#include "widget/desenho.hpp"

#include <any>

#include "platform/widgetkit/views/render.hpp"
#include "widget/fonte_cores.hpp"
#include "widget/pequeno.hpp"

namespace tally {

namespace wk = platform::widgetkit;

std::optional<wk::View> vistaDaEntrada(const Entrada& e, wk::WidgetFamily familia) {
  if (familia != wk::WidgetFamily::SystemSmall) return std::nullopt;
  wk::View fundo = wk::EnvironmentReader([](const wk::Environment& env) {
    if (env.colorScheme == wk::ColorScheme::Dark)
      return wk::ColorView(
          wk::linearGradient({fundoEscuroTopo, fundoEscuroBase}, wk::UnitPoint::top(), wk::UnitPoint::bottom()));
    return wk::ColorView(papel);
  });
  return Pequeno{e.d, e.date}.body().containerBackground(fundo);
}

bool desenharEntrada(const wk::HostEntry& e, const wk::RenderOptions& opcoes, std::string* erro) {
  auto falha = [erro](std::string motivo) {
    if (erro) *erro = std::move(motivo);
    return false;
  };
  const Entrada* entrada = std::any_cast<Entrada>(&e.value);
  if (!entrada) return falha("the entry is not one of this widget's");
  auto vista = vistaDaEntrada(*entrada, opcoes.family);
  if (!vista)
    return falha("no layout for the " + std::string(wk::familyName(opcoes.family)) +
                 " family yet; only small can be drawn");

  wk::Environment env;
  env.colorScheme = opcoes.scheme == "dark" ? wk::ColorScheme::Dark : wk::ColorScheme::Light;
  env.renderingMode = opcoes.mode == "accented"  ? wk::RenderingMode::Accented
                      : opcoes.mode == "vibrant" ? wk::RenderingMode::Vibrant
                                                 : wk::RenderingMode::FullColor;
  platform::graphics::Image imagem = wk::renderWidget(*vista, opcoes.family, env);
  if (imagem.isEmpty()) return falha("could not draw the widget");
  if (!imagem.writePNG(opcoes.out)) return falha("could not write " + opcoes.out);
  return true;
}

}  // namespace tally

// What the program looks up after loading this library for a render request.
extern "C" bool tally_desenhar_entrada(const platform::widgetkit::HostEntry* e,
                                       const platform::widgetkit::RenderOptions* opcoes, std::string* erro) {
  return e && opcoes && tally::desenharEntrada(*e, *opcoes, erro);
}
