/*
 * Reduces the server's focus-status answer to the small away-session object kept in fora.json,
 * reads that file back, and applies the object to the widget record when no local session is on
 * show. normalizarStatus keeps only the fetch time, start, phase, planned and elapsed seconds,
 * pause flag and cycles. mesclarFocoDeFora recomputes end, start, remainder and percent from the
 * fetch time and the present. realDe and inteiroDe let both accept numbers given as numbers,
 * booleans or texts.
 */
#include "widgetdata/fora.hpp"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"

namespace tally {

namespace json = platform::json;

namespace {

// Half an hour; a paused away session fetched longer ago than this is treated as stale and not
// shown.
constexpr double kPausaVelhaMs = 1800000.0;

// Cuts toward zero, so 3.7 gives 3 and -3.7 gives -3; the upper bound 2^63 is excluded because it
// does not fit, and NaN or infinity gives none.
std::optional<std::int64_t> cortarSeCouber(double v) {
  v = std::trunc(v);
  if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Halves away from zero; none when the result does not fit.
std::optional<std::int64_t> arredondar(double v) { return cortarSeCouber(std::round(v)); }

// Parsing in the C locale keeps the dot as the decimal separator whatever the process locale:
// "12.5" reads as 12.5, while "12.5x", " 12" or a text overflowing to infinity give none.
std::optional<double> realDeTexto(const std::string& s) {
  // strtod would skip leading blanks; the whole text must be the number.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!c) return std::nullopt;
  char* fim = nullptr;
  double v = strtod_l(s.c_str(), &fim, c);
  if (fim != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const Json* em(const Json* obj, std::string_view chave) { return obj ? json::find(*obj, chave) : nullptr; }

std::string faseDe(const Json* fase) {
  if (!fase || !fase->is_string()) return "foco";
  const auto& s = fase->get_ref<const std::string&>();
  if (s == "short_break") return "pausa";
  if (s == "long_break") return "longa";
  return "foco";
}

}  // namespace

std::optional<double> realDe(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_number()) return json::asReal(*v);
  if (v->is_string()) return realDeTexto(v->get_ref<const std::string&>());
  return std::nullopt;
}

// Integer JSON numbers go straight through asInteger, so values above 2^53 stay exact; anything
// else is read as a real and cut, so "7.9" gives 7 and true gives 1.
std::optional<std::int64_t> inteiroDe(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_integer() || v->is_number_unsigned()) return json::asInteger(*v);
  auto r = realDe(v);
  return r ? cortarSeCouber(*r) : std::nullopt;
}

// Each early return leaves only buscado, which mesclarFocoDeFora then ignores for lack of sessao
// and duracao.
Json normalizarStatus(const Json& resposta, double buscado) {
  Json r = Json::object();
  r["buscado"] = buscado;
  if (!resposta.is_object() || resposta.empty()) return r;
  const Json* sessao = json::object(resposta, "focus_session");
  const Json* planta = json::object(resposta, "planta_ativa");
  if (!sessao || !planta) return r;
  if (json::text(*sessao, "origin") != "solo") return r;
  if (json::text(*sessao, "mode") == "stopwatch") return r;
  if (const Json* sala = json::find(*sessao, "room_key"); sala && !sala->is_null()) return r;
  auto inicio = realDe(json::find(*sessao, "started_ms"));
  auto duracao = realDe(json::find(*planta, "duracao_planejada_seg"));
  if (!inicio || !duracao || !(*duracao > 0)) return r;

  r["sessao"] = *inicio;
  r["fase"] = faseDe(json::find(*planta, "phase"));
  r["duracao"] = *duracao;
  r["decorrido"] = realDe(json::find(*planta, "decorrido_seg")).value_or(0.0);
  // Paused only when the value reads as exactly 1 (true, 1 or "1"); a missing value means running.
  r["pausada"] = realDe(json::find(*planta, "pausada")) == 1.0;
  if (auto ciclo = inteiroDe(em(json::object(*sessao, "cycle"), "ordinal"))) r["ciclo"] = *ciclo;
  if (auto ciclos = inteiroDe(em(json::object(*sessao, "config"), "total_cycles"))) r["ciclos"] = *ciclos;
  return r;
}

TallyWidgetDados mesclarFocoDeFora(const std::optional<Json>& fora, double agoraMs, const TallyWidgetDados& d) {
  const double agora = agoraMs;
  if (d.semConta || !std::isfinite(agora)) return d;
  {
    // The local record projected to now; while it still shows an unfinished session, paused or
    // with its end ahead, the local session wins and the unprojected record is returned.
    TallyWidgetDados local = avancarFase(d, agora);
    if (local.focoFase && *local.focoFase != "fim" && (local.focoPausado || local.focoFim.value_or(0) > agora))
      return d;
  }
  if (!fora || !fora->is_object()) return d;
  const Json& f = *fora;
  auto buscado = realDe(json::find(f, "buscado"));
  auto sessao = realDe(json::find(f, "sessao"));
  auto duracao = realDe(json::find(f, "duracao"));
  if (!buscado || !sessao || !duracao || !(*duracao > 0)) return d;
  // The away session applies when it started after the record's last update, or, when the record
  // shows no phase, when the record is no newer than the fetch.
  if (!(*sessao > d.atualizado) && (d.focoFase || d.atualizado > *buscado)) return d;

  const bool pausada = json::boolean(f, "pausada").value_or(false);
  const double decorrido = realDe(json::find(f, "decorrido")).value_or(0.0);
  double passado;
  if (pausada) {
    if (agora - *buscado > kPausaVelhaMs) return d;
    passado = std::min(decorrido, *duracao);
  } else {
    // Seconds since the fetch are added to the server's elapsed time, nothing when the fetch lies
    // ahead of now. Example: duracao 1500, decorrido 600, fetched 60 s ago gives passado 660,
    // focoResto 840, focoTotal 1500, pct 44, and focoFim 840000 ms from now.
    double desdeABusca = (agora - *buscado) / 1000;
    passado = desdeABusca >= 0 ? decorrido + desdeABusca : decorrido;
    if (passado >= *duracao) return d;
  }

  const std::string fase = json::text(f, "fase").value_or("foco");
  const double focoFim = agora + (*duracao - passado) * 1000;
  const double focoInicio = agora - passado * 1000;
  auto resto = arredondar(*duracao - passado);
  auto total = arredondar(*duracao);
  auto pct = fase == "foco" ? arredondar(passado / *duracao * 100) : std::optional<std::int64_t>(100);
  // Values that do not fit leave the record as it was rather than wrap.
  if (!std::isfinite(focoFim) || !std::isfinite(focoInicio) || !resto || !total || !pct) return d;

  TallyWidgetDados r = d;
  r.focoFim = focoFim;
  r.focoInicio = focoInicio;
  r.focoResto = resto;
  r.focoTotal = total;
  r.focoFase = fase;
  r.focoPausado = pausada;
  r.ciclo = inteiroDe(json::find(f, "ciclo"));
  r.ciclos = inteiroDe(json::find(f, "ciclos"));
  r.pct = pct;
  // Marked as another device's locked session, with the local plant, room and next-phase fields
  // cleared; without focoProx avancarFase leaves it as is, and with outro set somarMinutosDoFoco
  // credits nothing.
  r.outro = true;
  r.travado = true;
  r.planta.reset();
  r.sala.reset();
  r.anfitriao.reset();
  r.focoProx.reset();
  r.focoProxFim.reset();
  r.focoProxCiclo.reset();
  r.emSala.reset();
  return r;
}

std::optional<platform::fs::path> urlDoForaJson() { return urlNoGrupo("fora.json"); }

std::optional<Json> lerForaJson() {
  auto url = urlDoForaJson();
  if (!url) return std::nullopt;
  auto bytes = platform::readFile(*url);
  if (!bytes) return std::nullopt;
  auto j = json::parse(*bytes);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

}  // namespace tally
