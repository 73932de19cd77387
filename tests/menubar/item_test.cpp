// The status item: icon, title and tool tip by state, the refresh timer and its redraws, and what the
// display settings turn on and off.
#include "menubar/cabecalho_menu.hpp"
#include "menubar/notch_painel.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

using platform::UserDefaults;

class ItemTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    iniciar();
    rodar();
  }
  // Dereferences the status item's button without a check, so only tests that keep the status item
  // in the bar may call it.
  ui::StatusBarButton& botao() { return *barra->item->button(); }
  // Builds a running focus state whose end is in milliseconds: foco(1122) ends 1,122,000 ms ahead
  // and reads as 18:42.
  Json foco(double segundosRestando) { return {{"fase", "foco"}, {"fim", agora() + segundosRestando * 1000}}; }
};

TEST_F(ItemTest, ButtonShowsIconTimeAndToolTipByState) {
  const ui::Color laranja{1, 149 / 255.0, 0, 1};
  struct Caso {
    Json est;
    bool modelo;
    std::string titulo;
    bool tinta;
    std::string dica;
  };
  // Each row gives the state, whether the image is a template, the title, whether the orange tint
  // applies, and the tool tip. 252000 ms is 252 s, shown as 04:12; 1077000 ms is 1077 s, shown as
  // 17:57.
  const Caso casos[] = {
      {foco(1122), true, " 18:42", false, "Foco · 18:42 · termina às 22:32"},
      // Break and pause: orange icon and time drawn as one image, the title left empty.
      {{{"fase", "pausa"}, {"fim", agora() + 252000}}, false, "", true, "Pausa · 04:12 · termina às 22:17"},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 1122}}, false, "", true, "Foco · Pausado · 18:42"},
      {{{"fase", "foco"}, {"fim", agora() + 60000}, {"emSala", true}, {"anfitriao", "Zorvela"}}, true, " 01:00",
       false, "Foco · 01:00 · Sala de Zorvela · o anfitrião controla o tempo"},
      // Another device's session never puts its time into the menu bar.
      {{{"outro", true}, {"outroFim", agora() + 1077000}}, true, "", false, "Rodando em outro aparelho · 17:57"},
      {Json::object(), true, "", false, "Tallyhop"},
      {{{"semConta", true}}, true, "", false, "Tallyhop"},
  };
  for (const auto& c : casos) {
    estado(c.est);
    auto& b = botao();
    ASSERT_TRUE(b.image) << c.est;
    EXPECT_EQ(b.image->isTemplate, c.modelo) << c.est;
    EXPECT_EQ(b.title, c.titulo) << c.est;
    EXPECT_EQ(b.contentTintColor.has_value(), c.tinta) << c.est;
    if (c.tinta) {
      EXPECT_EQ(*b.contentTintColor, laranja);
    }
    EXPECT_EQ(b.toolTip, c.dica) << c.est;
    // The accessibility label is the name alone when the tool tip is just the name; otherwise it
    // is the name, a comma and the tool tip.
    EXPECT_EQ(b.accessibilityLabel, c.dica == "Tallyhop" ? "Tallyhop" : "Tallyhop, " + c.dica) << c.est;
    EXPECT_EQ(b.imagePosition, ui::ImagePosition::ImageLeading);
  }
  estado(foco(60));
  // An 18-point-wide image is the icon alone, because the time then sits in the title, drawn with
  // the font checked next.
  EXPECT_EQ(botao().image->size.width, 18);
  EXPECT_EQ(botao().image->accessibilityDescription, "Tallyhop");
  auto titulo = barra->tituloBarra();
  EXPECT_EQ(titulo.fonte.fonte, platform::graphics::Font::system(13, platform::graphics::FontWeight::Medium));
  EXPECT_EQ(titulo.deslocamentoDaLinhaDeBase, 0.5);
  EXPECT_FALSE(titulo.cor);
  // The paused image is icon plus time, wider than the icon alone.
  estado({{"fase", "foco"}, {"pausado", true}, {"resto", 1122}});
  EXPECT_GT(botao().image->size.width, 30);
}

TEST_F(ItemTest, ANotchedScreenTakesTheTimeOutOfTheMenuBar) {
  // The notched screen is second in the list, so a notched screen anywhere in the list moves the
  // time out of the title.
  ui::Screen::setScreens({std::make_shared<ui::Screen>(ui::Rect{0, 0, 1440, 900}), telaComNotch()});
  estado(foco(600));
  EXPECT_EQ(botao().title, "");
  // Turning the notch off through the options brings the time back into the title: 600 s reads as
  // 10:00.
  barra->opcoes(platform::rt::Value(Json{{"notch", false}}));
  rodar();
  EXPECT_EQ(botao().title, " 10:00");
  // With the time-in-bar default off, the title empties again even though the notch is off.
  UserDefaults::standard().set("macBarraTempo", false);
  barra->aplicar();
  EXPECT_EQ(botao().title, "");
}

