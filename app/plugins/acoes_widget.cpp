/*
 * Applies the pause, resume and skip actions to the stored widget record without the page.
 * aplicarAcaoNoWidget opens a background task, reads the record and passes it with the current
 * millisecond clock to aplicarAcao. When that returns a changed record, it encodes it, writes it
 * back as an action write and reloads every widget timeline. aplicarAcao refuses a non-finite
 * clock and any record with no phase, in phase "fim" or locked, then dispatches by name to pausar,
 * retomar or pular. Each helper works on a copy and returns none, not a half-changed record, when
 * a computed time is not finite or does not fit.
 */
#include "app/plugins/acoes_widget.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/widget_center.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"

namespace tally {

namespace {

// Whole seconds from milliseconds, with `arredondar`; none when the result is not finite or does not fit.
template <class F>
std::optional<std::int64_t> segundos(double ms, F arredondar) {
  // Rounding runs on seconds, so 1499 ms gives 2 with ceil but 1 with round, and 1500 ms gives 2
  // with either.
  double s = arredondar(ms / 1000.0);
  // 2^63 is exactly representable; everything below it fits.
  if (!std::isfinite(s) || s >= 9223372036854775808.0 || s < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(s);
}

bool finitos(std::initializer_list<double> valores) {
  for (double v : valores)
    if (!std::isfinite(v)) return false;
  return true;
}

std::optional<TallyWidgetDados> pausar(double agora, TallyWidgetDados d) {
  // Only a running phase whose end is still ahead can pause; an end equal to now, or a NaN end,
  // fails the `>` test.
  if (d.focoPausado || !d.focoFim || !(*d.focoFim > agora)) return std::nullopt;
  // The time left rounds up to whole seconds: 1200 ms left stores 2, so resuming never cuts the
  // phase short.
  auto resto = segundos(*d.focoFim - agora, [](double x) { return std::ceil(x); });
  if (!resto) return std::nullopt;
  d.focoPausado = true;
  d.focoResto = *resto;
  return d;
}

std::optional<TallyWidgetDados> retomar(double agora, TallyWidgetDados d) {
  if (!d.focoPausado) return std::nullopt;
  // A paused record without focoResto resumes with nothing left.
  double resto = static_cast<double>(d.focoResto.value_or(0)) * 1000.0;
  double dur = d.focoFim.value_or(0) - d.focoInicio.value_or(0);
  double fim = agora + resto;
  // The start is placed so the phase keeps its full length: with 60000 ms total, 20000 left and
  // now at 1000, fim is 21000 and inicio is -39000; when the stored length is not positive, the
  // time left is used as the length.
  double inicio = fim - (dur > 0 ? dur : resto);
  std::optional<double> proxFim = d.focoProxFim;
  // The queued phase's end keeps the same gap after the new end as it had after the old one.
  if (d.focoProxFim && d.focoFim) proxFim = fim + (*d.focoProxFim - *d.focoFim);
  // An absent proxFim is checked as 0, so only a present non-finite value fails.
  if (!finitos({resto, dur, fim, inicio, proxFim.value_or(0)})) return std::nullopt;
  d.focoPausado = false;
  d.focoFim = fim;
  d.focoInicio = inicio;
  d.focoProxFim = proxFim;
  return d;
}

// A phase of `dur` ms starting now, paused unless in a room, with nothing queued after it.
std::optional<TallyWidgetDados> comecarFase(double agora, double dur, TallyWidgetDados d) {
  auto resto = segundos(dur, [](double x) { return std::round(x); });
  double fim = agora + dur;
  if (!resto || !finitos({dur, fim})) return std::nullopt;
  d.focoInicio = agora;
  d.focoFim = fim;
  d.focoResto = *resto;
  // `!= true` also pauses the new phase when emSala is absent.
  d.focoPausado = d.emSala != true;
  d.focoProx.reset();
  d.focoProxFim.reset();
  d.focoProxCiclo.reset();
  return d;
}

std::optional<TallyWidgetDados> pular(double agora, const TallyWidgetDados& d) {
  // avancarFase gives the record as it would be at `agora`; comparing its phase with the stored
  // one tells whether the stored phase is still running.
  TallyWidgetDados L = avancarFase(d, agora);
  const std::optional<std::string>& f = d.focoFase;
  const std::optional<std::string>& fL = L.focoFase;
  // Nothing is skipped once the record has moved on into a focus phase or the end.
  if (fL == "foco" || fL == "fim") return std::nullopt;

  if (fL && fL == f) {
    // A break still running: the queued phase starts now with its own length.
    const auto& p = d.focoProx;
    if (!p || *p == "fim" || !d.focoProxFim || !d.focoFim) return std::nullopt;
    // The queued phase's length is the gap between its end and the current phase's end.
    auto novo = comecarFase(agora, *d.focoProxFim - *d.focoFim, d);
    if (!novo) return std::nullopt;
    novo->focoFase = *p;
    // Without a queued cycle number the current one carries over.
    novo->ciclo = d.focoProxCiclo ? d.focoProxCiclo : d.ciclo;
    novo->pct = *p == "foco" ? 0 : 100;
    return novo;
  }

  // The focus phase has ended by now: a new one of the same length.
  if (f != "foco" || !d.focoFim || !d.focoInicio || !(*d.focoFim > *d.focoInicio)) return std::nullopt;
  std::int64_t c = L.ciclo.value_or(1);
  // After a long break no new focus starts once the cycle reaches ciclos, or, when ciclos is
  // absent, once it passes 3.
  if (fL == "longa" && (d.ciclos ? c >= *d.ciclos : c > 3)) return std::nullopt;
  // Stops c + 1 below from overflowing.
  if (c == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  auto novo = comecarFase(agora, *d.focoFim - *d.focoInicio, d);
  if (!novo) return std::nullopt;
  novo->focoFase = "foco";
  novo->ciclo = c + 1;
  novo->pct = 0;
  return novo;
}

}  // namespace

std::optional<TallyWidgetDados> aplicarAcao(const std::string& acao, double agora, const TallyWidgetDados& d) {
  // A NaN or infinite clock is refused before any arithmetic.
  if (!std::isfinite(agora)) return std::nullopt;
  if (!d.focoFase || *d.focoFase == "fim" || d.travado == true) return std::nullopt;
  if (acao == "pausar") return pausar(agora, d);
  if (acao == "retomar") return retomar(agora, d);
  if (acao == "pular") return pular(agora, d);
  return std::nullopt;
}

void agendarAcaoNoWidget(const std::string& acao, bool) {
  // acao is copied into the lambda, so it outlives this call until the main queue runs it.
  platform::DispatchQueue::main().async([acao] { aplicarAcaoNoWidget(acao); });
}

void aplicarAcaoNoWidget(const std::string& acao) {
  auto& app = platform::ui::Application::shared();
  // Whichever of the expiry handler and the 25 s timer fires first ends the task and sets this
  // flag, and the other then does nothing.
  auto terminada = std::make_shared<bool>(false);
  // Shared so that the expiry handler, made before beginBackgroundTask returns the id, reads the
  // id once it has been stored.
  auto tarefa = std::make_shared<platform::ui::BackgroundTaskId>(platform::ui::kInvalidBackgroundTask);
  *tarefa = app.beginBackgroundTask(kTarefaAcao, [terminada, tarefa] {
    if (*terminada) return;
    *terminada = true;
    platform::ui::Application::shared().endBackgroundTask(*tarefa);
  });
  // The task ends at expiry or at the 25 s mark, not when the work is done.
  platform::DispatchQueue::main().asyncAfter(kDuracaoDaTarefaAcao, [terminada, tarefa] {
    if (*terminada) return;
    *terminada = true;
    platform::ui::Application::shared().endBackgroundTask(*tarefa);
  });

  // When the record cannot be read or the action does not apply, nothing is written, and the task
  // still ends through the two handlers.
  auto d = lerDadosDoArquivo();
  if (!d) return;
  auto novo = aplicarAcao(acao, platform::nowMs(), *d);
  if (!novo) return;
  gravarDados(codificarDados(*novo), Gravador::Acao);
  platform::reloadAllWidgetTimelines();
}

}  // namespace tally
