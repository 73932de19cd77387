/*
 * Builds timelines from the record: `montarEntradas` projects the record to each entry date with
 * `projetarParaData`, densely while a phase counts down and at three dates otherwise, and sets the
 * reload date, while `notaDeRelevancia` ranks each entry. `sairSeAtualizado` keeps the first
 * bundle version seen in a static shared by all requests of the process.
 */
#include "widget/timeline.hpp"

#include <algorithm>
#include <mutex>

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/foundation/plist.hpp"
#include "platform/widgetkit/runner.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"

namespace tally {

namespace {

// A phase counts down at `agoraMs` when it has an end after that date and is not paused.
std::optional<double> fimEmCurso(const TallyWidgetDados& d, double agoraMs) {
  if (d.focoFim && !d.focoPausado && *d.focoFim > agoraMs) return *d.focoFim;
  return std::nullopt;
}

}  // namespace

platform::widgetkit::TimelineEntryRelevance Entrada::relevance() const { return {notaDeRelevancia(d, date), 0}; }

float notaDeRelevancia(const TallyWidgetDados& d, double dataMs) {
  if (d.semConta) return 0;
  // A countdown or a paused unfinished session scores 100; from 18:00 an unmet goal scores 50;
  // everything else, and a date the calendar cannot split, scores 0.
  if (fimEmCurso(d, dataMs)) return 100;
  if (d.focoPausado && d.focoFase && *d.focoFase != "fim") return 100;
  auto campos = platform::Calendar::current().fields(dataMs);
  if (!campos || campos->hour < 18) return 0;
  return d.hojeMin < d.metaMin ? 50 : 0;
}

std::optional<std::string> lerVersaoDoBinario() {
  auto plist = platform::readPropertyList(platform::Bundle::main()->bundlePath() / "Contents" / "Info.plist");
  if (!plist) return std::nullopt;
  return platform::json::text(*plist, "CFBundleVersion");
}

void sairSeAtualizado() {
  static std::mutex m;
  static std::optional<std::string> versaoInicial;
  auto atual = lerVersaoDoBinario();
  // An unreadable version neither records nor compares, so the first readable one becomes the
  // reference.
  if (!atual) return;
  {
    std::lock_guard lock(m);
    if (!versaoInicial) versaoInicial = atual;
    if (*versaoInicial == *atual) return;
  }
  platform::widgetkit::terminateAfter(1.0, 0);
}

TallyWidgetDados projetarParaData(const TallyWidgetDados& d, double dataMs) {
  return avancarFase(virarDia(somarMinutosDoFoco(d, dataMs), dataMs), dataMs);
}

std::vector<double> passos(double inicioMs, double limiteMs) {
  std::vector<double> datas;
  auto tentar = [&](int segundos) {
    double t = inicioMs + segundos * 1000.0;
    if (t < limiteMs) datas.push_back(t);
  };
  // This gives 30 dates in the first five minutes, then 56 at whole minutes up to an hour, at most
  // 86 in all.
  for (int s = 0; s < 300; s += 10) tentar(s);
  for (int s = 300; s <= 3600; s += 60) tentar(s);
  return datas;
}

std::vector<Entrada> entradasDaSessao(const TallyWidgetDados& r, double agoraMs, double fimMs) {
  std::vector<double> datas = passos(agoraMs, fimMs);
  TallyWidgetDados s = avancarFase(r, fimMs);
  // When a queued phase runs on from the end, its own steps follow from `fimMs` itself; otherwise
  // the end gets a single entry, so the dial turns over then.
  if (auto proximoFim = fimEmCurso(s, fimMs)) {
    auto seguintes = passos(fimMs, *proximoFim);
    datas.insert(datas.end(), seguintes.begin(), seguintes.end());
  } else {
    datas.push_back(fimMs);
  }
  std::vector<Entrada> entradas;
  entradas.reserve(datas.size());
  // Every entry is projected from `r`, the record already advanced to now.
  for (double t : datas) entradas.push_back({t, projetarParaData(r, t)});
  return entradas;
}

double recargaDaSessao(const TallyWidgetDados& r, double fimMs) {
  // Reload at the queued phase's end if one runs, else at the current phase's end.
  return fimEmCurso(avancarFase(r, fimMs), fimMs).value_or(fimMs);
}

EntradasERecarga montarEntradas(const TallyWidgetDados& d, double agoraMs) {
  TallyWidgetDados r = avancarFase(d, agoraMs);
  if (auto fim = fimEmCurso(r, agoraMs)) return {entradasDaSessao(r, agoraMs, *fim), recargaDaSessao(r, *fim)};

  double proximoDia = inicioDoProximoDia(agoraMs);
  std::vector<double> datas{agoraMs};
  const auto& calendario = platform::Calendar::current();
  if (auto hoje = calendario.fields(agoraMs)) {
    // A skipped 18:00 gives the next time that exists, a repeated one its first occurrence.
    auto dezoito = calendario.date(hoje->year, hoje->month, hoje->day, 18, 0, 0);
    if (dezoito && *dezoito > agoraMs) datas.push_back(*dezoito);
  }
  datas.push_back(proximoDia);
  EntradasERecarga out;
  for (double t : datas) out.entradas.push_back({t, projetarParaData(d, t)});
  // Reload after 15 minutes at most, and never later than the next midnight.
  out.recarga = std::min(agoraMs + 900'000.0, proximoDia);
  return out;
}

void montarTimeline(const std::function<void(Linha)>& completion) {
  TallyWidgetDados d = lerDados();
  auto fora = lerForaJson();  // read before the time is taken, in its own statement
  // Each call reads the clock anew, so the merge time and the entries' time may differ by the gap
  // between them.
  d = mesclarFocoDeFora(d, fora, platform::nowMs());
  auto [entradas, recarga] = montarEntradas(d, platform::nowMs());
  completion(Linha{std::move(entradas), platform::widgetkit::TimelineReloadPolicy::after(recarga)});
}

}  // namespace tally