TEST_F(ItemTest, TheNotchPanelIsShownBySettingsAndState) {
  struct Caso {
    Json est;
    bool notch, sempre, visivel;
  };
  // Each row gives the state, the notch setting, the notch-even-without-focus setting and the
  // expected visibility. Signed out hides the panel whatever the settings, idle needs the second
  // setting, and a running or elsewhere session shows it with the notch setting alone.
  const Caso casos[] = {
      {{{"semConta", true}, {"fase", "foco"}}, true, true, false},
      {Json::object(), true, true, true},
      {Json::object(), true, false, false},
      {foco(60), true, false, true},
      {{{"outro", true}}, true, false, true},
      {foco(60), false, true, false},
  };
  for (const auto& c : casos) {
    UserDefaults::standard().set("macNotch", c.notch);
    UserDefaults::standard().set("macNotchSempre", c.sempre);
    estado(c.est);
    ASSERT_TRUE(barra->notch);
    EXPECT_EQ(barra->notch->isVisible(), c.visivel) << c.est << c.notch << c.sempre;
  }
}

TEST_F(ItemTest, WithoutTheStatusItemTheTimerStillRunsForThePanel) {
  // Without the status item, the timer still counts down for the notch panel, both for a local
  // session and for one on another device.
  UserDefaults::standard().set("macBarra", false);
  estado(foco(60));
  EXPECT_FALSE(barra->item);
  EXPECT_TRUE(barra->relogio);
  barra->tique();  // no item, no failure
  estado({{"outro", true}});
  EXPECT_TRUE(barra->relogio);
}

TEST_F(ItemTest, TimerRunsOnlyDuringASessionAndRedrawsOnlyWhenTheTimeTextChanges) {
  EXPECT_FALSE(barra->relogio) << "idle";
  // 10.05 s are left. Each 0.2 s tick shows the remaining seconds rounded up: 9.85 s after the
  // first tick reads 00:10, and so do 9.65 through 9.05, so those four ticks reuse the image. At
  // 8.85 s it reads 00:09.
  estado(foco(10.05));
  ASSERT_TRUE(barra->relogio);
  EXPECT_DOUBLE_EQ(barra->relogio->interval(), 0.2);
  EXPECT_DOUBLE_EQ(barra->relogio->tolerance(), 0.05);
  auto relogio = barra->relogio;
  estado(foco(10.05));
  EXPECT_EQ(barra->relogio, relogio) << "a running timer is never restarted";

  // A header is put in place by hand so that its redraw requests can be counted without opening
  // the menu.
  barra->cabecalho = std::make_shared<tally::menubar::CabecalhoMenu>(barra);
  int pedidos = barra->cabecalho->pedidosDeDesenho;
  clock.advance(0.2);  // first tick: a new text
  EXPECT_EQ(barra->ultimoTempo, "00:10");
  auto imagem = botao().image;
  EXPECT_EQ(barra->cabecalho->pedidosDeDesenho, pedidos + 1);
  for (int i = 0; i < 4; ++i) {
    clock.advance(0.2);
    EXPECT_EQ(botao().image, imagem) << "unchanged text, no redraw (tick " << i << ")";
  }
  EXPECT_EQ(barra->cabecalho->pedidosDeDesenho, pedidos + 1);
  clock.advance(0.2);  // 8.85 s left
  EXPECT_EQ(botao().title, " 00:09");
  EXPECT_NE(botao().image, imagem);
  EXPECT_EQ(barra->cabecalho->pedidosDeDesenho, pedidos + 2);

  // An idle state stops and invalidates the timer, so advancing the clock by 5 s redraws nothing.
  estado(Json::object());
  EXPECT_FALSE(barra->relogio);
  EXPECT_FALSE(relogio->isValid());
  EXPECT_EQ(botao().title, "");
  imagem = botao().image;
  clock.advance(5);
  EXPECT_EQ(botao().image, imagem);
}

// Removing the item drops its button. Turning it back on makes a new item with its menu rather
// than reusing the old one.
TEST_F(ItemTest, TheItemLeavesTheBarAndComesBackFresh) {
  auto antes = barra->item;
  barra->opcoes(platform::rt::Value(Json{{"barra", false}}));
  rodar();
  EXPECT_FALSE(antes->isInBar());
  EXPECT_FALSE(antes->button());
  barra->opcoes(platform::rt::Value(Json{{"barra", true}}));
  rodar();
  ASSERT_TRUE(barra->item);
  EXPECT_NE(barra->item, antes);
  EXPECT_TRUE(barra->item->menu());
}

}  // namespace
}  // namespace menubar_testing
