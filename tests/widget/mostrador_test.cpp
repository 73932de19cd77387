/*
 * Tests the dial MostradorTH and its font and colour helpers: fonteMont's face by weight, the
 * palette constants, medidas() geometry, marcas() ticks and cores() colours. Each is checked
 * against the laid-out tree found by names such as trilho, arco, ponto, disco, pilula, tempo,
 * linha and planta. The fixture registers the bundled fonts once per suite before any layout, so
 * text measures and face names come from the real files. dial() varies only side, filled share,
 * phase and appearance. lay() lays the body in a square of the dial's side.
 */
#include <cmath>
#include <filesystem>

#include "platform/widgetkit/views/layout.hpp"
#include "tests/support/test_support.hpp"
#include "widget/fonte_cores.hpp"
#include "widget/mostrador.hpp"

using namespace tally;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// Fonts inside the built app bundle; registering them is what lets the face-name check below
// resolve the Montserrat files.
const std::filesystem::path kFonts =
    std::filesystem::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app/Contents/Resources/fonts";
constexpr double kPi = gfx::kPi;

class Mostrador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gfx::registerApplicationFonts(kFonts); }

  // Fixed label "Foco", second line "termina 14:30", no plant, and a time closure giving "25:00";
  // only the side, share, phase and dark flag vary.
  static MostradorTH dial(double lado, double frac, FaseTH fase = FaseTH::foco, bool escuro = false) {
    return MostradorTH{
        lado, frac, fase, escuro, "Foco", std::string("termina 14:30"), std::nullopt, [] { return wk::Text("25:00"); }};
  }
  // Lays the body in a lado × lado square, so the centre is at lado/2 on both axes.
  static wk::LaidOut lay(const MostradorTH& m) { return wk::layoutView(m.body(), {m.lado, m.lado}); }
};

// Compares channel by channel within 1e-9, since colours made with opacity or from decimal
// constants need not be bit-equal.
void expectColor(Cor c, Cor want) {
  EXPECT_NEAR(c.red, want.red, 1e-9);
  EXPECT_NEAR(c.green, want.green, 1e-9);
  EXPECT_NEAR(c.blue, want.blue, 1e-9);
  EXPECT_NEAR(c.alpha, want.alpha, 1e-9);
}

// Walks under's subtree in the order all() gives and returns the first part of that kind. A null
// start, as find gives for a missing name, returns null.
const wk::Placed* firstOfKind(const wk::Placed* under, wk::Placed::Kind kind) {
  if (!under) return nullptr;
  for (const wk::Placed* p : under->all())
    if (p->kind == kind) return p;
  return nullptr;
}

const wk::Placed* text(const wk::LaidOut& l, std::string_view name) {
  return firstOfKind(l.find(name), wk::Placed::Kind::Text);
}

}  // namespace

// Nine weights map onto four faces: Heavy and Black to ExtraBold, Bold to Bold, Medium and Regular
// to Medium, and Semibold or anything lighter to SemiBold. The size passes through unchanged.
TEST_F(Mostrador, FonteMontPicksTheFaceByWeight) {
  struct Case {
    PesoDaFonte peso;
    const char* face;
  } cases[] = {
      {PesoDaFonte::Heavy, "MontserratThin-ExtraBold"},     {PesoDaFonte::Black, "MontserratThin-ExtraBold"},
      {PesoDaFonte::Bold, "MontserratThin-Bold"},           {PesoDaFonte::Medium, "MontserratThin-Medium"},
      {PesoDaFonte::Regular, "MontserratThin-Medium"},      {PesoDaFonte::Semibold, "MontserratThin-SemiBold"},
      {PesoDaFonte::Light, "MontserratThin-SemiBold"},      {PesoDaFonte::Thin, "MontserratThin-SemiBold"},
      {PesoDaFonte::UltraLight, "MontserratThin-SemiBold"},
  };
  for (const Case& c : cases) {
    Fonte f = fonteMont(17, c.peso);
    EXPECT_EQ(f.name, c.face);
    EXPECT_EQ(f.size, 17);
    // The face is really there under that name, set from the matching Montserrat file.
    std::string file = "Montserrat-" + f.name.substr(f.name.find('-') + 1);
    EXPECT_EQ(gfx::TextLayout::make("Foco", {f}).faceName(), file) << c.face;
  }
  // Sizes of 0 and 0.001 are kept as given, with no minimum.
  EXPECT_EQ(fonteMont(0, PesoDaFonte::Bold).size, 0);
  EXPECT_EQ(fonteMont(0.001, PesoDaFonte::Bold).size, 0.001);
}

