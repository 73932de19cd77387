#pragma once
// What a timeline holds: dense entries while a phase counts down (and through a queued phase), now, 18:00
// and the next midnight otherwise; the reload date; and the exit of a process whose bundle was replaced.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widget/entrada.hpp"

namespace tally {

// CFBundleVersion of the extension's own Contents/Info.plist as it is on disk now, or none.
std::optional<std::string> lerVersaoDoBinario();
// Every provider request starts here: when the bundle on disk carries another version than the one read
// first in this process, the process ends (status 0) 1.0 s later, after answering what it is answering.
void sairSeAtualizado();

// The record as it will be shown at `dataMs`: minutes credited, day rolled, phase advanced.
TallyWidgetDados projetarParaData(const TallyWidgetDados& d, double dataMs);

// Dates A + 0, 10, ..., 290 s, then A + 300, 360, ..., 3600 s, keeping those before B.
std::vector<double> passos(double inicioMs, double limiteMs);
std::vector<Entrada> entradasDaSessao(const TallyWidgetDados& r, double agoraMs, double fimMs);
double recargaDaSessao(const TallyWidgetDados& r, double fimMs);

struct EntradasERecarga {
  std::vector<Entrada> entradas;
  double recarga = 0;
};
EntradasERecarga montarEntradas(const TallyWidgetDados& d, double agoraMs);

// Loads the record and the away session, merges them now, and hands the timeline to `completion` (on the
// calling thread, before returning).
void montarTimeline(const std::function<void(Linha)>& completion);

}  // namespace tally
