// The notch panel: where it sits on notched and plain screens, how hover opens and closes it on the
// manual clock, and which buttons it shows and what they send.
#include "platform/foundation/defaults.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/pointer.hpp"
#include "platform/ui/workspace.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

namespace gfx = platform::graphics;
using tally::menubar::NotchPainel;
using platform::UserDefaults;

// Converts a ui rectangle to a graphics one so window frames can be compared with the panel's
// target rectangles.
gfx::Rect r(const ui::Rect& x) { return {x.x, x.y, x.width, x.height}; }

class NotchTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    // Parks the pointer far off every screen so no hover starts before a test moves it.
    ui::movePointer({-1000, -1000});
  }
  void TearDown() override {
    // Reduced motion is switched off again so the test that sets it leaves no trace.
    ui::Workspace::shared().setAccessibilityDisplayShouldReduceMotion(false);
    BarraTest::TearDown();
  }
  // The plug-in with its panel shown for `est` on `telas`.
  std::shared_ptr<NotchPainel> painel(std::vector<std::shared_ptr<ui::Screen>> telas, Json est = Json::object()) {
    ui::Screen::setScreens(std::move(telas));
    iniciar();
    estado(est);
    return barra->notch;
  }
  // Puts the pointer at the centre of a rectangle; fora puts it at (5, 5), inside none of the
  // panel frames used here.
  void para(const gfx::Rect& alvo) { ui::movePointer({alvo.midX(), alvo.midY()}); }
  void fora() { ui::movePointer({5, 5}); }
};

TEST_F(NotchTest, GeometryOnNotchedAndPlainScreens) {
  auto plana = [](double w, double h) { return std::make_shared<ui::Screen>(ui::Rect{0, 0, w, h}); };
  // A notched screen with its auxiliary top areas cleared, so the notch width is unknown.
  auto semAreas = telaComNotch();
  semAreas->setAuxiliaryTopAreas(std::nullopt, std::nullopt);
  struct Caso {
    const char* nome;
    std::vector<std::shared_ptr<ui::Screen>> telas;
    bool semNotch;
    gfx::Rect fechado, aberto;
    double raioFechado, raioAberto, faixa;
    unsigned cantos;
  };
  // Each row gives screens, test flag, closed and open frames, both corner radii, band height and
  // corner mask. Frames are centred: (1512 - 420) / 2 = 546 and (1440 - 168) / 2 = 636. Here the
  // notched pill is the notch width plus 132 (185 gives 317, 300 gives 432), or 132 alone without
  // top areas. The plain pill sits one point below the top (900 - 28 - 1 = 871). A mask of 3
  // rounds two corners; 15 rounds all four.
  const Caso casos[] = {
      {"notch", {telaComNotch()}, false, {598, 950, 317, 32}, {546, 818, 420, 164}, 10, 26, 32, 3},
      {"plain", {plana(1440, 900)}, false, {636, 871, 168, 28}, {510, 758, 420, 138}, 14, 24, 28, 15},
      {"plain wide", {plana(2560, 1440)}, false, {1196, 1411, 168, 28}, {1070, 1298, 420, 138}, 14, 24, 28, 15},
      {"wide notch", {telaComNotch(1800, 1169, 300, 38)}, false, {684, 1131, 432, 38}, {670, 999, 460, 170}, 10, 26, 38, 3},
      {"no top areas", {semAreas}, false, {690, 950, 132, 32}, {546, 818, 420, 164}, 10, 26, 32, 3},
      {"test flag", {telaComNotch()}, true, {672, 953, 168, 28}, {546, 840, 420, 138}, 14, 24, 28, 15},
  };
  for (const auto& c : casos) {
    ui::Screen::setScreens(c.telas);
    auto p = NotchPainel::criar({});
    // semNotchTeste makes a notched screen lay out as a plain one, as the last row shows.
    p->semNotchTeste = c.semNotch;
    EXPECT_EQ(p->alvo(false), c.fechado) << c.nome;
    EXPECT_EQ(p->alvo(true), c.aberto) << c.nome;
    EXPECT_EQ(p->faixa(), c.faixa) << c.nome;
    p->mostrar();
    EXPECT_EQ(r(p->janela.frame()), c.fechado) << c.nome;
    EXPECT_EQ(p->vista->raio(false), c.raioFechado) << c.nome;
    EXPECT_EQ(p->vista->raio(true), c.raioAberto) << c.nome;
    EXPECT_EQ(p->vista->forma.maskedCorners, c.cantos) << c.nome;
    // After showing, the shape layer fills the window at the closed size.
    EXPECT_EQ(r(p->vista->forma.frame), gfx::Rect(0, 0, c.fechado.width, c.fechado.height)) << c.nome;
  }
  // The first notched screen wins, even when another is the main one.
  auto segunda = telaComNotch();
  segunda->setBounds({1440, 0, 1512, 982});
  ui::Screen::setScreens({plana(1440, 900), segunda});
  // 2038 is the second screen's x origin of 1440 plus the 598 offset from the single-screen case.
  EXPECT_EQ(NotchPainel::criar({})->alvo(false), gfx::Rect(2038, 950, 317, 32));
}