TEST_F(Mostrador, TheFiveColours) {
  expectColor(papel, {0.965, 0.957, 0.918, 1});
  expectColor(tinta, {0.133, 0.149, 0.102, 1});
  expectColor(tintaSuave, {0.384, 0.404, 0.322, 1});
  expectColor(fundoEscuroTopo, {0.227, 0.271, 0.149, 1});
  expectColor(fundoEscuroBase, {0.118, 0.145, 0.086, 1});
}

// Expected values follow h = L/2, s = max(5, 0.032·L), R = 0.425·L and D = 0.806·L − s. For 200: s
// is 6.4, R is 85 and D = 161.2 − 6.4 = 154.8. For 100: 3.2 is floored to 5 and D = 80.6 − 5 =
// 75.6.
TEST_F(Mostrador, GeometryScalesWithTheSideAndTheRingHasAFloor) {
  struct Case {
    double lado, s, R, D;
  } cases[] = {{200, 6.4, 85, 154.8}, {100, 5, 42.5, 75.6}, {156, 5, 66.3, 120.736}};
  for (const Case& c : cases) {
    MostradorTH m = dial(c.lado, 0.3);
    auto me = m.medidas();
    EXPECT_NEAR(me.h, c.lado / 2, 1e-9);
    EXPECT_NEAR(me.s, c.s, 1e-9) << c.lado;
    EXPECT_NEAR(me.R, c.R, 1e-9);
    EXPECT_NEAR(me.D, c.D, 1e-9);

    // The same measures in the view tree: the track ring, the disc, the end dot.
    wk::LaidOut l = lay(m);
    const wk::Placed* ring = firstOfKind(l.find("trilho"), wk::Placed::Kind::Shape);
    ASSERT_TRUE(ring);
    // The track ring's frame is the circle of radius R centred in the square, stroked s wide with
    // butt ends, while the arc uses round ends.
    EXPECT_NEAR(ring->frame.width, 2 * c.R, 1e-9);
    EXPECT_NEAR(ring->frame.midX(), c.lado / 2, 1e-9);
    EXPECT_NEAR(ring->stroke->width, c.s, 1e-9);
    EXPECT_EQ(ring->stroke->cap, gfx::LineCap::Butt);
    EXPECT_NEAR(l.find("disco")->frame.width, c.D, 1e-9);
    // The end dot's diameter is 1.7·s.
    EXPECT_NEAR(l.find("ponto")->frame.width, 1.7 * c.s, 1e-9);
    const wk::Placed* arc = firstOfKind(l.find("arco"), wk::Placed::Kind::Shape);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->stroke->width, c.s, 1e-9);
    EXPECT_EQ(arc->stroke->cap, gfx::LineCap::Round);
  }
  wk::LaidOut l200 = lay(dial(200, 0.3));
  const wk::Placed* dot = l200.find("ponto");
  const wk::Placed* outline = dot->all().back();
  // The dot's outline, its last part, is 0.4·s wide: 2.56 for s = 6.4.
  EXPECT_NEAR(outline->stroke->width, 2.56, 1e-9);
}

