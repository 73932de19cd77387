/*
 * Moves the widget record forward in time without the app. avancarFase steps a focus session into
 * its scheduled next phase or ends it. somarMinutosDoFoco credits the focus minutes run since the
 * record was written. virarDia rebuilds the week bars and today's totals from the per-day minutes
 * map. Days are keyed as zero-padded year-month-day texts from the current calendar, and sums that
 * would overflow 64 bits leave the record unchanged.
 */
#include "widgetdata/projecao.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/foundation/calendar.hpp"

namespace tally {

namespace {

constexpr double kDiaMs = 86400000.0;

// A computed real as a 64-bit integer, or none when it is not finite or does not fit.
std::optional<std::int64_t> inteiroSeCouber(double v) {
  if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> somar(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Zero padding makes keys of years 0 to 9999 sort as text in date order, which virarDia's key
// comparisons rely on; month 3 and day 7 become 03 and 07.
std::string chaveDe(int ano, int mes, int dia) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ano, mes, dia);
  return buf;
}

std::string_view rotuloDeHoje(std::string_view idioma) {
  if (idioma == "es") return "hoy";
  if (idioma == "en") return "today";
  return "hoje";
}

// A base-10 integer: an optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> inteiroDecimal(std::string_view s) {
  std::size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int digito = s[i] - '0';
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negativo ? -digito : digito, &v))
      return std::nullopt;
  }
  return v;
}

}  // namespace

double inicioDoProximoDia(double ms) {
  if (auto r = platform::Calendar::current().startOfNextDay(ms)) return *r;
  return ms + kDiaMs;
}

std::string chaveDoDia(double ms) {
  auto f = platform::Calendar::current().fields(ms);
  return f ? chaveDe(f->year, f->month, f->day) : chaveDe(0, 0, 0);
}

// Weekday runs from 1 for Sunday to 7; inicio 0 starts the week on Sunday, 1 on Monday. A
// Wednesday (4) with inicio 1 gives (4-1-1+7)%7 = 2, so the first key is two days back.
std::vector<std::string> diasDaSemana(double ms, std::int64_t inicio) {
  const platform::Calendar& cal = platform::Calendar::current();
  auto f = cal.fields(ms);
  if (!f) return std::vector<std::string>(7, chaveDoDia(ms));
  // The remainder takes the sign of the dividend; 128 bits keep any week start from overflowing.
  auto deslocamento = static_cast<std::int64_t>((static_cast<__int128>(f->weekday) - 1 - inicio + 7) % 7);
  std::vector<std::string> chaves;
  chaves.reserve(7);
  const std::string propria = chaveDe(f->year, f->month, f->day);
  for (std::int64_t i = 0; i < 7; ++i) {
    // Noon of each day: its key does not depend on where midnight falls.
    auto dia = cal.date(f->year, f->month, f->day + (i - deslocamento), 12);
    auto g = dia ? cal.fields(*dia) : std::nullopt;
    chaves.push_back(g ? chaveDe(g->year, g->month, g->day) : propria);
  }
  return chaves;
}

