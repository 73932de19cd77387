#pragma once
// The medium widget: the dial beside a panel (a finished session with the goal and a button to focus
// again, or a session in progress with its cycle, plant and growth), or, with no session, today's goal
// beside the week's bars. Also the button that starts a focus session, the capsule that buttons wear,
// and the cards' own palette.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/widgetkit/views/view.hpp"
#include "widget/fonte_cores.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

// The medium and large cards' palette. Its `tinta` is a shade apart from the dial's, so it lives here.
namespace paleta {
inline constexpr Cor creme{1.0, 0.992, 0.965, 1};
inline constexpr Cor tinta{0.13, 0.15, 0.1, 1};
inline constexpr Cor cinzaOliva{0.48, 0.5, 0.41, 1};
inline constexpr Cor salvia{0.8, 0.85, 0.71, 1};
}  // namespace paleta

// The muted tone of texts on dark.
inline constexpr Cor tomApagado{0.79, 0.8, 0.72, 1};

// The plant's growth in percent during a running focus phase at `emMs`, else the record's `pct`.
std::optional<std::int64_t> pctDoFoco(const TallyWidgetDados& d, double emMs);
// "semente", "broto", "muda", "adulta" (and their Spanish and English names).
std::string estagioDaPlanta(std::int64_t pct, const TallyWidgetDados& d);

// A capsule behind the content: filled with `cor` and outlined in `borda` in full colour; only a 1.5-point
// outline in the primary style when the widget is tinted.
struct Pilula {
  Cor cor;
  Cor borda = Cor::clear();
  platform::widgetkit::View aplicar(const platform::widgetkit::View& conteudo) const;
};

// The link that starts a focus session: "Focar 25 min" (or `texto`) in a capsule.
struct BotaoFocar {
  TallyWidgetDados d;
  bool esc = false;  // on a dark background
  std::optional<std::string> texto;
  std::string rotulo() const;
  platform::widgetkit::View body() const;
};

struct Medio {
  enum class Arranjo { concluido, sessao, hoje };

  TallyWidgetDados d;  // projected to `em`
  double em = 0;       // the entry's date, ms since 1970

  Arranjo arranjo() const;
  std::string url() const;
  // The arrangement in the colour scheme and rendering mode in force.
  platform::widgetkit::View body() const;
};

}  // namespace tally
