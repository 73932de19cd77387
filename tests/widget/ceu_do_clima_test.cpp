// The weather of the world card: colour texts, the sky's layers by scene, the fixed tables scaled to the
// card, and the pixels where a fault would show.
#include <cmath>

#include "platform/widgetkit/views/layout.hpp"
#include "platform/widgetkit/views/render.hpp"
#include "tests/support/test_support.hpp"
#include "widget/ceu_do_clima.hpp"

using namespace tally;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// The card size used both to lay out and to render every view here; expected places are fractions
// of it, so the sun's right edge at 0.92 × 330 = 303.6 puts its left edge at 303.6 − 54 = 249.6.
constexpr double kW = 330, kH = 190;

// Channels are divided by 255 with alpha fixed at 1, so the exact EXPECT_EQ checks below pass only
// if the code under test builds its colours the same way.
Cor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

// Checks red, green and blue within the tolerance and ignores alpha, because rendered pixels are
// blended and not exact.
void esperarCor(Cor c, Cor esperada, double tol = 0.02) {
  EXPECT_NEAR(c.red, esperada.red, tol);
  EXPECT_NEAR(c.green, esperada.green, tol);
  EXPECT_NEAR(c.blue, esperada.blue, tol);
}

// A day scene with three sky colours, two dark colours, rays on, a moon colour and a two-colour
// sun of size 54 at top 14 with no veil; each case below changes one field of it.
CenaClima diaComSol() {
  CenaClima c;
  c.ceu = {"#ff0000", "#00ff00", "#0000ff"};
  c.ceuEscuro = {"#101020", "#202040"};
  c.raios = true;
  c.lua = "#f2eccc";
  c.sol = Sol{{"#fff6c8", "#ffd36b"}, 54, 14, std::nullopt};
  return c;
}

wk::LaidOut lay(const wk::View& v) { return wk::layoutView(v, {kW, kH}); }

}  // namespace

