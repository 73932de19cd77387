#pragma once
// The screenshot mode's pictures, drawn at twice their point size; an empty image when there is nothing
// to draw (a panel without a screen).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "menubar/desenho.hpp"
#include "platform/foundation/json.hpp"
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

// The run's states by name ("amostra", "parado", "pausado", ...): the sample state itself, or a copy of
// it, or of the idle state made from it, with some keys set, their times counted from t.
std::map<std::string, platform::Json, std::less<>> estadosDasFotos(const platform::Json& amostra, double t);

// One output of the run: what is drawn or dumped, in which state and under which file name.
struct Saida {
  enum Tipo { Faixa, Cartao, Notch, Texto };
  Tipo tipo;
  const char* estado;     // a name of estadosDasFotos
  bool escuro = false;    // strip, card: the dark variant
  bool semNotch = false;  // notch: the no-notch form
  bool aberto = false;    // notch: open
  const char* arquivo = "";
};
// The run's outputs in the order it writes them.
const std::vector<Saida>& roteiroDasFotos();

}  // namespace tally::menubar
