/*
 * Builds the weather card's sky and its still particles as layered widget views. CeuDoClima::body
 * reads the card's size through a GeometryReader and takes night from either the dark appearance
 * or the scene's night flag. It stacks a gradient sky, then the rays and sun by day or the moon
 * and stars by night, and frames every layer to the card. ParticulasParadas puts one shape at each
 * fixed particle position, shaped by the scene's particle kind and coloured in turn from its
 * colour list. Every colour text goes through corDeHex, which drops the first character and reads
 * the rest with lerHex.
 */
#include "widget/ceu_do_clima.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/text.hpp"

namespace tally {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// The rays' light at full strength; each ray then takes its own opacity from tabelaDeRaios.
constexpr Cor kLuzDoRaio{1.0, 236 / 255.0, 170 / 255.0, 1};
constexpr Cor kEstrela{0.81, 0.91, 0.82, 1};

// Used for the ray tips and the particle rotations, which the tables give in degrees.
double radianos(double graus) { return graus * gfx::kPi / 180; }

// Sizes and places the scene gives in points. Far beyond the card they look the same as at this bound, and
// kept within it the drawing never meets lengths the canvas cannot take.
double medida(double v) { return std::clamp(v, -10000.0, 10000.0); }

// Takes an optional sign and then one or more hex digits. No digits, any other character, or a
// magnitude past the signed 64-bit range gives none. For example, "ffecaa" gives 0xffecaa, and
// "-1" gives all 64 bits set.
std::optional<std::uint64_t> lerHex(std::string_view s) {
  bool negativo = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negativo = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // A negative value may reach 2^63 (the most negative signed value); a positive one stops at 2^63
  // - 1.
  const std::uint64_t limite = negativo ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  for (char c : s) {
    int digito;
    if (c >= '0' && c <= '9')
      digito = c - '0';
    else if (c >= 'a' && c <= 'f')
      digito = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digito = c - 'A' + 10;
    else
      return std::nullopt;
    // Checked before the multiply, so the value can never wrap: v * 16 + digito stays within
    // limite exactly when v is at most (limite - digito) / 16, rounded down.
    if (v > (limite - static_cast<std::uint64_t>(digito)) / 16) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(digito);
  }
  // Unsigned negation, so "-1" becomes 0xffffffffffffffff, whose low three bytes read as white.
  return negativo ? std::uint64_t{0} - v : v;  // two's complement of a negative value
}

// The three points are offsets from the rectangle's origin, so callers give them in the card's own
// coordinates.
wk::Shape triangulo(gfx::Point a, gfx::Point b, gfx::Point c) {
  return wk::Shape::custom([a, b, c](const gfx::Rect& r) {
    gfx::Path p;
    p.moveTo({r.x + a.x, r.y + a.y});
    p.lineTo({r.x + b.x, r.y + b.y});
    p.lineTo({r.x + c.x, r.y + c.y});
    p.close();
    return p;
  });
}

// The sun's size is clamped and cannot go below 0. With a veil the sun is blurred and slightly
// transparent. The offset puts its right side at 0.92 of the card's width and its top at the
// scene's topo.
wk::View sol(const Sol& s, double W) {
  const Cor c0 = corDeHex(s.cores[0]), c1 = corDeHex(s.cores[1]);
  const double T = std::max(0.0, medida(s.tam));
  const bool veu = s.veu.value_or(false);
  wk::RadialGradientStyle g;
  // The first colour is at the centre and the second is solid out to 0.6 of the radius, then it
  // fades out by 0.73. For example, with tam 100 the radius is 50, so the disc is solid to 30
  // points and clear beyond 36.5.
  g.stops = {{0, c0}, {0.6, c1}, {0.73, c1.opacity(0)}};
  g.center = wk::UnitPoint::center();
  g.startRadius = 0;
  g.endRadius = T / 2;
  return wk::Shape::circle()
      .fill(g)
      .frame(T, T)
      .shadow(c1.opacity(0.4), 0.32 * T)
      .blur(veu ? 0.8 : 0)
      .opacity(veu ? 0.9 : 1)
      .named("sol")
      .offset(0.92 * W - T, medida(s.topo));
}

// A fixed 26-point disc whose right side sits at 0.91 of the width, 16 points down. An empty `lua`
// text reads as black.
wk::View lua(const std::string& texto, double W) {
  const Cor L = corDeHex(texto);
  // The veil shows only outside a circle moved up and left: a shaded crescent toward the lower right.
  wk::View mascara = wk::ZStack(wk::Alignment::center(),
                                {wk::ColorView(Cor::black()),
                                 wk::Shape::circle().fill(Cor::black()).offset(-6, -4).blendMode(gfx::BlendMode::DestinationOut)})
                         .compositingGroup();
  // A 12% black wash limited by the mask above.
  wk::View veu = wk::Shape::circle().fill(Cor::black(0.12)).mask(mascara);
  return wk::ZStack(wk::Alignment::center(), {wk::Shape::circle().fill(L), veu})
      .clipShape(wk::Shape::circle())
      .frame(26, 26)
      .shadow(L.opacity(0.3), 11)
      .named("lua")
      .offset(0.91 * W - 26, 16);
}

}  // namespace

// For example, "#ffecaa" leaves "ffecaa", which gives red 1, green 236/255 and blue 170/255 (the
// rays' light). Both "#" alone and "#zz" give opaque black.
Cor corDeHex(std::string_view texto) {
  constexpr Cor preto{0, 0, 0, 1};
  // The first character is a whole user-perceived character ("#" with a combining mark on it included);
  // text that is not UTF-8 has no characters to count.
  if (platform::filterCharacters(texto, [](const platform::CharacterKind&) { return true; }) != texto) return preto;
  // The min keeps substr within the text even if the prefix were reported longer than the text.
  std::string_view resto = texto.substr(std::min(platform::prefixOfCharacters(texto, 1).size(), texto.size()));
  if (resto.empty()) return preto;
  const std::uint64_t v = lerHex(resto).value_or(0);
  // Only the low 24 bits count, so "#1ffecaa" gives the same colour as "#ffecaa".
  return {double((v >> 16) & 0xff) / 255, double((v >> 8) & 0xff) / 255, double(v & 0xff) / 255, 1};
}