// Index 15 lands at 3 o'clock, which puts ticks 6 degrees apart, clockwise from 12 o'clock in a
// y-down frame. Every tick starts 1 point inside the edge, at radius 99. Majors reach radius 92
// while minors stop at 95.6.
TEST_F(Mostrador, TicksRunInwardFromTheEdgeTwelveOfThemMajor) {
  auto ticks = dial(200, 0).marcas();
  int major = 0;
  for (const auto& t : ticks) major += t.maior;
  EXPECT_EQ(major, 12);
  auto near = [](gfx::Point p, gfx::Point q) { return std::hypot(p.x - q.x, p.y - q.y) < 1e-9; };
  EXPECT_TRUE(ticks[0].maior);  // 12 o'clock
  EXPECT_TRUE(near(ticks[0].de, {100, 1}));
  EXPECT_TRUE(near(ticks[0].ate, {100, 8}));
  EXPECT_TRUE(ticks[15].maior);  // 3 o'clock
  EXPECT_TRUE(near(ticks[15].de, {199, 100}));
  EXPECT_TRUE(near(ticks[15].ate, {192, 100}));
  EXPECT_FALSE(ticks[1].maior);
  EXPECT_NEAR(std::hypot(ticks[1].ate.x - 100, ticks[1].ate.y - 100), 95.6, 1e-9);
  EXPECT_NEAR(std::hypot(ticks[1].de.x - 100, ticks[1].de.y - 100), 99, 1e-9);
  // Majors are 1.6 wide at 45 percent ink and minors 1.0 at 20 percent; in dark both turn white,
  // at 0.55 and 0.3.
  EXPECT_EQ(ticks[0].largura, 1.6);
  EXPECT_EQ(ticks[1].largura, 1.0);
  expectColor(ticks[0].cor, tinta.opacity(0.45));
  expectColor(ticks[1].cor, tinta.opacity(0.2));
  auto dark = dial(200, 0, FaseTH::foco, true).marcas();
  expectColor(dark[0].cor, Cor::white(0.55));
  expectColor(dark[1].cor, Cor::white(0.3));
}

// The share is clamped into 0 to 0.9999, with NaN and negatives taken as 0 and infinity as the
// cap. theta = 2π·f − π/2, so f = 0 points to 12 o'clock.
TEST_F(Mostrador, TheFilledShareIsClampedAndEndsTheArcAtItsAngle) {
  struct Case {
    double frac, f;
    bool drawn;
  } cases[] = {{-0.5, 0, false}, {NAN, 0, false},     {0, 0, false},     {0.25, 0.25, true},
               {0.5, 0.5, true}, {1.0, 0.9999, true}, {7, 0.9999, true}, {INFINITY, 0.9999, true}};
  for (const Case& c : cases) {
    MostradorTH m = dial(200, c.frac);
    auto me = m.medidas();
    EXPECT_NEAR(me.f, c.f, 1e-12) << c.frac;
    EXPECT_NEAR(me.theta, 2 * kPi * c.f - kPi / 2, 1e-12);
    wk::LaidOut l = lay(m);
    // A share of 0 draws neither arc nor dot, leaving only the ticks, track and disc.
    EXPECT_EQ(l.find("arco") != nullptr, c.drawn) << c.frac;
    EXPECT_EQ(l.find("ponto") != nullptr, c.drawn);
    ASSERT_TRUE(l.find("trilho"));  // ticks, track and disc are always there
    ASSERT_TRUE(l.find("disco"));
    if (!c.drawn) continue;
    const wk::Placed* arc = firstOfKind(l.find("arco"), wk::Placed::Kind::Shape);
    // The arc is a circle trimmed to the clamped share.
    EXPECT_NEAR(arc->shape->trimTo(), c.f, 1e-12);
    gfx::Point dot = l.find("ponto")->frame.center();
    // The dot sits on the ring, at radius 85 from the centre (100, 100) and angle theta.
    EXPECT_NEAR(dot.x, 100 + 85 * std::cos(me.theta), 1e-9);
    EXPECT_NEAR(dot.y, 100 + 85 * std::sin(me.theta), 1e-9);
  }
  // Half full: the dot at 6 o'clock; a quarter: at 3 o'clock.
  EXPECT_NEAR(lay(dial(200, 0.5)).find("ponto")->frame.center().y, 185, 1e-9);
  // A quarter gives theta = 0, so the dot's x is 100 + 85 = 185.
  EXPECT_NEAR(lay(dial(200, 0.25)).find("ponto")->frame.center().x, 185, 1e-9);
  // The arc is turned a quarter back so that it starts at 12 o'clock.
  bool turned = false;
  wk::LaidOut third = lay(dial(200, 0.3));
  // Some part of the arc must carry a rotation of −π/2.
  for (const wk::Placed* p : third.find("arco")->all()) turned |= std::abs(p->rotation + kPi / 2) < 1e-12;
  EXPECT_TRUE(turned);
}

