// One record projected to 90 dates, as a widget timeline does: minutes, day rollover, phase end.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/foundation/calendar.hpp"
#include "widgetdata/projecao.hpp"

namespace {

void ProjetarNoventaDatas(benchmark::State& state) {
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  const double t = 1715188800000.0;  // 2024-05-08 14:20 in Sao Paulo
  tally::TallyWidgetDados d;
  d.idioma = "pt";
  d.atualizado = t - 600000;
  d.focoFase = "foco";
  d.focoInicio = t - 900000;
  d.focoFim = t + 600000;
  d.focoProx = "pausa";
  d.focoProxFim = t + 900000;
  d.dia = "2024-05-08";
  d.dias = tally::MinutosPorDia{{"2024-05-06", 40}, {"2024-05-07", 55}, {"2024-05-08", 25}};
  d.hojeMin = 25;
  d.semanaIni = 1;
  // The timeline's dates: every 10 s for five minutes, then every minute, then into the next days.
  std::vector<double> datas;
  for (int i = 0; i < 30; ++i) datas.push_back(t + i * 10000.0);
  for (int i = 0; i < 55; ++i) datas.push_back(t + 300000.0 + i * 60000.0);
  for (int i = 1; i <= 5; ++i) datas.push_back(t + i * 43200000.0);
  for (auto _ : state) {
    for (double data : datas) {
      auto r = tally::avancarFase(tally::virarDia(tally::somarMinutosDoFoco(d, data), data), data);
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["datas"] = static_cast<double>(datas.size());
}
BENCHMARK(ProjetarNoventaDatas)->Unit(benchmark::kMicrosecond);

}  // namespace