wk::View CeuDoClima::body() const {
  return wk::GeometryReader([cena = cena, escuro = escuro](gfx::Size tamanho) {
    const double W = tamanho.width, H = tamanho.height;
    // The dark appearance turns any scene into night.
    const bool noturno = escuro || cena.noite;
    const ListaDeTextos& textos = noturno ? cena.ceuEscuro : cena.ceu;
    wk::LinearGradientStyle ceu;
    ceu.start = wk::UnitPoint::top();
    ceu.end = wk::UnitPoint::bottom();
    // One stop per location that has a text. Texts past the fourth are ignored, and fewer than
    // four give fewer stops.
    for (std::size_t i = 0; i < std::min(textos.size(), locaisDoCeu.size()); ++i)
      ceu.stops.push_back({locaisDoCeu[i], corDeHex(textos[i])});

    std::vector<wk::View> camadas{wk::ColorView(ceu).named("ceu")};
    if (!noturno && cena.raios.value_or(false)) {
      // All rays start near the top right corner. R is 1.6 times the longer side, so every tip
      // falls well outside the card.
      const gfx::Point C{0.92 * W, 0.04 * H};
      const double R = 1.6 * std::max(W, H);
      // 0° points up and angles grow clockwise, with y growing downward. For example, 208° has a
      // sine of about -0.47 and a cosine of about -0.88, so the tip lies down and to the left of
      // C.
      auto ponta = [&](double graus) {
        return gfx::Point{C.x + R * std::sin(radianos(graus)), C.y - R * std::cos(radianos(graus))};
      };
      for (std::size_t i = 0; i < tabelaDeRaios.size(); ++i) {
        const LinhaDoRaio& r = tabelaDeRaios[i];
        camadas.push_back(triangulo(C, ponta(r.inicio), ponta(r.fim))
                              .fill(kLuzDoRaio.opacity(r.opacidade))
                              .named("raio" + std::to_string(i)));
      }
    }
    // The sun needs exactly two colours, because sol reads cores[0] and cores[1].
    if (!noturno && cena.sol && cena.sol->cores.size() == 2) camadas.push_back(sol(*cena.sol, W));
    if (noturno) {
      camadas.push_back(lua(cena.lua, W));
      for (std::size_t i = 0; i < tabelaDeEstrelas.size(); ++i) {
        const LinhaDaEstrela& e = tabelaDeEstrelas[i];
        // A star's diameter is 2.6 times its table size; its offset is its share of the card.
        camadas.push_back(wk::Shape::circle()
                              .fill(kEstrela.opacity(0.6))
                              .frame(2.6 * e.tamanho, 2.6 * e.tamanho)
                              .named("estrela" + std::to_string(i))
                              .offset(e.x * W, e.y * H));
      }
    }
    // Each layer framed to the card, so that a sun larger than the card neither grows the stack nor
    // stretches the sky under it.
    for (wk::View& c : camadas) c = c.frame(W, H, wk::Alignment::topLeading());
    return wk::ZStack(wk::Alignment::topLeading(), std::move(camadas)).frame(W, H, wk::Alignment::topLeading());
  });
}

// A missing particle kind, or any unknown kind, gives small 3.5-point dots. An empty colour list
// paints every particle white. Otherwise the colours cycle: with three colours, particle 4 takes
// colour 1 (4 % 3).
wk::View ParticulasParadas::body() const {
  return wk::GeometryReader([cena = cena](gfx::Size tamanho) {
    const double W = tamanho.width, H = tamanho.height;
    const std::string tipo = cena.particula.value_or("");
    std::vector<wk::View> particulas;
    for (std::size_t i = 0; i < posicoesDasParticulas.size(); ++i) {
      const LinhaDaParticula& p = posicoesDasParticulas[i];
      const Cor cor = cena.cores.empty() ? corDeHex("#ffffff") : corDeHex(cena.cores[i % cena.cores.size()]);
      wk::View forma;
      if (tipo == "neve")
        forma = wk::Shape::circle().fill(cor.opacity(0.9)).frame(6, 6).shadow(Cor::black(0.08), 1);
      else if (tipo == "folha")
        forma = wk::Shape::ellipse().fill(cor).frame(11, 6);
      else if (tipo == "petala")
        forma = wk::Shape::ellipse().fill(cor.opacity(0.95)).frame(8, 5.5);
      else if (tipo == "gota")
        forma = wk::Shape::capsule(gfx::CornerStyle::Continuous).fill(cor.opacity(0.85)).frame(1.6, 11);
      else if (tipo == "vagalume")
        forma = wk::Shape::circle().fill(cor).frame(4, 4).shadow(cor, 3);
      else
        forma = wk::Shape::circle().fill(cor.opacity(0.8)).frame(3.5, 3.5);
      // Every drop leans the same way.
      const double rotacao = tipo == "gota" ? 20 : p.rotacao;
      // Placed with position at the table's shares of the card, not offset like the sky layers.
      particulas.push_back(
          forma.rotationEffect(radianos(rotacao)).named("particula" + std::to_string(i)).position(p.x * W, p.y * H));
    }
    return wk::ZStack(wk::Alignment::topLeading(), std::move(particulas)).frame(W, H, wk::Alignment::topLeading());
  });
}

}  // namespace tally
