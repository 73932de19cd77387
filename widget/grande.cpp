/*
 * Lays out the large widget. A rounded card holds the sky, the world's picture or symbol, and the
 * particles; below it come the world's title, a one-line summary and three link buttons. mundo()
 * picks one of three worlds from d.mundo and d.terreno, and the file name, symbol, link, title and
 * summary each switch on that choice. Tintas switches every ink between the full-colour cream look
 * and the tinted look. Tapping the widget outside a button opens url().
 */
#include "widget/grande.hpp"

#include <limits>
#include <vector>

#include "widget/ceu_do_clima.hpp"
#include "widget/idioma.hpp"
#include "widget/imagens.hpp"
#include "widget/medio.hpp"

namespace tally {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// For example, 4 gives "4×4".
std::string grade(std::int64_t g) { return std::to_string(g) + "×" + std::to_string(g); }

// The separator goes only between parts, so an empty list gives an empty string.
std::string juntar(const std::vector<std::string>& partes) {
  std::string s;
  for (const std::string& p : partes) {
    if (!s.empty()) s += " · ";
    s += p;
  }
  return s;
}

// The inks of the cream card. Tinted, the system draws its own dark backdrop instead of the cream, and
// the layout is drawn as on dark like every other view.
struct Tintas {
  bool cheio;
  // Full colour uses dark ink on the cream; tinted uses white, as on dark.
  Cor titulo() const { return cheio ? paleta::tinta : Cor::white(); }
  Cor resumo() const { return cheio ? paleta::cinzaOliva : tomApagado; }
  Cor simbolo() const { return (cheio ? verdeEscuro : Cor::white()).opacity(0.5); }
};

wk::View rotuloDoBotao(const std::string& titulo, const std::string& simbolo, Tintas t) {
  wk::View face = wk::Label(titulo, simbolo)
                      .font(fonteMont(13, gfx::FontWeight::Bold))
                      .foregroundStyle(t.titulo())
                      .lineLimit(1)
                      .frame(wk::FrameLimits{.maxWidth = kInf})
                      .frame(std::nullopt, 42);
  // The face fills the width it is given at 42 points tall before Pilula wraps it.
  return Pilula{papel, Cor::clear()}.aplicar(face);
}

// Always three buttons, in this order: focus, room, shop. Each has its own link and name.
wk::View botoes(const TallyWidgetDados& d, Tintas t) {
  struct Botao {
    const char* url;
    const char* titulo;
    const char* simbolo;
    const char* nome;
  } lista[] = {{"tallyhop://comecar", porIdioma(d, "Focar", "Enfocar", "Focus"), "timer", "botaoComecar"},
               {"tallyhop://juntos", porIdioma(d, "Sala", "Sala", "Room"), "person.2", "botaoJuntos"},
               {"tallyhop://loja", porIdioma(d, "Loja", "Tienda", "Shop"), "storefront", "botaoLoja"}};
  std::vector<wk::View> v;
  for (const Botao& b : lista) v.push_back(rotuloDoBotao(b.titulo, b.simbolo, t).link(b.url).named(b.nome));
  return wk::HStack(wk::VerticalAlignment::Center, 8, std::move(v));
}

}  // namespace

Grande::Mundo Grande::mundo() const {
  if (d.mundo > 1 && d.terreno) return Mundo::terreno;
  if (d.mundo == 1) return Mundo::cidade;
  return Mundo::chacara;
}

std::string Grande::arquivo() const {
  switch (mundo()) {
    case Mundo::terreno:
      return "terreno.png";
    case Mundo::cidade:
      return "cidade.png";
    case Mundo::chacara:
      break;
  }
  return "chacara.png";
}

std::string Grande::simbolo() const {
  switch (mundo()) {
    case Mundo::terreno:
      return "square.grid.3x3";
    case Mundo::cidade:
      return "building.2";
    case Mundo::chacara:
      break;
  }
  return "house.lodge";
}

std::string Grande::url() const {
  switch (mundo()) {
    case Mundo::terreno:
      return "tallyhop://t" + std::to_string(d.mundo);
    case Mundo::cidade:
      return "tallyhop://cidade";
    case Mundo::chacara:
      break;
  }
  return "tallyhop://chacara";
}

std::string Grande::tituloDoMundo() const {
  switch (mundo()) {
    case Mundo::terreno:
      // Dereferencing is sound here because mundo() returns terreno only when d.terreno holds a
      // value.
      return !d.terreno->empty() ? *d.terreno : porIdioma(d, "Seu terreno", "Tu terreno", "Your land");
    case Mundo::cidade:
      return !d.cidade.empty() ? d.cidade : porIdioma(d, "Sua cidade", "Tu ciudad", "Your city");
    case Mundo::chacara:
      break;
  }
  return !d.chacara.empty() ? d.chacara : porIdioma(d, "Sua chácara", "Tu chacra", "Your farm");
}

