// The widget as the desktop shows it, compared with reference pictures under tests/widget/references/,
// and the numbers its look is made of (palette, faces and sizes, symbols, spacings) against their fixed
// values, so that a changed constant is caught even after the pictures are rewritten.
//
// Every picture is drawn at the same entry date on the manual clock, with the bundled fonts, in pt-BR and
// São Paulo time, from pictures of the app group drawn here.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/widgetkit/views/render.hpp"
#include "tests/support/reference_picture.hpp"
#include "tests/widget/vistas_apoio.hpp"
#include "widget/ceu_do_clima.hpp"
#include "widget/desenho.hpp"
#include "widget/fonte_cores.hpp"
#include "widget/imagens.hpp"
#include "widget/medio.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
using namespace vistas_apoio;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

using wk::ColorScheme;
using wk::RenderingMode;
using wk::WidgetFamily;

namespace {

// ---- the app group's pictures, as the main application would leave them

using Desenho = std::function<void(gfx::Canvas&)>;

// Returns a closed three-point path, used for the pot's body and the house roof.
gfx::Path triangulo(gfx::Point a, gfx::Point b, gfx::Point c) {
  gfx::Path p;
  p.moveTo(a);
  p.lineTo(b);
  p.lineTo(c);
  p.close();
  return p;
}

// Draws a w × h ellipse centred on centro and turned by graus degrees. save and restore keep the
// translation and rotation from affecting later drawing.
void folha(gfx::Canvas& c, gfx::Point centro, double graus, double w, double h, gfx::Color cor) {
  c.save();
  c.translate(centro.x, centro.y);
  c.rotate(graus * gfx::kPi / 180);
  c.fill(gfx::Path::ellipse({-w / 2, -h / 2, w, h}), cor);
  c.restore();
}

// Coordinates fit the 60 × 100 plant canvases. The rim is drawn last so it overlaps the tops of
// the triangle and rectangle that form the body.
void vaso(gfx::Canvas& c) {
  c.fill(triangulo({14, 66}, {46, 66}, {30, 100}), gfx::Color{0.76, 0.42, 0.27, 1});
  c.fill(gfx::Path::rect({16, 76, 28, 24}), gfx::Color{0.76, 0.42, 0.27, 1});
  c.fill(gfx::Path::roundedRect({10, 62, 40, 9}, 3), gfx::Color{0.66, 0.34, 0.21, 1});
}

// The stem rises from (30, 63), just under the rim, to (31, topo). Its control point at x = 27
// halfway up bends it slightly to the left, and round caps soften both ends.
void caule(gfx::Canvas& c, double topo) {
  gfx::Path p;
  p.moveTo({30, 63});
  p.quadTo({27, (63 + topo) / 2}, {31, topo});
  gfx::StrokeStyle s;
  s.width = 3;
  s.cap = gfx::LineCap::Round;
  c.stroke(p, gfx::Color{0.33, 0.55, 0.22, 1}, s);
}

// The two leaf greens are alternated between the plants' leaves.
const gfx::Color kFolha{0.42, 0.66, 0.28, 1}, kFolhaEscura{0.3, 0.52, 0.2, 1};

// A sprout in its pot.
void planta(gfx::Canvas& c) {
  // The pot and stem are drawn first so the leaves cover the stem where they meet.
  vaso(c);
  caule(c, 34);
  folha(c, {21, 38}, -35, 20, 10, kFolha);
  folha(c, {40, 32}, 30, 22, 11, kFolhaEscura);
}

// The same pot, grown, with a flower.
void plantaAdulta(gfx::Canvas& c) {
  vaso(c);
  caule(c, 14);
  folha(c, {19, 50}, -30, 22, 10, kFolhaEscura);
  folha(c, {42, 44}, 30, 24, 11, kFolha);
  folha(c, {18, 28}, -45, 20, 9, kFolha);
  folha(c, {41, 24}, 40, 20, 9, kFolhaEscura);
  // Five 8 × 8 petals are placed 72° apart on a radius of 6 around (31, 12); the -4 offsets centre
  // each circle on its point. The yellow centre at (27, 8, 8, 8) is also centred on (31, 12) and
  // is drawn after, so it covers the petals' inner edges.
  for (int i = 0; i < 5; ++i) {
    double a = i * 2 * gfx::kPi / 5;
    c.fill(gfx::Path::ellipse({31 + 6 * std::cos(a) - 4, 12 + 6 * std::sin(a) - 4, 8, 8}), gfx::Color{0.93, 0.55, 0.62, 1});
  }
  c.fill(gfx::Path::ellipse({27, 8, 8, 8}), gfx::Color{0.98, 0.82, 0.33, 1});
}

// The ellipse runs from x = -40 to 440, wider than the 400-wide canvases, and starts at y = 150;
// its lower half falls below the 220-tall canvas.
void colina(gfx::Canvas& c) {
  c.fill(gfx::Path::ellipse({-40, 150, 480, 140}), gfx::Color{0.55, 0.72, 0.36, 1});
}

// The trunk is 6 wide and r tall, ending at base. The crown spans from base - 2.1r down to base -
// 0.6r, so it covers the trunk's upper 0.4r.
void arvore(gfx::Canvas& c, double x, double base, double r) {
  c.fill(gfx::Path::rect({x - 3, base - r, 6, r}), gfx::Color{0.45, 0.31, 0.2, 1});
  c.fill(gfx::Path::ellipse({x - r * 0.7, base - r * 2.1, r * 1.4, r * 1.5}), kFolhaEscura);
}

// A farmhouse between trees and a field, on a hill with the sky left clear.
void chacara(gfx::Canvas& c) {
  colina(c);
  // Five field rows, 18 apart; odd rows sit 3 px lower.
  for (int i = 0; i < 5; ++i)
    c.fill(gfx::Path::roundedRect({40.0 + i * 18, 178.0 + (i % 2) * 3, 12, 26}, 5), gfx::Color{0.78, 0.7, 0.34, 1});
  // House body, roof, chimney, door and window, drawn in that order so each later part lies on the
  // earlier ones.
  c.fill(gfx::Path::rect({196, 118, 84, 58}), gfx::Color{0.96, 0.91, 0.8, 1});
  c.fill(triangulo({186, 120}, {238, 84}, {290, 120}), gfx::Color{0.72, 0.3, 0.22, 1});
  c.fill(gfx::Path::rect({262, 88, 10, 22}), gfx::Color{0.55, 0.25, 0.2, 1});
  c.fill(gfx::Path::rect({230, 142, 18, 34}), gfx::Color{0.45, 0.31, 0.2, 1});
  c.fill(gfx::Path::rect({204, 130, 16, 14}), gfx::Color{0.55, 0.75, 0.88, 1});
  arvore(c, 320, 178, 22);
  arvore(c, 352, 184, 16);
  arvore(c, 160, 182, 18);
}

// A row of buildings with lit windows.
void cidade(gfx::Canvas& c) {
  colina(c);
  struct Predio {
    double x, w, h;
    gfx::Color cor;
  } predios[] = {{70, 44, 70, {0.62, 0.66, 0.74, 1}},
                 {118, 38, 104, {0.78, 0.72, 0.62, 1}},
                 {160, 52, 84, {0.55, 0.6, 0.7, 1}},
                 {216, 36, 122, {0.84, 0.78, 0.68, 1}},
                 {256, 48, 64, {0.66, 0.7, 0.78, 1}}};
  // Windows start 8 below each roof, one row every 14 while y < 168, and one column every 12 from
  // 7 in while a 7-wide window leaves 5 to the right. For the first building (x 70, width 44,
  // height 70) that gives columns at 77, 89 and 101 and rows at 114, 128, 142 and 156.
  for (const Predio& p : predios) {
    c.fill(gfx::Path::rect({p.x, 176 - p.h, p.w, p.h}), p.cor);
    for (double y = 176 - p.h + 8; y < 168; y += 14)
      for (double x = p.x + 7; x + 7 <= p.x + p.w - 5; x += 12)
        c.fill(gfx::Path::rect({x, y, 7, 7}), gfx::Color{0.99, 0.9, 0.55, 1});
  }
  arvore(c, 330, 182, 14);
}

// Four by four tiles of land seen from above and aside.
void terreno(gfx::Canvas& c) {
  const gfx::Color cores[] = {{0.58, 0.74, 0.38, 1}, {0.5, 0.68, 0.33, 1}, {0.74, 0.62, 0.42, 1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Each tile is a diamond 70 wide and 35 tall. The grid steps of 36 and 18 are just over its
      // half sizes of 35 and 17.5, which leaves thin seams between tiles.
      const double x = 200 + (i - j) * 36, y = 70 + (i + j) * 18;
      gfx::Path p;
      p.moveTo({x, y});
      p.lineTo({x + 35, y + 17.5});
      p.lineTo({x, y + 35});
      p.lineTo({x - 35, y + 17.5});
      p.close();
      c.fill(p, cores[(i * 3 + j) % 3]);
    }
  }
  arvore(c, 200, 112, 10);
  arvore(c, 236, 148, 9);
}

// Runs desenho on a fresh canvas of the given size and writes the PNG into the group container;
// ASSERT_TRUE fails the test if the write fails.
void gravar(const std::string& nome, gfx::Size tamanho, const Desenho& desenho) {
  gfx::Canvas c(tamanho);
  desenho(c);
  ASSERT_TRUE(c.makeImage().writePNG(*platform::containerForGroup(kGrupo) / nome));
}

// ---- records

TallyWidgetDados registro() {
  // The base record: Portuguese, 75 of 120 minutes today, a 7-day streak, seven week bars whose
  // last label is today, and kEm as the update time.
  TallyWidgetDados d;
  d.idioma = "pt";
  d.hojeMin = 75;
  d.metaMin = 120;
  d.streak = 7;
  d.semana = {32, 0, 75, 48, 110, 64, 75};
  d.semanaRot = {"seg", "ter", "qua", "qui", "sex", "sáb", "hoje"};
  d.chacara = "Minha chácara";
  d.vivas = 43;
  d.sementes = 62;
  d.torneioDias = 16;
  d.atualizado = kEm;
  return d;
}

// A phase running at kEm: `feitos` minutes gone, `faltam` to go, in cycle `ciclo` of `ciclos`.
TallyWidgetDados emFase(const char* fase, int feitos, int faltam, int ciclo, int ciclos) {
  // The start lies feitos minutes before kEm and the end faltam minutes after it, so the phase
  // lasts feitos + faltam minutes.
  return com(registro(), [&](auto& d) {
    d.focoInicio = kEm - feitos * kMin;
    d.focoFim = kEm + faltam * kMin;
    d.focoFase = fase;
    d.ciclo = ciclo;
    d.ciclos = ciclos;
  });
}

// A focus phase of 25 minutes, 10 gone; a plant name long enough for two lines.
TallyWidgetDados foco() {
  // A 25-minute phase, 10 minutes gone, cycle 2 of 4.
  return com(emFase("foco", 10, 15, 2, 4), [](auto& d) { d.planta = "Manjericão roxo da varanda"; });
}

// A 5-minute break, 2 minutes gone.
TallyWidgetDados pausa() { return emFase("pausa", 2, 3, 2, 4); }

// Paused with 754 of 1500 seconds left (12:34), cycle 1 of 4, with a short plant name.
TallyWidgetDados pausado() {
  return com(registro(), [](auto& d) {
    d.focoPausado = true;
    d.focoFase = "foco";
    d.focoResto = 754;
    d.focoTotal = 1500;
    d.ciclo = 1;
    d.ciclos = 4;
    d.planta = "Hortelã";
  });
}

// A long break (any phase but focus counts as a break), 5 of 15 minutes gone.
TallyWidgetDados pausaLonga() { return emFase("pausaLonga", 5, 10, 4, 4); }

// A focus phase of 90 minutes, 15 gone: the time no longer fits at its usual size.
TallyWidgetDados focoDeMaisDeUmaHora() {
  // 75 minutes are left at kEm, so the time needs an hours field.
  return com(emFase("foco", 15, 75, 1, 2), [](auto& d) { d.planta = "Samambaia"; });
}

// Focus in a study room, running on another device.
TallyWidgetDados salaEmOutroAparelho() {
  return com(foco(), [](auto& d) {
    d.sala = "Estudo 3B";
    d.outro = true;
  });
}

// The same paused record as pausado(), but in a break, so the dial gets break colours.
TallyWidgetDados pausaPausada() {
  return com(pausado(), [](auto& d) { d.focoFase = "pausa"; });
}

// A break with no streak yet: no streak line.
TallyWidgetDados pausaSemFogon() {
  // A streak of 0 is what drops the streak line.
  return com(pausa(), [](auto& d) { d.streak = 0; });
}

TallyWidgetDados metaBatida() {
  // 135 minutes passes the 120-minute goal.
  return com(registro(), [](auto& d) { d.hojeMin = 135; });
}

TallyWidgetDados concluido() {
  // A "fim" phase with 4 of 4 cycles and 130 minutes today; there is no start or end instant, so
  // only the phase marks it finished.
  return com(registro(), [](auto& d) {
    d.focoFase = "fim";
    d.ciclo = 4;
    d.ciclos = 4;
    d.hojeMin = 130;
  });
}

TallyWidgetDados semConta() {
  // Only semConta is set, so every other field keeps its default.
  return com(TallyWidgetDados{}, [](auto& d) { d.semConta = true; });
}

// By day: rays, a two-colour sun and leaves in the wind.
CenaClima dia() {
  // Light and dark three-colour skies, rays, and a sun of side 54 drawn as a two-colour gradient
  // with no veil.
  CenaClima c;
  c.ceu = {"#8fc3ea", "#bfe0f2", "#f6f1dc"};
  c.ceuEscuro = {"#0e1a33", "#233457", "#4a5878"};
  c.raios = true;
  c.lua = "#f2eccc";
  c.sol = Sol{{"#fff6c8", "#ffd36b"}, 54, 14, std::nullopt};
  c.particula = "folha";
  c.cores = {"#7fae4e", "#c9a25b"};
  return c;
}

// By night: the moon, the stars and fireflies.
CenaClima noite() {
  // Copies the day and switches it to night, with fireflies in a single colour.
  CenaClima c = dia();
  c.noite = true;
  c.particula = "vagalume";
  c.cores = {"#f7e27a"};
  return c;
}

// Other weathers by day: snow under a veiled sun, rain, petals in the sun, and a kind the widget does not
// know (small dots).
CenaClima neve() {
  // Pale sky without rays; the sun's last field set to true gives the veiled sun.
  CenaClima c = dia();
  c.ceu = {"#c9d6e2", "#dfe6ec", "#f1f3f4"};
  c.raios = false;
  c.sol = Sol{{"#fffaf0", "#f3e6c4"}, 48, 18, true};
  c.particula = "neve";
  c.cores = {"#ffffff", "#e6eef5"};
  return c;
}

CenaClima chuva() {
  CenaClima c = dia();
  c.ceu = {"#7d8b99", "#a3afba", "#c8d0d6"};
  // Rain clears both optionals, so neither rays nor a sun are drawn.
  c.raios.reset();
  c.sol.reset();
  c.particula = "gota";
  c.cores = {"#5f7fa3"};
  return c;
}

CenaClima petalas() {
  CenaClima c = dia();
  c.particula = "petala";
  c.cores = {"#f2a7b8", "#f7d1da"};
  return c;
}

CenaClima garoa() {
  // Rain's sky with a particle kind that no other case uses, drawn in one dark blue.
  CenaClima c = chuva();
  c.particula = "garoa";
  c.cores = {"#44607e"};
  return c;
}

TallyWidgetDados fazendaDeDia() {
  return com(registro(), [](auto& d) { d.cena = dia(); });
}

TallyWidgetDados cidadeDeNoite() {
  return com(registro(), [](auto& d) {
    // World 1 is the city, with its grid and piece counts, under the night scene.
    d.mundo = 1;
    d.cidade = "Vila Nova";
    d.cidadeGrid = 5;
    d.cidadePecas = 12;
    d.cena = noite();
  });
}

TallyWidgetDados terrenoVale() {
  return com(registro(), [](auto& d) {
    // World 2 is the land, also under the day scene.
    d.mundo = 2;
    d.terreno = "Vale";
    d.terrenoGrid = 4;
    d.terrenoPecas = 9;
    d.cena = dia();
  });
}

// Replaces the record's scene, so one base record can be shown under each weather.
TallyWidgetDados comCena(TallyWidgetDados d, CenaClima cena) {
  d.cena = std::move(cena);
  return d;
}

TallyWidgetDados cidadeSemCena() {
  // The city record with no scene at all.
  return com(cidadeDeNoite(), [](auto& d) { d.cena.reset(); });
}

class WidgetReferences : public TesteDeVistas {
 protected:
  // Writes all five pictures when com is true, or removes them when it is false. The cache is
  // cleared afterwards so the next layout reads the group as it now stands; clearing it first
  // could keep pictures from the previous row.
  void comFiguras(bool com) {
    const platform::fs::path pasta = *platform::containerForGroup(kGrupo);
    if (com) {
      gravar("planta.png", {60, 100}, planta);
      gravar("planta-adulta.png", {60, 100}, plantaAdulta);
      gravar("chacara.png", {400, 220}, chacara);
      gravar("cidade.png", {400, 220}, cidade);
      gravar("terreno.png", {400, 220}, terreno);
    } else {
      for (const char* nome : {"planta.png", "planta-adulta.png", "chacara.png", "cidade.png", "terreno.png"})
        platform::fs::remove(pasta / nome);
    }
    tally::detail::esquecerImagensDoGrupo();
  }
};

// The widget as the program draws it for the host's render request.
gfx::Image desenhar(const TallyWidgetDados& d, WidgetFamily familia, ColorScheme esquema, RenderingMode modo) {
  // The scheme and mode travel in the environment; the entry is always dated kEm.
  wk::Environment env;
  env.colorScheme = esquema;
  env.renderingMode = modo;
  return wk::renderWidget(vistaDaEntrada(Entrada{kEm, d}), familia, env);
}

}  // namespace