TEST_F(Mostrador, ColoursByPhaseAndAppearance) {
  // Pausa takes amber, while foco and hoje share the same green, each with a lighter dark variant.
  const Cor ambar{0.702, 0.51, 0.18, 1}, ambarEscuro{0.914, 0.78, 0.494, 1};
  const Cor verde{0.333, 0.4, 0.227, 1}, verdeEscuro{0.827, 0.867, 0.643, 1};
  struct Case {
    FaseTH fase;
    bool escuro;
    Cor acento;
  } cases[] = {{FaseTH::pausa, false, ambar}, {FaseTH::pausa, true, ambarEscuro},
               {FaseTH::foco, false, verde},  {FaseTH::foco, true, verdeEscuro},
               {FaseTH::hoje, false, verde},  {FaseTH::hoje, true, verdeEscuro}};
  for (const Case& c : cases) {
    MostradorTH m = dial(200, 0.4, c.fase, c.escuro);
    auto k = m.cores();
    expectColor(k.acento, c.acento);
    // In light the other colours are opacities of the accent; in dark they are whites. The second
    // line has its own fixed dark tone.
    expectColor(k.tinta, c.escuro ? Cor::white() : tinta);
    expectColor(k.trilho, c.escuro ? Cor::white(0.14) : c.acento.opacity(0.14));
    expectColor(k.textoDaPilula, c.escuro ? Cor::white() : c.acento);
    expectColor(k.fundoDaPilula, c.escuro ? Cor::white(0.3) : c.acento.opacity(0.18));
    expectColor(k.segundaLinha, c.escuro ? Cor{0.79, 0.8, 0.72, 1} : tintaSuave);

    // As drawn: the arc and the pill's dot in the accent, the texts in their colours.
    wk::LaidOut l = lay(m);
    expectColor(*firstOfKind(l.find("arco"), wk::Placed::Kind::Shape)->color(), c.acento);
    expectColor(*firstOfKind(l.find("pilula"), wk::Placed::Kind::Shape)->color(), k.fundoDaPilula);
    expectColor(*text(l, "pilula")->color(), k.textoDaPilula);
    expectColor(*text(l, "tempo")->color(), k.tinta);
    expectColor(*text(l, "linha")->color(), k.segundaLinha);
    const wk::Placed* dot = l.find("ponto");
    // The dot's second-to-last part is white, and its last, the stroked outline, is the accent.
    expectColor(*dot->all()[dot->all().size() - 2]->color(), Cor::white());
    expectColor(*dot->all().back()->color(), c.acento);
    // The pill's dot keeps the accent in both appearances.
    bool accentDot = false;
    for (const wk::Placed* p : l.find("pilula")->all())
      accentDot |= p->kind == wk::Placed::Kind::Shape && p->color() == c.acento;
    EXPECT_TRUE(accentDot);
  }
}