// Splits the key on '-' and keeps the pieces that read as decimal integers; exactly three must
// remain or the label is empty, and the weekday then picks from a Sunday-first table by idioma,
// Portuguese by default.
std::string rotuloDoDia(std::string_view chave, std::string_view idioma) {
  static const char* const kEs[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
  static const char* const kEn[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kPt[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
  std::vector<std::int64_t> numeros;
  std::size_t inicio = 0;
  while (inicio <= chave.size()) {
    std::size_t fim = chave.find('-', inicio);
    if (fim == std::string_view::npos) fim = chave.size();
    std::string_view peca = chave.substr(inicio, fim - inicio);
    if (!peca.empty()) {
      if (auto n = inteiroDecimal(peca)) numeros.push_back(*n);
    }
    inicio = fim + 1;
  }
  if (numeros.size() != 3) return {};
  const platform::Calendar& cal = platform::Calendar::current();
  auto dia = cal.date(numeros[0], numeros[1], numeros[2], 12);
  auto f = dia ? cal.fields(*dia) : std::nullopt;
  if (!f || f->weekday < 1 || f->weekday > 7) return {};
  const char* const* tabela = idioma == "es" ? kEs : idioma == "en" ? kEn : kPt;
  return tabela[f->weekday - 1];
}

// Advances at most one phase per call, since the next-phase fields are cleared either way. Nothing
// changes while paused, without an end or next phase, or before the end.
TallyWidgetDados avancarFase(const TallyWidgetDados& d, double agoraMs) {
  const double t = agoraMs;
  if (d.focoPausado || !d.focoFim || !d.focoProx || !std::isfinite(t) || !std::isfinite(*d.focoFim) || t < *d.focoFim)
    return d;
  const double fimAntigo = *d.focoFim;
  const std::optional<std::int64_t> novoCiclo = d.focoProxCiclo ? d.focoProxCiclo : d.ciclo;

  // A real next phase ending after the current one becomes current; for focus, pct is the share
  // already run, clamped to 0..100: old end 0, next end 600000, now 150000 gives 25.
  if (*d.focoProx != "fim" && d.focoProxFim && std::isfinite(*d.focoProxFim) && *d.focoProxFim > fimAntigo) {
    std::int64_t pct = 100;
    if (*d.focoProx == "foco") {
      double parte = (t - fimAntigo) / (*d.focoProxFim - fimAntigo);
      if (!std::isfinite(parte)) return d;
      pct = parte < 0 ? 0 : static_cast<std::int64_t>(std::round(std::min(parte, 1.0) * 100));
    }
    TallyWidgetDados r = d;
    r.focoInicio = fimAntigo;
    r.focoFim = *d.focoProxFim;
    r.focoFase = *d.focoProx;
    r.ciclo = novoCiclo;
    r.pct = pct;
    r.focoProx.reset();
    r.focoProxFim.reset();
    r.focoProxCiclo.reset();
    return r;
  }

  TallyWidgetDados r = d;
  // No usable next phase: from the start of the day after the old end the session is dropped
  // whole; before that the record shows a finished, paused session.
  if (t >= inicioDoProximoDia(fimAntigo)) {
    r.focoFim.reset();
    r.focoInicio.reset();
    r.focoResto.reset();
    r.focoFase.reset();
    r.ciclo.reset();
    r.ciclos.reset();
    r.planta.reset();
    r.pct.reset();
    r.sala.reset();
    r.focoProx.reset();
    r.focoProxFim.reset();
    r.focoProxCiclo.reset();
    r.emSala.reset();
    r.travado.reset();
    r.anfitriao.reset();
    r.focoTotal.reset();
    r.focoPausado = false;
  } else {
    r.focoFase = "fim";
    r.focoPausado = true;
    r.focoResto = 0;
    r.pct = 100;
    r.ciclo = novoCiclo;
    r.focoFim.reset();
    r.focoInicio.reset();
    r.focoProx.reset();
    r.focoProxFim.reset();
    r.focoProxCiclo.reset();
  }
  return r;
}

// Credits whole minutes of focus from the later of start and last update to the earlier of now and
// end, plus a following focus phase from the old end. Start 0, end 1500000, updated 600000, now
// 1000000 gives 400 s, so 6 minutes; under one minute credits nothing.
TallyWidgetDados somarMinutosDoFoco(const TallyWidgetDados& d, double agoraMs) {
  if (!(d.atualizado > 0) || d.outro.value_or(false) || d.focoPausado || !d.focoFim) return d;
  const double t = agoraMs, fim = *d.focoFim, atualizado = d.atualizado;
  double s = 0;
  if (d.focoFase == "foco" && d.focoInicio)
    s += std::max(0.0, std::min(t, fim) - std::max(*d.focoInicio, atualizado)) / 1000;
  if (d.focoProx == "foco" && d.focoProxFim)
    s += std::max(0.0, std::min(t, *d.focoProxFim) - std::max(fim, atualizado)) / 1000;
  // Absurd instants give no credit rather than a wrapped one.
  auto minutos = inteiroSeCouber(std::trunc(s / 60));
  if (!minutos || *minutos < 1) return d;

  TallyWidgetDados r = d;
  auto hoje = somar(d.hojeMin, *minutos);
  if (!hoje) return d;
  r.hojeMin = *hoje;
  // With a per-day map the credit goes to today's entry only; without one, to today's week bar and
  // the week total.
  if (d.dia && d.dias) {
    auto it = d.dias->find(*d.dia);
    auto dia = somar(it == d.dias->end() ? 0 : it->second, *minutos);
    if (!dia) return d;
    (*r.dias)[*d.dia] = *dia;
  } else if (!d.semana.empty()) {
    const auto ultimo = static_cast<std::int64_t>(d.semana.size()) - 1;
    const std::int64_t idx = d.hojeIdx ? std::min(*d.hojeIdx, ultimo) : ultimo;
    // A negative index is outside the week: no bar gets the credit.
    if (idx >= 0) {
      auto barra = somar(d.semana[idx], *minutos);
      auto semana = somar(d.semanaMin, *minutos);
      if (!barra || !semana) return d;
      r.semana[idx] = *barra;
      r.semanaMin = *semana;
    }
  }
  return r;
}

TallyWidgetDados virarDia(const TallyWidgetDados& d, double agoraMs) {
  if (!d.dia || !d.dias) return d;
  const std::string hoje = chaveDoDia(agoraMs);
  // semanaIni 0 starts the week on Sunday; any other value, or none, on Monday.
  const std::vector<std::string> chaves = diasDaSemana(agoraMs, d.semanaIni == 0 ? 0 : 1);
  const MinutosPorDia& dias = *d.dias;
  auto minutosDe = [&](const std::string& k) -> std::int64_t {
    auto it = dias.find(k);
    return it == dias.end() ? 0 : it->second;
  };

  TallyWidgetDados r = d;
  r.semana.clear();
  r.semanaRot.clear();
  std::int64_t total = 0;
  r.hojeIdx.reset();
  for (std::size_t i = 0; i < chaves.size(); ++i) {
    const std::string& k = chaves[i];
    // Days after today show 0; padded keys compare as text in date order.
    std::int64_t m = k > hoje ? 0 : minutosDe(k);
    auto soma = somar(total, m);
    if (!soma) return d;
    total = *soma;
    r.semana.push_back(m);
    r.semanaRot.emplace_back(k == hoje ? std::string(rotuloDeHoje(d.idioma)) : rotuloDoDia(k, d.idioma));
    if (k == hoje && !r.hojeIdx) r.hojeIdx = static_cast<std::int64_t>(i);
  }
  r.semanaMin = total;

  // On a new day today's minutes come from the map and the streak is cut when the record's day is
  // older than yesterday; dia itself is kept.
  if (hoje != *d.dia) {
    r.hojeMin = minutosDe(hoje);
    // Yesterday in the current calendar; the present itself when the calendar has no such date.
    const platform::Calendar& cal = platform::Calendar::current();
    std::string ontem = hoje;
    if (auto f = cal.fields(agoraMs)) {
      if (auto o = cal.date(f->year, f->month, static_cast<std::int64_t>(f->day) - 1, 12)) ontem = chaveDoDia(*o);
    }
    if (*d.dia < ontem) r.streak = 0;
  }
  return r;
}

}  // namespace tally