TEST_F(NotchTest, APointerOnTheTopEdgeIsInsideAndOneOnTheBottomEdgeOutside) {
  auto p = painel({telaComNotch()});
  const gfx::Rect f = p->alvo(false);  // (598, 950, 317, 32): its top is the screen's top edge
  // These cases fix the rule minX ≤ x < maxX and minY < y ≤ maxY, so the top and left edges count
  // as inside and the bottom and right edges do not.
  const std::pair<ui::Point, bool> casos[] = {
      {{f.midX(), f.maxY()}, true},     {{f.midX(), f.minY()}, false},     {{f.minX(), f.midY()}, true},
      {{f.maxX(), f.midY()}, false},    {{f.midX(), f.maxY() + 0.5}, false}, {{f.midX(), f.minY() + 0.5}, true},
      {{f.minX(), f.maxY()}, true},     {{f.maxX() - 0.5, f.minY()}, false},
  };
  for (auto [ponto, dentro] : casos) {
    ui::movePointer(ponto);
    EXPECT_EQ(p->mouseDentro(), dentro) << ponto.x << "," << ponto.y;
  }
}

TEST_F(NotchTest, TheHeadlessScreenTakesANotchFromTheEnvironmentAndHasNoneByDefault) {
  struct Caso {
    const char* valor;
    gfx::Rect fechado;
    double faixa;
  };
  // Each row gives the environment value, the closed frame and the band. Only a size with an
  // optional notch that fits makes that screen. A notch with no height, a notch wider than the
  // screen, trailing text, a non-number or an empty value all fall back to the whole 1440 by 900
  // default, not to a plain screen of the given size.
  const Caso casos[] = {
      {nullptr, {636, 871, 168, 28}, 28},
      {"1512x982,notch=185x32", {598, 950, 317, 32}, 32},
      {"1800x1169,notch=300x38", {684, 1131, 432, 38}, 38},
      {"2560x1440", {1196, 1411, 168, 28}, 28},
      // Settings that make no screen give the plain default one.
      {"1512x982,notch=185", {636, 871, 168, 28}, 28},
      {"1512x982,notch=1600x32", {636, 871, 168, 28}, 28},
      {"1512x982,notch=185x32x", {636, 871, 168, 28}, 28},
      {"nanx982", {636, 871, 168, 28}, 28},
      {"", {636, 871, 168, 28}, 28},
  };
  for (const auto& c : casos) {
    if (c.valor)
      setenv("TALLYHOP_SCREEN", c.valor, 1);
    else
      unsetenv("TALLYHOP_SCREEN");
    // With no screens set, the panel takes its screen from the environment variable set above.
    ui::Screen::setScreens({});
    auto p = NotchPainel::criar({});
    EXPECT_EQ(p->alvo(false), c.fechado) << (c.valor ? c.valor : "unset");
    EXPECT_EQ(p->faixa(), c.faixa) << (c.valor ? c.valor : "unset");
    // Only the notched rows, with bands of 32 and 38, count as having a notched screen.
    EXPECT_EQ(TallyMenuBar::algumaTelaComNotch(), c.faixa == 32 || c.faixa == 38) << (c.valor ? c.valor : "unset");
  }
  // Clears the variable and the screens so later tests get the default screen.
  unsetenv("TALLYHOP_SCREEN");
  ui::Screen::setScreens({});
}

