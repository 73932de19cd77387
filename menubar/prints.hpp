#pragma once
// The screenshot mode's pictures, drawn at twice their point size; an empty image when there is nothing
// to draw (a panel without a screen).
#include "menubar/desenho.hpp"
#include "platform/graphics/image.hpp"

namespace tally::menubar {

class TallyMenuBar;
class NotchPainel;

// The status item on a strip of the dark or the light menu bar.
gfx::Image retratoDaBarra(const TallyMenuBar& eu, bool escuro);
// The status menu's header card for the present state, on the dark or the light menu's background.
gfx::Image retratoDoCabecalho(TallyMenuBar& eu, Aparencia a);
// The notch panel in the notch form (as the screens have it) or the no-notch form, closed or open. Sets
// the panel's test flag, state and frame.
gfx::Image retratoDoNotch(NotchPainel& painel, bool semNotch, bool aberto);

}  // namespace tally::menubar