// Each text is read by dropping its first whole character, whatever it is, and parsing the rest as
// a signed 64-bit hex number whose low three bytes give red, green and blue. For example, "#fff"
// gives 0x000fff, which is 0, 15, 255, and "#-100" gives ...ffff00, which is 255, 255, 0. Any
// failure, such as overflow, an empty rest, a prefix or a space, gives black.
TEST(CorDeHex, TextsToColours) {
  struct {
    const char* texto;
    Cor cor;
  } casos[] = {
      {"#ffecaa", rgb(255, 236, 170)},
      {"#FFECAA", rgb(255, 236, 170)},
      {"#fff", rgb(0, 15, 255)},  // three digits are a number, not a shorthand
      {"ffffff", rgb(0x0f, 0xff, 0xff)},  // the first character goes whatever it is
      {"é123456", rgb(0x12, 0x34, 0x56)},  // a whole character, not a byte
      {"#\u0301ff0000", rgb(255, 0, 0)},  // "#" with a combining mark is one character
      {"e\u0301\u0327123456", rgb(0x12, 0x34, 0x56)},
      {"\U0001F1E7\U0001F1F7ffecaa", rgb(255, 236, 170)},  // a flag: two code points, one character
      {"\r\nff0000", rgb(255, 0, 0)},
      {"#1000000ffecaa", rgb(255, 236, 170)},  // only the low three bytes count
      {"#+10", rgb(0, 0, 16)},
      {"#-1", rgb(255, 255, 255)},  // two's complement
      {"#-100", rgb(255, 255, 0)},
      {"#7fffffffffffffff", rgb(255, 255, 255)},
      {"#-8000000000000000", rgb(0, 0, 0)},
      {"#8000000000000000", rgb(0, 0, 0)},  // does not fit
      {"#ffffffffffffffffffff", rgb(0, 0, 0)},
      {"", rgb(0, 0, 0)},
      {"#", rgb(0, 0, 0)},
      {"#+", rgb(0, 0, 0)},
      {"#-", rgb(0, 0, 0)},
      {"#0x12", rgb(0, 0, 0)},
      {"#12 34", rgb(0, 0, 0)},
      {"#ff\xff", rgb(0, 0, 0)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(corDeHex(c.texto), c.cor);
  }
}

// Expected presence of the rays, the sun and the night layers. The cases show that the dark
// appearance overrides a day scene, that rays do not need a sun, and that the sun is drawn only
// with exactly two colours.
TEST(CeuDoClima, LayersByScene) {
  struct Caso {
    const char* nome;
    CenaClima cena;
    bool escuro;
    bool raios, sol, noite;
  } casos[] = {
      {"day", diaComSol(), false, true, true, false},
      {"dark appearance on a day scene", diaComSol(), true, false, false, true},
      {"night scene", [] { auto c = diaComSol(); c.noite = true; return c; }(), false, false, false, true},
      {"no rays asked", [] { auto c = diaComSol(); c.raios.reset(); return c; }(), false, false, true, false},
      {"rays off", [] { auto c = diaComSol(); c.raios = false; return c; }(), false, false, true, false},
      {"one-colour sun", [] { auto c = diaComSol(); c.sol->cores = {"#fff"}; return c; }(), false, true, false, false},
      {"three-colour sun", [] { auto c = diaComSol(); c.sol->cores = {"#1", "#2", "#3"}; return c; }(), false, true,
       false, false},
      {"no sun", [] { auto c = diaComSol(); c.sol.reset(); return c; }(), false, true, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    wk::LaidOut l = lay(CeuDoClima{c.cena, c.escuro}.body());
    ASSERT_TRUE(l.find("ceu"));
    EXPECT_EQ(l.find("ceu")->frame, (gfx::Rect{0, 0, kW, kH}));
    // raio0 and raio2, like estrela3, are sampled members of their groups rather than a full
    // count.
    EXPECT_EQ(l.find("raio0") != nullptr, c.raios);
    EXPECT_EQ(l.find("raio2") != nullptr, c.raios);
    EXPECT_EQ(l.find("sol") != nullptr, c.sol);
    EXPECT_EQ(l.find("lua") != nullptr, c.noite);
    EXPECT_EQ(l.find("estrela3") != nullptr, c.noite);
    // Day colours by day, the dark list by night.
    const auto& stops = std::get<wk::LinearGradientStyle>(*l.find("ceu")->all().back()->style).stops;
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops[0].color, c.noite ? rgb(0x10, 0x10, 0x20) : rgb(255, 0, 0));
  }
}

// Locations come from the fixed table 0, 0.4, 0.72 and 1, and stops pair up to the shorter of the
// two lists. Six colours therefore give four stops, one colour gives a single stop at 0, and no
// colours give none.
TEST(CeuDoClima, GradientStopsPairWithTheFixedLocations) {
  struct {
    std::vector<std::string> cores;
    std::vector<double> locais;
  } casos[] = {{{}, {}},
               {{"#111111"}, {0}},
               {{"#111111", "#222222", "#333333"}, {0, 0.4, 0.72}},
               {{"#1", "#2", "#3", "#4", "#5", "#6"}, {0, 0.4, 0.72, 1}}};
  for (const auto& c : casos) {
    CenaClima cena;
    cena.ceu = c.cores;
    wk::LaidOut l = lay(CeuDoClima{cena, false}.body());
    const auto& stops = std::get<wk::LinearGradientStyle>(*l.find("ceu")->all().back()->style).stops;
    std::vector<double> locais;
    for (const auto& s : stops) locais.push_back(s.location);
    EXPECT_EQ(locais, c.locais);
  }
}

TEST(CeuDoClima, SunMoonAndStarsPlacedOnTheCard) {
  CenaClima cena = diaComSol();
  wk::LaidOut dia = lay(CeuDoClima{cena, false}.body());
  const wk::Placed* sol = dia.find("sol");
  ASSERT_TRUE(sol);
  // The sun's right edge is at 0.92 of the width, its top is the scene's 14, and it is a square of
  // the scene's size, 54.
  EXPECT_EQ(sol->frame, (gfx::Rect{0.92 * kW - 54, 14, 54, 54}));
  struct Efeitos {
    double opacidade = 1, blur = 0;
    std::optional<gfx::Shadow> sombra;
  };
  // Folds the whole chain of placed nodes: opacities multiply, blurs add, and the last shadow
  // found wins.
  auto efeitos = [](const wk::Placed* p) {
    Efeitos e;
    for (const wk::Placed* q : p->all()) {
      e.opacidade *= q->opacity;
      e.blur += q->blur;
      if (q->shadow) e.sombra = q->shadow;
    }
    return e;
  };
  Efeitos nitido = efeitos(sol);  // `veu` absent: sharp and opaque
  EXPECT_EQ(nitido.opacidade, 1);
  EXPECT_EQ(nitido.blur, 0);
  ASSERT_TRUE(nitido.sombra);
  // The glow radius is 0.32 × 54 = 17.28, and its colour is the sun's second colour at 0.4
  // opacity.
  EXPECT_NEAR(nitido.sombra->radius, 0.32 * 54, 1e-9);
  EXPECT_EQ(nitido.sombra->color, rgb(0xff, 0xd3, 0x6b).opacity(0.4));

  // A veil adds up to 0.9 opacity and 0.8 blur across the chain.
  cena.sol->veu = true;
  Efeitos veu = efeitos(lay(CeuDoClima{cena, false}.body()).find("sol"));
  EXPECT_DOUBLE_EQ(veu.opacidade, 0.9);
  EXPECT_DOUBLE_EQ(veu.blur, 0.8);

  wk::LaidOut noite = lay(CeuDoClima{cena, true}.body());
  const wk::Placed* lua = noite.find("lua");
  ASSERT_TRUE(lua);
  // The moon's right edge is at 0.91 × 330 = 300.3, so with width 26 its left edge is 274.3; its
  // top is 16.
  EXPECT_NEAR(lua->frame.minX(), 274.3, 1e-9);
  EXPECT_NEAR(lua->frame.minY(), 16, 1e-9);
  EXPECT_NEAR(lua->frame.width, 26, 1e-9);
  std::optional<gfx::Shadow> sombra;
  for (const wk::Placed* q : lua->all())
    if (q->shadow) sombra = q->shadow;
  ASSERT_TRUE(sombra);
  EXPECT_EQ(sombra->color, rgb(0xf2, 0xec, 0xcc).opacity(0.3));
  EXPECT_EQ(sombra->radius, 11);
  // Each star's corner is its table fraction times the card size, and its width is 2.6 times its
  // table size.
  for (std::size_t i = 0; i < tabelaDeEstrelas.size(); ++i) {
    const wk::Placed* e = noite.find("estrela" + std::to_string(i));
    ASSERT_TRUE(e);
    const auto& t = tabelaDeEstrelas[i];
    EXPECT_NEAR(e->frame.minX(), t.x * kW, 1e-9);
    EXPECT_NEAR(e->frame.minY(), t.y * kH, 1e-9);
    EXPECT_NEAR(e->frame.width, 2.6 * t.tamanho, 1e-9);
  }
}

TEST(ParticulasParadas, ShapesColoursAndPlaces) {
  struct Caso {
    std::optional<std::string> tipo;
    double w, h, opacidade;
    bool sombra;
  } casos[] = {{"neve", 6, 6, 0.9, true},      {"folha", 11, 6, 1, false}, {"petala", 8, 5.5, 0.95, false},
               {"gota", 1.6, 11, 0.85, false}, {"vagalume", 4, 4, 1, true}, {"chuva", 3.5, 3.5, 0.8, false},
               {std::nullopt, 3.5, 3.5, 0.8, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tipo.value_or("<absent>"));
    CenaClima cena;
    cena.particula = c.tipo;
    cena.cores = {"#ff0000", "#0000ff"};
    wk::LaidOut l = lay(ParticulasParadas{cena}.body());
    for (std::size_t i = 0; i < posicoesDasParticulas.size(); ++i) {
      const wk::Placed* p = l.find("particula" + std::to_string(i));
      ASSERT_TRUE(p);
      const auto& linha = posicoesDasParticulas[i];
      EXPECT_NEAR(p->frame.midX(), linha.x * kW, 1e-9);
      EXPECT_NEAR(p->frame.midY(), linha.y * kH, 1e-9);
      EXPECT_NEAR(p->frame.width, c.w, 1e-9);
      EXPECT_NEAR(p->frame.height, c.h, 1e-9);
      // "gota" always leans 20 degrees whatever its row says; other types take the row's rotation,
      // summed over the chain in radians.
      const double graus = c.tipo == "gota" ? 20 : linha.rotacao;
      double rotacao = 0;
      for (const wk::Placed* q : p->all()) rotacao += q->rotation;
      EXPECT_NEAR(rotacao, graus * gfx::kPi / 180, 1e-12);
      // Colours alternate through the list by index, so with two colours even particles take the
      // first and odd ones the second.
      const Cor cor = i % 2 == 0 ? rgb(255, 0, 0) : rgb(0, 0, 255);
      EXPECT_EQ(p->all().back()->color(), cor.opacity(c.opacidade));
      bool sombra = false;
      for (const wk::Placed* q : p->all()) sombra |= q->shadow.has_value();
      EXPECT_EQ(sombra, c.sombra);
    }
  }
  // Particle 0 on a 330 × 190 card; white without colours.
  CenaClima semCores;
  semCores.particula = "folha";
  wk::LaidOut l = lay(ParticulasParadas{semCores}.body());
  // Pins particle 0's centre to absolute points on the 330 × 190 card, so a change to the scaling
  // shows up here as well as in the loop above.
  EXPECT_NEAR(l.find("particula0")->frame.midX(), 19.8, 1e-9);
  EXPECT_NEAR(l.find("particula0")->frame.midY(), 38, 1e-9);
  EXPECT_EQ(l.find("particula5")->all().back()->color(), Cor::white());
}

TEST(CeuDoClima, PixelsOfTheSkyAndTheNight) {
  // Renders at scale 1 with a default environment.
  auto pintar = [](const wk::View& v) { return wk::renderImage(v, {kW, kH}, {}, 1); };
  // Day: red at the top, the third colour (at 0.72) on to the bottom; the moon's place shows sky.
  CenaClima cena = diaComSol();
  cena.raios = false;
  cena.sol.reset();
  gfx::Image dia = pintar(CeuDoClima{cena, false}.body());
  ASSERT_FALSE(dia.isEmpty());
  // Row 0 is the first stop. Rows 150 and 189 lie past the last stop at 0.72 × 190 = 136.8, so
  // they hold the third colour.
  esperarCor(dia.pixelAt(100, 0), rgb(255, 0, 0), 0.03);
  esperarCor(dia.pixelAt(100, 189), rgb(0, 0, 255));
  esperarCor(dia.pixelAt(100, 150), rgb(0, 0, 255));
  // The moon's centre: 300.3 − 13 = 287.3 truncates to 287, and 16 + 13 = 29. By day, nothing but
  // the red-to-blue sky is expected there.
  const int luaX = int(0.91 * kW - 13), luaY = 29;
  EXPECT_LT(dia.pixelAt(luaX, luaY).green, 0.5);

  // Night: the moon in its colour, a star over the dark sky.
  cena.lua = "#f2eccc";
  gfx::Image noite = pintar(CeuDoClima{cena, true}.body());
  esperarCor(noite.pixelAt(luaX, luaY), rgb(0xf2, 0xec, 0xcc), 0.03);
  // The veiled crescent toward the lower right is darker than the lit face.
  EXPECT_LT(noite.pixelAt(luaX + 11, luaY + 8).green, noite.pixelAt(luaX - 4, luaY - 4).green - 0.05);
  // The dark sky colours have green of at most 0x40/255 ≈ 0.25, so green above 0.3 at this point
  // shows a star drawn over it.
  gfx::Color estrela = noite.pixelAt(int(0.56 * kW + 1.5), int(0.08 * kH + 1.5));
  EXPECT_GT(estrela.green, 0.3);

  // Rays fan out toward the lower left of a sun near the top right corner.
  cena.raios = true;
  gfx::Image raios = pintar(CeuDoClima{cena, false}.body());
  // A point 150 away from the sun's anchor (303.6, 7.6), 30 degrees from straight down toward the
  // left: x = 303.6 − 75 → 228 and y = 7.6 + 129.9 → 137. It is compared with the same pixel in
  // the rayless image.
  gfx::Color noRaio = raios.pixelAt(int(0.92 * kW - 150 * std::sin(30 * gfx::kPi / 180)),
                                     int(0.04 * kH + 150 * std::cos(30 * gfx::kPi / 180)));
  gfx::Color fora = dia.pixelAt(int(0.92 * kW - 150 * std::sin(30 * gfx::kPi / 180)),
                                int(0.04 * kH + 150 * std::cos(30 * gfx::kPi / 180)));
  EXPECT_GT(noRaio.green, fora.green + 0.1);
}

// Sizes of ±1e300 and 0, a top of −1e300 and a thousand colours that fail to parse, which read as
// black, must still leave the bottom-left pixel opaque and in the sky's third colour.
TEST(CeuDoClima, SceneValuesFarOutOfRangeStillDraw) {
  CenaClima cena = diaComSol();
  cena.sol->tam = 1e300;
  cena.sol->topo = -1e300;
  cena.particula = "vagalume";
  cena.cores = std::vector<std::string>(1000, "#zz");
  for (double tam : {1e300, -1e300, 0.0}) {
    cena.sol->tam = tam;
    gfx::Image img = wk::renderImage(wk::ZStack(wk::Alignment::center(),
                                                {CeuDoClima{cena, false}.body(), ParticulasParadas{cena}.body()}),
                                     {kW, kH}, {}, 1);
    ASSERT_FALSE(img.isEmpty());
    // The sky is still painted under whatever the sun became.
    EXPECT_GT(img.pixelAt(5, 185).alpha, 0.99) << tam;
    EXPECT_GT(img.pixelAt(5, 185).blue, 0.9) << tam;
  }
}