TEST_F(NotchTest, PanelFlagsAndScreenChanges) {
  auto p = painel({telaComNotch()});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->janela.level, 26);
  EXPECT_EQ(p->janela.collectionBehavior, 337u);
  EXPECT_EQ(p->janela.styleMask, 128u);
  EXPECT_FALSE(p->janela.opaque);
  EXPECT_FALSE(p->janela.hasShadow);
  EXPECT_FALSE(p->janela.movable);
  EXPECT_FALSE(p->janela.hidesOnDeactivate);
  // The screens change: the panel follows without animation.
  ui::Screen::setScreens({std::make_shared<ui::Screen>(ui::Rect{0, 0, 1440, 900})});
  // Posting the screen-parameters notification moves the panel to the new plain screen's closed
  // frame at once.
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidChangeScreenParametersNotification);
  EXPECT_EQ(r(p->janela.frame()), gfx::Rect(636, 871, 168, 28));
  EXPECT_FALSE(p->vista->forma.hasAnimations());
}

TEST_F(NotchTest, HoverOpensAfterARestAndClosesAfterLeaving) {
  auto p = painel({telaComNotch()});
  const gfx::Rect fechado = p->alvo(false), aberto = p->alvo(true);

  // Passing over the pill in under 150 ms opens nothing.
  para(fechado);
  // 0.1 s is under the 150 ms rest, so leaving cancels the pending open and geracao stays 0.
  clock.advance(0.1);
  fora();
  clock.advance(1);
  EXPECT_FALSE(p->aberto);
  EXPECT_EQ(p->geracao, 0);

  // Resting opens it: the window grows at once, the shape inside it over 0.24 s.
  para(fechado);
  // 0.149 s falls just short of the rest; the added 0.002 s takes it just past.
  clock.advance(0.149);
  EXPECT_FALSE(p->aberto);
  clock.advance(0.002);
  EXPECT_TRUE(p->aberto);
  // geracao counts transitions, and this first opening makes it 1.
  EXPECT_EQ(p->geracao, 1);
  EXPECT_EQ(r(p->janela.frame()), aberto);
  EXPECT_TRUE(p->vista->conteudoVisivel);
  EXPECT_TRUE(p->vista->forma.hasAnimations());
  clock.advance(0.3);
  EXPECT_FALSE(p->vista->forma.hasAnimations());

  // Leaving and coming back within 300 ms keeps it open.
  fora();
  clock.advance(0.2);
  para(aberto);
  clock.advance(1);
  EXPECT_TRUE(p->aberto);
  EXPECT_EQ(p->geracao, 1);

  // Staying out closes it; the window shrinks only once the shape has.
  fora();
  // 0.301 s passes the close delay. The window keeps the open frame until the shrinking shape
  // ends, which happens within the next 0.2 s.
  clock.advance(0.301);
  EXPECT_FALSE(p->aberto);
  EXPECT_EQ(r(p->janela.frame()), aberto);
  clock.advance(0.2);
  EXPECT_EQ(r(p->janela.frame()), fechado);
  EXPECT_FALSE(p->vista->conteudoVisivel);
}

TEST_F(NotchTest, ANewerTransitionCancelsTheOlderOnesEnd) {
  auto p = painel({telaComNotch()});
  const gfx::Rect fechado = p->alvo(false);
  // Opens directly, without the hover delay.
  p->abrir(true);
  clock.advance(0.1);
  // What is on screen mid-way is where closing starts from.
  gfx::Rect meio = r(p->vista->forma.presentationFrame());
  EXPECT_GT(meio.width, fechado.width);
  EXPECT_LT(meio.width, 420);
  // Closing mid-opening is the second transition, so the opening's completion, due at 0.24 s,
  // belongs to an older generation.
  p->abrir(false);
  EXPECT_EQ(p->geracao, 2);
  clock.advance(0.15);  // the opening's end would have come here
  EXPECT_FALSE(p->aberto);
  // Its completion must not shrink the window that the newer closing still animates in.
  EXPECT_EQ(r(p->janela.frame()), p->alvo(true));
  clock.advance(0.1);
  // 0.25 s after the closing began, its own completion shrinks the window and resets the shape.
  EXPECT_EQ(r(p->janela.frame()), fechado);
  EXPECT_EQ(r(p->vista->forma.frame), gfx::Rect(0, 0, fechado.width, fechado.height));
  // The same state again changes nothing.
  p->abrir(false);
  EXPECT_EQ(p->geracao, 2);
}

