// A timeline request for a record in a 3-hour focus phase with a break queued after it: the entries alone,
// and the whole request (store and away-session reads, refresh decision, entries built and projected,
// the host's JSON). Target: 2 ms for the request. The program's peak memory is measured by
// pico_de_memoria.sh.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/foundation/files.hpp"
#include "platform/widgetkit/runner.hpp"
#include "widget/provedor.hpp"
#include "widget/timeline.hpp"
#include "widget/widget_foco.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"

namespace {

tally::TallyWidgetDados emFoco(double agora) {
  tally::TallyWidgetDados d;
  d.idioma = "pt";
  d.atualizado = agora - 60000;  // recent: no summary request
  d.focoFase = "foco";
  d.focoInicio = agora - 600000;
  d.focoFim = agora + 3 * 3600000.0;
  d.focoProx = "pausa";
  d.focoProxFim = *d.focoFim + 15 * 60000.0;
  d.ciclo = 1;
  d.ciclos = 4;
  d.dia = tally::chaveDoDia(agora);
  d.dias = tally::MinutosPorDia{{*d.dia, 25}};
  d.hojeMin = 25;
  d.semanaIni = 1;
  return d;
}

void MontarEntradas(benchmark::State& state) {
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  const double agora = *platform::Calendar("America/Sao_Paulo").date(2024, 5, 8, 14, 20);
  auto d = emFoco(agora);
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = tally::montarEntradas(d, agora);
    n = r.entradas.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["entradas"] = static_cast<double>(n);
}
BENCHMARK(MontarEntradas)->Unit(benchmark::kMicrosecond);

// The provider's timeline request as the widget host makes it, up to the JSON it prints.
void PedidoDeTimeline(benchmark::State& state) {
  auto home = platform::fs::temp_directory_path() / ("tallyhop-bench-" + std::to_string(::getpid()));
  platform::setHomeOverride(home);
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  tally::gravarDados(emFoco(platform::nowMs()), tally::Gravador::Acao);
  auto widget = tally::WidgetFoco{}.body();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<platform::widgetkit::HostTimeline> linha;
    widget.timeline({platform::widgetkit::WidgetFamily::SystemMedium, false}, [&](platform::widgetkit::HostTimeline t) {
      std::lock_guard lock(m);
      linha = std::move(t);
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return linha.has_value(); });
    std::string saida = platform::widgetkit::timelineText(*linha);
    bytes = saida.size();
    benchmark::DoNotOptimize(saida);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  platform::setHomeOverride({});
  std::error_code ec;
  platform::fs::remove_all(home, ec);
}
BENCHMARK(PedidoDeTimeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