TEST_F(Mostrador, TextsTheirFontsAndLimits) {
  // Counts calls of the time closure: body() must build the time text exactly once.
  int calls = 0;
  MostradorTH m{200, 0.4, FaseTH::foco, false, "Concluída", std::string("sessão Concluída"), std::nullopt, [&] {
                  ++calls;
                  return wk::Text("1:05");
                }};
  View body = m.body();
  EXPECT_EQ(calls, 1);
  wk::LaidOut l = wk::layoutView(body, {200, 200});

  const wk::Placed* label = text(l, "pilula");
  ASSERT_TRUE(label);
  // The pill label is upper-cased, accented letters included, while the second line keeps its
  // case.
  EXPECT_EQ(label->text, "CONCLUÍDA");
  EXPECT_EQ(label->font.name, "MontserratThin-ExtraBold");
  // At side 200 the sizes are 0.052, 0.2 and 0.058 of the side (10.4, 40 and 11.6). The label's
  // letter spacing of 0.8 is 0.004 of the side.
  EXPECT_NEAR(label->font.size, 10.4, 1e-9);
  EXPECT_NEAR(label->textStyle.letterSpacing, 0.8, 1e-9);
  EXPECT_EQ(label->textStyle.maxLines, 1);

  const wk::Placed* time = text(l, "tempo");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->text, "1:05");
  EXPECT_EQ(time->font.name, "MontserratThin-SemiBold");
  EXPECT_NEAR(time->font.size, 40, 1e-9);
  EXPECT_TRUE(time->textStyle.tabularDigits);
  EXPECT_EQ(time->textStyle.maxLines, 1);

  const wk::Placed* line = text(l, "linha");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "sessão Concluída");  // never re-cased
  EXPECT_EQ(line->font.name, "MontserratThin-SemiBold");
  EXPECT_NEAR(line->font.size, 11.6, 1e-9);
  EXPECT_DOUBLE_EQ(line->textStyle.minimumScale, 0.7);

  // Rows from the top of the disc: the pill 0.1 D down, the time under it, the line under that.
  double discTop = 100 - 154.8 / 2;
  // The disc top is 100 − 77.4 = 22.6. The pill sits 0.1·D = 15.48 below it, and the time 0.01·D =
  // 1.548 under the pill.
  EXPECT_NEAR(l.find("pilula")->frame.y, discTop + 15.48, 1e-6);
  EXPECT_NEAR(l.find("tempo")->frame.y, l.find("pilula")->frame.maxY() + 1.548, 1e-6);
  EXPECT_NEAR(l.find("linha")->frame.y, l.find("tempo")->frame.maxY(), 1e-6);
  EXPECT_NEAR(l.find("tempo")->frame.midX(), 100, 1e-6);

  MostradorTH semLinha = m;
  // linha is optional; resetting it removes the line's view from the tree.
  semLinha.linha.reset();
  EXPECT_EQ(lay(semLinha).find("linha"), nullptr);
}

TEST_F(Mostrador, LongTextsStayOnOneLine) {
  MostradorTH m = dial(200, 0.4);
  m.rotulo = "Sala de estudos de matemática avançada do terceiro ano";
  m.linha = "em outro aparelho, muito longe daqui, do outro lado do mundo";
  wk::LaidOut l = lay(m);
  // Both texts must fit within 0.86·D, which is 133.128 at side 200.
  double maxWidth = 0.86 * m.medidas().D;
  const wk::Placed* label = text(l, "pilula");
  EXPECT_EQ(label->layout.lineCount(), 1);
  // The label is cut to one line without shrinking, while the line first shrinks to its 0.7
  // minimum scale and only then is cut.
  EXPECT_TRUE(label->layout.isTruncated());
  EXPECT_LE(l.find("pilula")->frame.width, maxWidth + 1e-6);
  const wk::Placed* line = text(l, "linha");
  EXPECT_EQ(line->layout.lineCount(), 1);
  EXPECT_DOUBLE_EQ(line->layout.scale(), 0.7);  // shrunk as far as allowed, then cut
  EXPECT_TRUE(line->layout.isTruncated());
  EXPECT_LE(line->frame.width, maxWidth + 1e-6);

  m.linha = "termina 14:30 e depois mais um";
  wk::LaidOut again = lay(m);
  const wk::Placed* shrunk = text(again, "linha");
  // A line only slightly too long shrinks to a scale between 0.7 and 1 and stays whole.
  EXPECT_GT(shrunk->layout.scale(), 0.7);  // a little too long: shrinks, not cut
  EXPECT_LT(shrunk->layout.scale(), 1);
  EXPECT_FALSE(shrunk->layout.isTruncated());
}

