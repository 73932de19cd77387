#pragma once
// The dial card: a record and an entry's date turned into the dial's inputs (a running phase, a finished
// or paused session, or today's minutes against the goal), the countdown shown inside it, and the short
// texts the cards share, in Portuguese, Spanish and English (by the record's `idioma`).
#include <cstdint>
#include <string>

#include "platform/widgetkit/views/view.hpp"
#include "widget/mostrador.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

using platform::widgetkit::ColorScheme;
using platform::widgetkit::RenderingMode;

// "45 min", "2h", "1h05".
std::string textoDeMinutos(std::int64_t minutos);
// Today's minutes against the goal: "1h15 de 2h hoje".
std::string textoDeHoje(const TallyWidgetDados& d);
// "Concluída", "Pausado", "Foco" or "Pausa".
std::string rotuloDaFase(const TallyWidgetDados& d);
// "2 de 4 ciclos", or the end-of-session text when the cycle count is not known.
std::string textoDosCiclos(const TallyWidgetDados& d);
// The streak line: "7 dias de zurod".
std::string textoDoFogon(const TallyWidgetDados& d);
// "m:ss" below an hour, "h:mm:ss" from an hour on; a negative count reads as 0.
std::string textoDoRelogio(std::int64_t segundos);

// Share of the running phase gone at `emMs` (0...1), from its start and end; else `pct` / 100, else 0.
double fracDaFase(const TallyWidgetDados& d, double emMs);
// Share of the paused phase gone (0...1), from its remaining and total seconds; else `pct` / 100, else 0.
double fracDaPausa(const TallyWidgetDados& d);
// Every phase but "foco" and "fim" is a break, no phase included.
bool ehPausa(const TallyWidgetDados& d);
// A phase running now (the current time, not an entry's date), or a paused session.
bool sessaoAtiva(const TallyWidgetDados& d);

// The countdown to `fim` as of the entry date `em`: a fixed text when drawn ahead of the entry, else a
// text that counts down by itself.
struct TempoW {
  double em = 0;   // ms since 1970
  double fim = 0;  // ms since 1970
  View body() const;
};

struct MostradorWidget {
  enum class Estado { rodando, concluido, pausado, hoje };

  TallyWidgetDados d;  // already projected to `em`
  double em = 0;       // the entry's date, ms since 1970
  double lado = 0;
  bool comSala = false;  // the room's name may replace the phase label
  ColorScheme esquema = ColorScheme::Light;
  RenderingMode modo = RenderingMode::FullColor;

  Estado estado() const;
  // Dark background, or a tinted rendering mode.
  bool escuro() const;
  // The dial as this record fills it.
  MostradorTH mostrador() const;
  View body() const { return mostrador().body(); }
};

}  // namespace tally