TEST_F(NotchTest, KeptOpenByTheSettingAndInstantWithReducedMotion) {
  // With the keep-open setting the panel opens as soon as it is shown. Neither leaving nor an
  // explicit close then counts a transition.
  UserDefaults::standard().set("macNotchAberto", true);
  auto p = painel({telaComNotch()});
  EXPECT_TRUE(p->aberto);
  EXPECT_EQ(r(p->janela.frame()), p->alvo(true));
  fora();
  clock.advance(1);
  p->abrir(false);
  EXPECT_TRUE(p->aberto);
  EXPECT_EQ(p->geracao, 0);

  UserDefaults::standard().set("macNotchAberto", false);
  ui::Workspace::shared().setAccessibilityDisplayShouldReduceMotion(true);
  // The plug-in is dropped so the next painel call builds a fresh one under the new settings.
  barra.reset();
  auto q = painel({std::make_shared<ui::Screen>(ui::Rect{0, 0, 1440, 900})});
  q->abrir(true);
  // Reduced motion jumps straight to the open plain frame: contents fully shown, no animation, and
  // asas hidden.
  EXPECT_EQ(r(q->janela.frame()), gfx::Rect(510, 758, 420, 138));
  EXPECT_FALSE(q->vista->forma.hasAnimations());
  EXPECT_EQ(q->vista->aberta->alpha(), 1);
  EXPECT_TRUE(q->vista->asas->isHidden());
}

TEST_F(NotchTest, AnOpenPanelLeftWithoutALeavingEventClosesOnTheNextRedraw) {
  auto p = painel({telaComNotch()});
  p->abrir(true);
  clock.advance(0.3);
  EXPECT_TRUE(p->aberto);
  // The pointer is still off screen from SetUp and no leave event came. The redraw notices this
  // and starts the wait, which closes the panel once the 300 ms delay passes, here at 0.31 s.
  EXPECT_FALSE(p->vista->esperando());
  p->needsRedraw();
  EXPECT_TRUE(p->vista->esperando());
  clock.advance(0.31);
  EXPECT_FALSE(p->aberto);
}