TEST_F(Mostrador, TheDiscIsALandscapeInLightAndAFaintDiscInDark) {
  gfx::Image plant = gfx::Image::blank(60, 100);
  MostradorTH light = dial(200, 0.4);
  light.planta = plant;
  wk::LaidOut l = lay(light);
  std::vector<const wk::Placed*> shapes;
  for (const wk::Placed* p : l.find("disco")->all())
    if (p->kind == wk::Placed::Kind::Shape) shapes.push_back(p);
  // In light the disc holds four shapes in order: a radial-gradient sky, a small sun, the hills
  // and a last shape 0.9·D wide, all under a circle clip.
  ASSERT_EQ(shapes.size(), 4u);
  ASSERT_TRUE(shapes[0]->style && std::holds_alternative<wk::RadialGradientStyle>(*shapes[0]->style));
  auto sky = std::get<wk::RadialGradientStyle>(*shapes[0]->style);
  // The sky's gradient ends 0.6·D = 92.88 from a centre 35 percent of the way down the disc.
  EXPECT_NEAR(sky.endRadius, 0.6 * 154.8, 1e-9);
  EXPECT_EQ(sky.center, (wk::UnitPoint{0.5, 0.35}));
  ASSERT_EQ(sky.stops.size(), 3u);
  // x0 is the disc's left edge and, because the disc is centred in the square, also its top, so it
  // serves for y below.
  double D = 154.8, x0 = 100 - D / 2;
  EXPECT_NEAR(shapes[1]->frame.center().x, x0 + 0.8 * D, 1e-9);  // the small sun
  EXPECT_NEAR(shapes[1]->frame.width, 0.09 * D, 1e-9);
  EXPECT_NEAR(shapes[2]->frame.center().y, x0 + 0.97 * D, 1e-9);  // the hills
  EXPECT_NEAR(shapes[3]->frame.width, 0.9 * D, 1e-9);
  bool clipped = false;
  for (const wk::Placed* p : l.find("disco")->all()) clipped |= p->clip && p->clip->kind() == wk::Shape::Kind::Circle;
  EXPECT_TRUE(clipped);

  // The plant: fitted into 0.24 L × 0.2 L, standing 0.03 L above the disc's bottom.
  const wk::Placed* pic = firstOfKind(l.find("planta"), wk::Placed::Kind::Image);
  ASSERT_TRUE(pic);
  // A 60 × 100 image fitted into 48 × 40 is bound by height: scale 0.4 gives 24 × 40, with its
  // bottom 6 points above the disc's bottom.
  EXPECT_NEAR(pic->frame.height, 40, 1e-9);
  EXPECT_NEAR(pic->frame.width, 24, 1e-9);
  EXPECT_NEAR(pic->frame.maxY(), x0 + D - 6, 1e-9);
  EXPECT_NEAR(pic->frame.midX(), 100, 1e-9);

  wk::LaidOut dark = lay(dial(200, 0.4, FaseTH::foco, true));
  shapes.clear();
  for (const wk::Placed* p : dark.find("disco")->all())
    if (p->kind == wk::Placed::Kind::Shape) shapes.push_back(p);
  ASSERT_EQ(shapes.size(), 1u);
  // The dark dial's disc is a single white shape at 0.07 opacity.
  expectColor(*shapes[0]->color(), Cor::white(0.07));
  EXPECT_EQ(dark.find("planta"), nullptr);
}
