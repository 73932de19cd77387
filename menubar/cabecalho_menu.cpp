/*
 * Draws the status menu's header card from the owner's live state each time a display pass asks
 * for it. The owner is reached only through a weak reference, so a header that outlives it draws
 * nothing and has an empty accessibility label. From left to right it draws the plant tile, then
 * the phase label with its optional cycle text, then the large time. Below them come a progress
 * track and a bottom line. One accent colour, the pause colour during a break or while paused and
 * the focus colour otherwise, is shared by the phase label and the progress fill.
 */
#include "menubar/cabecalho_menu.hpp"

#include <algorithm>

#include "menubar/tally_menu_bar.hpp"
#include "menubar/textos.hpp"

namespace tally::menubar {

// Only the frame is fixed here; everything drawn is read from the owner at draw time.
CabecalhoMenu::CabecalhoMenu(std::weak_ptr<TallyMenuBar> d) : dono(std::move(d)) { setFrame({0, 0, 300, 102}); }

std::string CabecalhoMenu::accessibilityLabel() const {
  auto eu = dono.lock();
  return eu ? eu->linhaFase() : std::string();
}

void CabecalhoMenu::desenhar(Contexto& cx) const {
  auto eu = dono.lock();
  if (!eu) return;
  gfx::Canvas& c = cx.canvas;
  const Aparencia a = cx.aparencia;
  const double W = frame().width;
  gfx::Color acento = (eu->ehPausa() || eu->pausado() ? Cor::fasepausa : Cor::fasefoco).em(a);

  preencherArredondado(c, {14, 10, 52, 52}, 14, Cor::ladrilho.em(a));
  // With a plant picture it fills the tile less a 5-point inset; without one a 28-point
  // non-template sprout in the focus colour is drawn with a 12-point inset.
  if (auto p = eu->planta_())
    (*p)->desenhar(c, gfx::Rect(14, 10, 52, 52).insetBy(5, 5));
  else
    TallyMenuBar::broto(28, false, Cor::fasefoco.em(a))->desenhar(c, gfx::Rect(14, 10, 52, 52).insetBy(12, 12));

  if (eu->ativo()) {
    std::string rotulo = eu->pausado() ? eu->faseNome() + " · " + T::pausado() : eu->faseNome();
    // The returned size places the cycle text 6 points past the label's right edge: a label 60
    // points wide puts it at x = 78 + 60 + 6 = 144.
    gfx::Size s = menubar::desenhar(c, gfx::uppercased(rotulo), {78, 11}, Fonte::mont(10.5, gfx::FontWeight::Bold),
                                    acento, 0.8);
    if (auto ciclo = eu->cicloTxt())
      menubar::desenhar(c, "·  " + *ciclo, {78 + s.width + 6, 11}, Fonte::mont(10.5, gfx::FontWeight::Semibold),
                        Cor::rotuloSecundario.em(a));
    menubar::desenhar(c, eu->tempoTxt(), {77, 24}, Fonte::mont(28, gfx::FontWeight::Bold), Cor::rotulo.em(a));
  } else {
    // With no session here, a session elsewhere gives the label the focus colour, and its time
    // keeps the main label colour only while that other clock is not paused.
    bool outro = eu->outro();
    menubar::desenhar(c, eu->rotuloParado(), {78, 11}, Fonte::mont(10.5, gfx::FontWeight::Bold),
                      outro ? Cor::fasefoco.em(a) : Cor::rotuloSecundario.em(a));
    gfx::Color corTempo = outro && !eu->outroPausado() ? Cor::rotulo.em(a) : Cor::rotuloTerciario.em(a);
    menubar::desenhar(c, eu->tempoTxt(), {77, 24}, Fonte::mont(28, gfx::FontWeight::Bold), corTempo);
  }

  // The track spans the width less 14 points on each side; the fill is drawn over it in the accent
  // colour.
  preencherArredondado(c, {14, 72, W - 28, 5}, 2.5, Cor::rotuloQuaternario.em(a));
  double p = eu->progresso();
  // The fill is at least 5 points wide so that small progress still shows: p = 0.01 on a 300-point
  // card gives 2.72, raised to 5.
  if (p > 0) preencherArredondado(c, {14, 72, std::max(p * (W - 28), 5.0), 5}, 2.5, acento);

  // The support text while a session runs here, today's text otherwise; when the chosen text is
  // absent nothing is drawn below the bar.
  std::optional<std::string> linha = eu->ativo() ? eu->apoio() : eu->hojeTxt();
  if (!linha) return;
  double x = 14;
  bool travado = eu->travado();
  if (travado)
    if (auto cadeado = simbolo("lock", 9, Cor::rotuloSecundario.em(a), gfx::FontWeight::Bold)) {
      (*cadeado)->desenhar(c, {14, 83, (*cadeado)->size.width, (*cadeado)->size.height});
      // The text then starts 5 points after the lock symbol instead of at the left margin.
      x = 14 + (*cadeado)->size.width + 5;
    }
  // The pause colour marks a paused session only when it is not locked.
  gfx::Color corLinha = eu->pausado() && !travado ? Cor::fasepausa.em(a) : Cor::rotuloSecundario.em(a);
  menubar::desenhar(c, *linha, {x, 81}, Fonte::mont(11, gfx::FontWeight::Semibold), corLinha);
}

}  // namespace tally::menubar
