// The menu's header card, drawn: tile and picture, and the progress bar's smallest width.
#include "menubar/cabecalho_menu.hpp"
#include "platform/graphics/canvas.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

namespace gfx = platform::graphics;
using tally::menubar::Aparencia;
using tally::menubar::CabecalhoMenu;
using tally::menubar::Contexto;
namespace Cor = tally::menubar::Cor;

class CabecalhoTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    iniciar();
  }
  gfx::Image desenhar(Aparencia a = Aparencia::Escura) {
    gfx::Canvas c({300, 102});
    Contexto cx{c, a};
    CabecalhoMenu(barra).desenhar(cx);
    return c.makeImage();
  }
  static bool perto(gfx::Color a, gfx::Color b) {
    return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02 &&
           std::abs(a.alpha - b.alpha) < 0.02;
  }
};

TEST_F(CabecalhoTest, TileHoldsThePictureOrTheSprout) {
  barra->setEst({{"fase", "foco"}});
  auto img = desenhar();
  // The tile, and the sprout only within the 28-point square inset by 12.
  EXPECT_TRUE(perto(img.pixelAt(24, 18), Cor::vaso));
  int dentro = 0, fora = 0;
  for (int y = 10; y < 62; ++y)
    for (int x = 14; x < 66; ++x)
      if (perto(img.pixelAt(x, y), Cor::menta)) ++(x >= 26 && x < 54 && y >= 22 && y < 50 ? dentro : fora);
  EXPECT_GT(dentro, 60);
  EXPECT_EQ(fora, 0);
  EXPECT_TRUE(perto(desenhar(Aparencia::Clara).pixelAt(24, 18), Cor::ladrilho.clara));

  gfx::Canvas vermelho({4, 4});
  vermelho.fillRect({0, 0, 4, 4}, gfx::Color{1, 0, 0, 1});
  barra->planta = tally::menubar::imagemDeBitmap(vermelho.makeImage());
  img = desenhar();
  EXPECT_TRUE(perto(img.pixelAt(20, 16), gfx::Color{1, 0, 0, 1})) << "inset by 5";
  EXPECT_TRUE(perto(img.pixelAt(40, 12), Cor::vaso));
}

TEST_F(CabecalhoTest, ProgressBarIsAtLeastFivePointsWide) {
  // 15 of 1500 seconds gone: 1 % of 272 points is under the minimum.
  barra->setEst({{"fase", "foco"}, {"fim", agora() + 1485000}, {"total", 1500}});
  auto img = desenhar();
  EXPECT_TRUE(perto(img.pixelAt(17, 74), Cor::menta));
  EXPECT_FALSE(perto(img.pixelAt(21, 74), Cor::menta));
  // Paused: the accent is amber.
  barra->setEst({{"fase", "foco"}, {"pausado", true}, {"resto", 750}, {"total", 1500}});
  img = desenhar();
  EXPECT_TRUE(perto(img.pixelAt(140, 74), Cor::ambar));
  EXPECT_FALSE(perto(img.pixelAt(160, 74), Cor::ambar));
  // No progress: the track alone.
  barra->setEst({{"fase", "foco"}, {"fim", agora() + 60000}});
  EXPECT_TRUE(perto(desenhar().pixelAt(17, 74), Cor::rotuloQuaternario.escura));
}

}  // namespace
}  // namespace menubar_testing