std::string Grande::resumoDoMundo() const {
  const char* pecas = porIdioma(d, " peças", " piezas", " pieces");
  std::vector<std::string> partes;
  switch (mundo()) {
    case Mundo::terreno:
      // Portuguese and Spanish both read "Terreno".
      partes.push_back(idiomaDe(d) == Idioma::en ? "Land" : "Terreno");
      if (d.terrenoGrid) partes.push_back(grade(*d.terrenoGrid));
      // The piece count always appears. For example, grid 4 with 12 pieces in Portuguese gives
      // "Terreno · 4×4 · 12 peças".
      partes.push_back(std::to_string(d.terrenoPecas) + pecas);
      break;
    case Mundo::cidade:
      partes.push_back(porIdioma(d, "Cidade", "Ciudad", "City"));
      if (d.cidadeGrid) partes.push_back(grade(*d.cidadeGrid));
      partes.push_back(std::to_string(d.cidadePecas) + pecas);
      break;
    case Mundo::chacara:
      partes.push_back(std::to_string(d.vivas) + porIdioma(d, " plantas", " plantas", " plants"));
      partes.push_back(std::to_string(d.sementes) + porIdioma(d, " sementes", " semillas", " seeds"));
      // For example, 7 living plants, 3 seeds and 5 days give "7 plantas · 3 sementes · torneio em
      // 5 dias".
      if (d.torneioDias) {
        std::string n = std::to_string(*d.torneioDias);
        partes.push_back(porIdioma(d, "torneio em ", "torneo en ", "tournament in ") + n +
                         porIdioma(d, " dias", " días", " days"));
      }
      break;
  }
  return juntar(partes);
}

wk::View Grande::body() const {
  return wk::EnvironmentReader([g = *this](const wk::Environment& env) {
           const TallyWidgetDados& d = g.d;
           // Accented and vibrant renderings are treated as tinted.
           const bool cheio = env.renderingMode == wk::RenderingMode::FullColor;
           const Tintas t{cheio};
           std::vector<wk::View> camadas;
           // The sky is drawn only in full colour: the scene's weather when there is one, with
           // dark matching the scheme, and otherwise a fixed pale green gradient.
           if (cheio) {
             if (d.cena)
               camadas.push_back(CeuDoClima{*d.cena, env.colorScheme == wk::ColorScheme::Dark}.body());
             else
               camadas.push_back(wk::ColorView(wk::linearGradient({{0.93, 0.95, 0.89, 1}, {0.87, 0.91, 0.79, 1}},
                                                                  wk::UnitPoint::top(), wk::UnitPoint::bottom()))
                                     .named("ceuFixo"));
           }
           // In full colour the picture is fitted inside 8 points of padding. Tinted, it fills the
           // card and is clipped, since there is no sky underneath. Without a picture, the world's
           // symbol takes its place.
           if (auto figura = imagemDoGrupo(g.arquivo(), 330, !cheio)) {
             wk::View v = wk::ImageView(*figura).resizable();
             if (cheio)
               v = v.scaledToFit().padding(8);
             else
               v = v.scaledToFill().frame(wk::FrameLimits{.minWidth = 0, .maxWidth = kInf, .minHeight = 0, .maxHeight = kInf}).clipped();
             camadas.push_back(v.accentedDesaturated().named("figura"));
           } else {
             // Centred in the whole card: tinted there is no sky to give the card its size, and a card
             // shrunk to the symbol would have the symbol's corners cut by its rounded clip.
             camadas.push_back(wk::SystemImage(g.simbolo())
                                   .font(gfx::Font::system(44))
                                   .foregroundStyle(t.simbolo())
                                   .named("simbolo")
                                   .frame(wk::FrameLimits{.maxWidth = kInf, .maxHeight = kInf}));
           }
           // Particles appear only in full colour with a particle kind. They take no hits, so taps
           // reach the card beneath.
           if (cheio && d.cena && d.cena->particula)
             camadas.push_back(ParticulasParadas{*d.cena}.body().allowsHitTesting(false).named("particulas"));
           // The card is clipped to 20-point rounded corners and is at most 190 points tall.
           wk::View cartao = wk::ZStack(wk::Alignment::center(), std::move(camadas))
                                 .clipShape(wk::Shape::roundedRectangle(20, gfx::CornerStyle::Continuous))
                                 .frame(wk::FrameLimits{.maxHeight = 190})
                                 .named("cartao");
           return wk::VStack(wk::HorizontalAlignment::Leading, 10,
                             {cartao,
                              wk::Text(g.tituloDoMundo())
                                  .font(fonteMont(17, gfx::FontWeight::Bold))
                                  .foregroundStyle(t.titulo())
                                  .named("titulo"),
                              wk::Text(g.resumoDoMundo())
                                  .font(fonteMont(12.5, gfx::FontWeight::Semibold))
                                  .foregroundStyle(t.resumo())
                                  .lineLimit(1)
                                  .named("resumo"),
                              botoes(d, t)});
         })
      .widgetURL(url());
}

}  // namespace tally