TEST_F(NotchTest, ButtonsByStateAndWhatTheySend) {
  const double t = agora();
  struct Botao {
    const char *icone, *acao, *dica;
    bool habilitado;
    double x;
  };
  struct Caso {
    const char* nome;
    Json est;
    std::vector<Botao> botoes;
  };
  // Each row lists the visible buttons in order with icon, action, tool tip, enabled flag and x.
  // Two buttons take x 316 and 362, while a lone button takes the right slot at 362. Skip is
  // disabled in focus and enabled in a break, a guest gets no buttons, and idle shows the focoMin
  // length.
  const Caso casos[] = {
      {"focus", {{"fase", "foco"}, {"fim", t + 600000}},
       {{"pause", "pausar", "Pausar", true, 316}, {"forward.end", "pular", "Pular fase", false, 362}}},
      {"break", {{"fase", "pausa"}, {"fim", t + 60000}},
       {{"pause", "pausar", "Pausar", true, 316}, {"forward.end", "pular", "Pular pausa", true, 362}}},
      {"paused", {{"fase", "foco"}, {"pausado", true}, {"resto", 60}},
       {{"play", "retomar", "Continuar", true, 316}, {"forward.end", "pular", "Pular fase", false, 362}}},
      {"stopwatch", {{"fase", "foco"}, {"livre", true}}, {{"pause", "pausar", "Pausar", true, 362}}},
      {"guest", {{"fase", "foco"}, {"fim", t + 600000}, {"emSala", true}}, {}},
      {"elsewhere", {{"outro", true}, {"outroSala", true}}, {{"play", "aqui", "Entrar na sala aqui", true, 362}}},
      {"idle", {{"focoMin", 50}}, {{"play", "comecar", "Começar foco · 50 min", true, 362}}},
  };
  auto p = painel({std::make_shared<ui::Screen>(ui::Rect{0, 0, 1440, 900})});
  p->abrir(true);
  clock.advance(0.3);
  auto aberta = p->vista->aberta;
  // The open layout on a plain screen: planta at (22, 16) with a side of 60, text starting at x
  // 96, and the time field at (95, 32).
  EXPECT_EQ(aberta->planta(), gfx::Rect(22, 16, 60, 60));
  EXPECT_EQ(aberta->tx(), 96);
  EXPECT_EQ(aberta->campoTempo().origin(), (gfx::Point{95, 32}));
  std::vector<std::shared_ptr<tally::menubar::Redondo>> primeiros;
  for (const auto& c : casos) {
    estado(c.est);
    auto vis = aberta->visiveis();
    ASSERT_EQ(vis.size(), c.botoes.size()) << c.nome;
    for (std::size_t i = 0; i < vis.size(); ++i) {
      const auto& b = *vis[i];
      const auto& e = c.botoes[i];
      EXPECT_EQ(b.icone, e.icone) << c.nome;
      EXPECT_EQ(b.acao, e.acao) << c.nome;
      EXPECT_EQ(b.dica, e.dica) << c.nome;
      EXPECT_EQ(b.habilitado, e.habilitado) << c.nome;
      // Disabled buttons draw at 0.4 alpha.
      EXPECT_EQ(b.alpha(), e.habilitado ? 1.0 : 0.4) << c.nome;
      EXPECT_EQ(r(b.frame()), gfx::Rect(e.x, 28, 36, 36)) << c.nome;
      // The first button is drawn in the tint colour and the rest in white.
      EXPECT_EQ(b.cor, i == 0 ? tally::menubar::Cor::tinta : gfx::Color::white()) << c.nome;
    }
    if (!vis.empty()) {
      // The first button's background is amber in a break or a pause and mint otherwise.
      bool ambar = barra->ehPausa() || barra->pausado();
      EXPECT_EQ(vis[0]->fundo, ambar ? tally::menubar::Cor::ambar : tally::menubar::Cor::menta) << c.nome;
    }
    if (primeiros.empty()) primeiros = aberta->botoes;
  }
  // Made once, then only hidden and shown again.
  EXPECT_EQ(aberta->botoes, primeiros);

  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  estado({{"fase", "foco"}, {"fim", t + 600000}});
  // Skip is disabled during focus, so only the pause click posts.
  aberta->botoes[1]->clicar();  // skip during focus: not clickable
  aberta->botoes[0]->clicar();
  estado({{"outro", true}});
  // Another device's session turns the first button into continue-here, which posts aba:foco. The
  // second button is hidden and posts nothing.
  aberta->botoes[0]->clicar();
  aberta->botoes[1]->clicar();  // hidden
  ASSERT_EQ(postadas.size(), 2u);
  EXPECT_EQ(postadas[0]["acao"], "pausar");
  EXPECT_EQ(postadas[1], "aba:foco");
  // Clicking continue-here activates the application, so the shared state is reset.
  ui::Application::resetForTesting();
}

TEST_F(NotchTest, WithANotchTheOpenContentsStartBelowTheBand) {
  auto p = painel({telaComNotch()}, {{"fase", "foco"}, {"fim", agora() + 600000}});
  p->abrir(true);
  clock.advance(0.3);
  auto aberta = p->vista->aberta;
  // With a notch the layout moves down by 26 from the plain one. The planta top goes from 16 to
  // 42, its bottom plus margin from 92 to 118, and the buttons from 28 to 54.
  EXPECT_EQ(aberta->y0(), 42);
  EXPECT_EQ(aberta->planta().maxY() + 16, 118);
  EXPECT_EQ(r(aberta->visiveis()[0]->frame()).y, 54);
}

}  // namespace
}  // namespace menubar_testing