// Each row is rendered and compared with widget/references/<nome>.png. The figuras flag decides
// whether the group holds the pictures while that row is drawn.
TEST_F(WidgetReferences, EveryFamilyAndStateAsTheDesktopShowsIt) {
  using F = WidgetFamily;
  using E = ColorScheme;
  using M = RenderingMode;
  struct Caso {
    const char* nome;
    TallyWidgetDados d;
    F familia;
    E esquema;
    M modo;
    bool figuras;
  } casos[] = {
      {"small-light-focus", foco(), F::SystemSmall, E::Light, M::FullColor, true},
      {"small-dark-break", pausa(), F::SystemSmall, E::Dark, M::FullColor, true},
      {"small-light-paused-no-picture", pausado(), F::SystemSmall, E::Light, M::FullColor, false},
      {"small-dark-goal-reached", metaBatida(), F::SystemSmall, E::Dark, M::FullColor, true},
      {"small-accented-focus", foco(), F::SystemSmall, E::Light, M::Accented, true},
      {"small-light-signed-out", semConta(), F::SystemSmall, E::Light, M::FullColor, false},
      {"medium-light-today", registro(), F::SystemMedium, E::Light, M::FullColor, true},
      {"medium-dark-focus", foco(), F::SystemMedium, E::Dark, M::FullColor, true},
      {"medium-light-paused", pausado(), F::SystemMedium, E::Light, M::FullColor, true},
      {"medium-dark-finished-no-picture", concluido(), F::SystemMedium, E::Dark, M::FullColor, false},
      {"medium-accented-today", registro(), F::SystemMedium, E::Light, M::Accented, true},
      {"medium-dark-signed-out", semConta(), F::SystemMedium, E::Dark, M::FullColor, false},
      {"large-light-farm-day", fazendaDeDia(), F::SystemLarge, E::Light, M::FullColor, true},
      {"large-dark-city-night", cidadeDeNoite(), F::SystemLarge, E::Dark, M::FullColor, true},
      {"large-light-no-picture-no-sky", registro(), F::SystemLarge, E::Light, M::FullColor, false},
      {"large-accented-land", terrenoVale(), F::SystemLarge, E::Light, M::Accented, true},
      {"large-dark-signed-out", semConta(), F::SystemLarge, E::Dark, M::FullColor, false},
      // The dial's other states, tinted and signed out.
      {"small-light-today", registro(), F::SystemSmall, E::Light, M::FullColor, true},
      {"small-light-finished", concluido(), F::SystemSmall, E::Light, M::FullColor, true},
      {"small-light-long-break", pausaLonga(), F::SystemSmall, E::Light, M::FullColor, true},
      {"small-light-focus-over-an-hour", focoDeMaisDeUmaHora(), F::SystemSmall, E::Light, M::FullColor, true},
      {"small-dark-room-on-another-device", salaEmOutroAparelho(), F::SystemSmall, E::Dark, M::FullColor, true},
      {"small-dark-paused-break", pausaPausada(), F::SystemSmall, E::Dark, M::FullColor, true},
      {"small-vibrant-today", registro(), F::SystemSmall, E::Light, M::Vibrant, true},
      {"small-dark-signed-out", semConta(), F::SystemSmall, E::Dark, M::FullColor, false},
      // The medium arrangements in the scheme and modes not pictured above.
      {"medium-dark-goal-reached", metaBatida(), F::SystemMedium, E::Dark, M::FullColor, true},
      {"medium-light-room-focus", com(foco(), [](auto& d) { d.sala = "Estudo 3B"; }), F::SystemMedium, E::Light,
       M::FullColor, true},
      {"medium-light-break-no-streak", pausaSemFogon(), F::SystemMedium, E::Light, M::FullColor, true},
      {"medium-light-finished", concluido(), F::SystemMedium, E::Light, M::FullColor, true},
      {"medium-vibrant-focus", foco(), F::SystemMedium, E::Light, M::Vibrant, true},
      {"medium-accented-signed-out", semConta(), F::SystemMedium, E::Light, M::Accented, false},
      // Every kind of weather, the other worlds' symbols, and the large family vibrant.
      {"large-light-snow-veiled-sun", comCena(registro(), neve()), F::SystemLarge, E::Light, M::FullColor, true},
      {"large-light-rain", comCena(registro(), chuva()), F::SystemLarge, E::Light, M::FullColor, true},
      {"large-light-petals", comCena(registro(), petalas()), F::SystemLarge, E::Light, M::FullColor, true},
      {"large-light-unknown-weather", comCena(registro(), garoa()), F::SystemLarge, E::Light, M::FullColor, true},
      {"large-light-city-no-picture", cidadeSemCena(), F::SystemLarge, E::Light, M::FullColor, false},
      {"large-vibrant-city", cidadeDeNoite(), F::SystemLarge, E::Light, M::Vibrant, true},
      {"large-vibrant-land-no-picture", terrenoVale(), F::SystemLarge, E::Light, M::Vibrant, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The pictures are set per row, because neighbouring rows differ in whether they have them.
    comFiguras(c.figuras);
    EXPECT_TRUE(testing_support::matchesReference(desenhar(c.d, c.familia, c.esquema, c.modo),
                                                  std::string("widget/references/") + c.nome + ".png"));
  }
}

// ---- the numbers the pictures are made of
// Only those no other test asserts: the dial's five colours and accents are in its own tests, the bars',
// buttons' and card's heights in the layouts' tests.

namespace {

// Expected colour channels in the 0 to 1 range.
struct RGB {
  double r, g, b;
};

::testing::AssertionResult mesmaCor(const Cor& cor, RGB esperada, double alpha = 1) {
  // Each channel and the alpha must match within 1e-9; alpha defaults to opaque. A failure prints
  // both colours.
  if (std::abs(cor.red - esperada.r) < 1e-9 && std::abs(cor.green - esperada.g) < 1e-9 &&
      std::abs(cor.blue - esperada.b) < 1e-9 && std::abs(cor.alpha - alpha) < 1e-9)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << cor.red << ", " << cor.green << ", " << cor.blue << ", " << cor.alpha
                                       << ") instead of (" << esperada.r << ", " << esperada.g << ", " << esperada.b
                                       << ", " << alpha << ")";
}

class NumerosDoWidget : public TesteDeVistas {
 protected:
  // Lays out the widget for an entry at kEm with only the colour scheme set, so the rendering mode
  // stays at the environment's default.
  static wk::LaidOut lay(const TallyWidgetDados& d, WidgetFamily familia, ColorScheme esquema = ColorScheme::Light) {
    wk::Environment env;
    env.colorScheme = esquema;
    return wk::layoutWidget(vistaDaEntrada(Entrada{kEm, d}), familia, env);
  }
  // A missing element records a non-fatal failure and returns a static empty element, so chained
  // reads such as .frame never dereference null.
  static const wk::Placed& achar(const wk::LaidOut& l, std::string_view nome) {
    const wk::Placed* p = l.find(nome);
    EXPECT_TRUE(p) << nome;
    static const wk::Placed nada;
    return p ? *p : nada;
  }
};

}  // namespace

TEST_F(NumerosDoWidget, PaletteColours) {
  // The day scene with its sun removed; its rays are read from "raio0".
  const wk::LaidOut diaSemFigura = lay(com(fazendaDeDia(), [](auto& d) { d.cena->sol.reset(); }), WidgetFamily::SystemLarge);
  const wk::LaidOut noiteSemFigura = lay(cidadeDeNoite(), WidgetFamily::SystemLarge);
  const wk::LaidOut semCena = lay(registro(), WidgetFamily::SystemLarge);
  // The last element under "ceuFixo" must carry a linear gradient; std::get throws if the style
  // holds another kind.
  const auto gradiente = std::get<wk::LinearGradientStyle>(*semCena.find("ceuFixo")->all().back()->style);
  // Checked before the table reads stops[0] and stops[1].
  ASSERT_EQ(gradiente.stops.size(), 2u);

  struct Caso {
    const char* nome;
    Cor cor;
    RGB rgb;
    double alpha = 1;
  } casos[] = {
      {"verdeClaro", verdeClaro, {0.83, 0.87, 0.65}},
      {"verdeEscuro", verdeEscuro, {0.23, 0.27, 0.15}},
      {"creme", paleta::creme, {1.0, 0.992, 0.965}},
      {"tinta of the cards", paleta::tinta, {0.13, 0.15, 0.1}},
      {"cinzaOliva", paleta::cinzaOliva, {0.48, 0.5, 0.41}},
      {"salvia", paleta::salvia, {0.8, 0.85, 0.71}},
      {"muted tone", tomApagado, {0.79, 0.8, 0.72}},
      {"ray light", *diaSemFigura.find("raio0")->all().back()->color(), {1.0, 236 / 255.0, 170 / 255.0}, 0.22},
      {"star", *noiteSemFigura.find("estrela0")->all().back()->color(), {0.81, 0.91, 0.82}, 0.6},
      {"fixed sky, top", gradiente.stops[0].color, {0.93, 0.95, 0.89}},
      {"fixed sky, bottom", gradiente.stops[1].color, {0.87, 0.91, 0.79}},
  };
  for (const Caso& c : casos) EXPECT_TRUE(mesmaCor(c.cor, c.rgb, c.alpha)) << c.nome;
}

// Each text is checked for face, size, letter spacing, line limit, smallest scale and colour; then
// the symbols; then spacings and sizes. Each is compared with a fixed number, so a changed
// constant fails here even if the reference pictures are redrawn.
TEST_F(NumerosDoWidget, FacesSizesSymbolsAndSpacingsAsLaidOut) {
  using F = WidgetFamily;
  // Expected text colours; escuroTexto and tintaDosCartoes are close but distinct values.
  const RGB branco{1, 1, 1}, oliva{0.384, 0.404, 0.322}, escuroTexto{0.133, 0.149, 0.102},
      verdeEscuroRGB{0.23, 0.27, 0.15}, verdeClaroRGB{0.83, 0.87, 0.65}, apagado{0.79, 0.8, 0.72},
      tintaDosCartoes{0.13, 0.15, 0.1};
  // Medium focus in both schemes, medium today in both, medium finished, and the large day farm.
  const wk::LaidOut sessao = lay(foco(), F::SystemMedium), sessaoEscura = lay(foco(), F::SystemMedium, ColorScheme::Dark),
                    hoje = lay(registro(), F::SystemMedium), hojeEscuro = lay(registro(), F::SystemMedium, ColorScheme::Dark),
                    fim = lay(concluido(), F::SystemMedium), grande = lay(fazendaDeDia(), F::SystemLarge);

  // Texts: face, size, letter spacing, line limit, smallest scale, colour.
  struct Texto {
    const wk::LaidOut* l;
    const char* onde;
    const char* nome;
    const char* face;
    double tamanho, espacamento;
    int linhas;
    double escalaMinima;
    RGB cor;
  } textos[] = {
      {&sessao, "session", "cabecalho", "MontserratThin-Bold", 10.5, 1.2, 1, 1, oliva},
      {&sessao, "session", "titulo", "MontserratThin-Bold", 18, 0, 2, 0.72, escuroTexto},
      {&sessao, "session", "crescimento", "MontserratThin-SemiBold", 12.5, 0, 1, 1, oliva},
      {&sessao, "session", "hoje", "MontserratThin-Bold", 12.5, 0, 1, 1, escuroTexto},
      {&sessao, "session", "fogon", "MontserratThin-Bold", 12, 0, 1, 1, verdeEscuroRGB},
      {&sessaoEscura, "dark session", "cabecalho", "MontserratThin-Bold", 10.5, 1.2, 1, 1, verdeClaroRGB},
      {&sessaoEscura, "dark session", "titulo", "MontserratThin-Bold", 18, 0, 2, 0.72, branco},
      {&sessaoEscura, "dark session", "crescimento", "MontserratThin-SemiBold", 12.5, 0, 1, 1, apagado},
      {&hoje, "today", "metaCabecalho", "MontserratThin-Bold", 10.5, 1.2, 1, 0.8, oliva},
      {&hoje, "today", "metaPrincipal", "MontserratThin-Bold", 26, 0, 1, 0.7, tintaDosCartoes},
      {&hoje, "today", "hoje", "MontserratThin-SemiBold", 12, 0, 1, 1, oliva},
      {&hoje, "today", "fogon", "MontserratThin-Bold", 12, 0, 1, 1, verdeEscuroRGB},
      {&hoje, "today", "letra0", "MontserratThin-Bold", 9.5, 0, 1, 1, oliva},
      {&hoje, "today", "letra6", "MontserratThin-Bold", 9.5, 0, 1, 1, verdeEscuroRGB},
      {&hoje, "today", "botaoFocar", "MontserratThin-Bold", 13, 0, 1, 0.8, branco},
      {&hojeEscuro, "dark today", "metaPrincipal", "MontserratThin-Bold", 26, 0, 1, 0.7, branco},
      {&hojeEscuro, "dark today", "botaoFocar", "MontserratThin-Bold", 13, 0, 1, 0.8, escuroTexto},
      {&grande, "large", "titulo", "MontserratThin-Bold", 17, 0, 0, 1, tintaDosCartoes},
      {&grande, "large", "resumo", "MontserratThin-SemiBold", 12.5, 0, 1, 1, {0.48, 0.5, 0.41}},
      {&grande, "large", "botaoComecar", "MontserratThin-Bold", 13, 0, 1, 1, tintaDosCartoes},
  };
  for (const Texto& t : textos) {
    SCOPED_TRACE(std::string(t.onde) + " " + t.nome);
    // The text is looked up by element name within the given layout.
    const wk::Placed* p = textoDe(*t.l, t.nome);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->font.name, t.face);
    EXPECT_DOUBLE_EQ(p->font.size, t.tamanho);
    EXPECT_DOUBLE_EQ(p->textStyle.letterSpacing, t.espacamento);
    EXPECT_EQ(p->textStyle.maxLines, t.linhas);
    EXPECT_DOUBLE_EQ(p->textStyle.minimumScale, t.escalaMinima);
    // A text without a colour is read as clear, which cannot match any opaque expected colour.
    EXPECT_TRUE(mesmaCor(p->color().value_or(Cor::clear()), t.cor));
  }

  // The dial's time is a symbol only for a finished session; the focus button carries its own.
  const auto simbolo = [](const wk::Placed& p) {
    for (const wk::Placed* q : p.all())
      if (q->symbol) return q->symbol->name();
    return std::string("<none>");
  };
  struct Simbolo {
    const char* onde;
    TallyWidgetDados d;
    F familia;
    const char* nome;
    const char* simbolo;
  } simbolos[] = {{"running", foco(), F::SystemSmall, "tempo", "<none>"},
                  {"break", pausa(), F::SystemSmall, "tempo", "<none>"},
                  {"paused", pausado(), F::SystemSmall, "tempo", "<none>"},
                  {"today", registro(), F::SystemSmall, "tempo", "<none>"},
                  {"finished", concluido(), F::SystemSmall, "tempo", "checkmark"},
                  {"finished", concluido(), F::SystemMedium, "botaoFocar", "play.fill"},
                  {"today", registro(), F::SystemMedium, "botaoFocar", "play.fill"}};
  for (const Simbolo& s : simbolos) {
    SCOPED_TRACE(s.onde);
    EXPECT_EQ(simbolo(achar(lay(s.d, s.familia), s.nome)), s.simbolo);
  }

  // Spacings and sizes, each against its own number.
  const auto quadro = [](const wk::LaidOut& l, std::string_view nome) { return achar(l, nome).frame; };
  // The goal column's right edge is the largest maxX of its five elements, used below for the
  // 14-point gap to the week chart.
  double colunaDaMeta = 0;
  for (const char* nome : {"metaCabecalho", "metaPrincipal", "hoje", "fogon", "botaoFocar"})
    colunaDaMeta = std::max(colunaDaMeta, quadro(hoje, nome).maxX());
  // The first clipped element under "cartao" carries the card's rounded clip; later clips are
  // ignored.
  const wk::Placed* clipDoCartao = nullptr;
  for (const wk::Placed* p : achar(grande, "cartao").all())
    if (p->clip && !clipDoCartao) clipDoCartao = p;
  ASSERT_TRUE(clipDoCartao);
  // The sun's last element holds a radial gradient, which must have three stops before stops[1]
  // and stops[2] are read.
  const wk::Placed* sol = achar(grande, "sol").all().back();
  const auto raioDoSol = std::get<wk::RadialGradientStyle>(*sol->style);
  ASSERT_EQ(raioDoSol.stops.size(), 3u);

  struct Medida {
    const char* oQue;
    double medida, valor;
  } medidas[] = {
      {"medium session: dial side", quadro(sessao, "mostrador").width, 146},
      {"medium session: dial to panel", quadro(sessao, "cabecalho").x - quadro(sessao, "mostrador").maxX(), 14},
      {"medium session: header to title (2 of the column, 4 above the title)",
       quadro(sessao, "titulo").y - quadro(sessao, "cabecalho").maxY(), 2 + 4},
      {"medium finished: dial to panel", quadro(fim, "metaCabecalho").x - quadro(fim, "mostrador").maxX(), 14},
      {"medium finished: header to main line", quadro(fim, "metaPrincipal").y - quadro(fim, "metaCabecalho").maxY(), 4},
      {"medium today: goal panel to week", quadro(hoje, "semana").x - colunaDaMeta, 14},
      {"medium today: bar to bar", quadro(hoje, "barra1").x - quadro(hoje, "barra0").maxX(), 7},
      {"medium today: bar width", quadro(hoje, "barra4").width, 12},
      {"medium today: bar to letter", quadro(hoje, "letra4").y - quadro(hoje, "barra4").maxY(), 4},
      {"large: card corner", clipDoCartao->clip->cornerRadius(), 20},
      {"large: card to title", quadro(grande, "titulo").y - quadro(grande, "cartao").maxY(), 10},
      {"large: title to summary", quadro(grande, "resumo").y - quadro(grande, "titulo").maxY(), 10},
      {"large: summary to buttons", quadro(grande, "botaoComecar").y - quadro(grande, "resumo").maxY(), 10},
      {"large: button to button", quadro(grande, "botaoJuntos").x - quadro(grande, "botaoComecar").maxX(), 8},
      {"sun: side (tam 54)", sol->frame.width, 54},
      {"sun: gradient radius, half the side", raioDoSol.endRadius, 27},
      {"sun: second stop", raioDoSol.stops[1].location, 0.6},
      {"sun: last stop", raioDoSol.stops[2].location, 0.73},
  };
  // A 1e-6 tolerance absorbs floating-point error in sums of frames.
  for (const Medida& m : medidas) EXPECT_NEAR(m.medida, m.valor, 1e-6) << m.oQue;
}
