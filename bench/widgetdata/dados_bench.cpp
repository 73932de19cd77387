// The record's decode + encode against a bare nlohmann parse + dump of the same bytes, and the ratio;
// with the projection benchmark of projecao_bench.cpp, whose total is printed at the end too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "widgetdata/dados.hpp"

namespace {

// Every field of the record and a scene with its sun.
const std::string kRegistro =
    R"({"idioma":"es","hojeMin":45,"metaMin":120,"streak":3,"semana":[10,20,45,0,0,0,0],)"
    R"("semanaRot":["lun","mar","hoy","jue","vie","sáb","dom"],"semanaMin":75,"hojeIdx":2,"dia":"2024-05-08",)"
    R"("dias":{"2024-05-06":10,"2024-05-07":20,"2024-05-08":45},"semanaIni":1,"chacara":"Sítio","vivas":12,)"
    R"("sementes":340,"torneioDias":4,"mundo":2,"cidade":"Vila","cidadeGrid":6,"cidadePecas":14,"terreno":"Lago",)"
    R"("terrenoGrid":5,"terrenoPecas":3,"focoFim":1715170000000.0,"focoInicio":1715168500000.0,"focoResto":900,)"
    R"("focoFase":"foco","focoPausado":false,"ciclo":2,"ciclos":4,"planta":"girassol","pct":40,"sala":"estudos",)"
    R"("focoProx":"pausa","focoProxFim":1715170300000.0,"focoProxCiclo":2,"emSala":true,"travado":false,)"
    R"("anfitriao":"Ana","tema":"escuro","focoMin":25,"focoTotal":1500,"atualizado":1715169000000.5,)"
    R"("semConta":false,"outro":false,"clima":"neve","climaChave":"snow","hemisferio":"sul",)"
    R"("cena":{"ceu":["#aabbcc","#ddeeff"],"ceuEscuro":["#001122","#334455"],"noite":true,"raios":false,)"
    R"("lua":"#fefefe","sol":{"cores":["#ffcc00","#ff8800"],"tam":0.35,"topo":0.2,"veu":true},)"
    R"("particula":"neve","cores":["#ffffff","#eeeeff"]}})";

// Each iteration decodes kRegistro into the record and encodes it back to a string.
void DecodificarECodificar(benchmark::State& state) {
  for (auto _ : state) {
    auto d = tally::decodificarDados(kRegistro);
    std::string out = tally::codificarDados(*d);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(DecodificarECodificar);

// Baseline: the same bytes through a generic parse and dump, with no record type in between.
void JsonPuro(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(kRegistro);
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(JsonPuro);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class Relator : public benchmark::ConsoleReporter {
 public:
  // Prints as usual, then keeps the adjusted real time of plain iteration runs under the benchmark
  // name. Aggregates and runs with no iterations are left out, and a later run of the same name
  // replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) tempos[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  // Times are in each benchmark's own unit: nanoseconds by default, microseconds for
  // ProjetarNoventaDatas, which sets kMicrosecond.
  std::map<std::string, double> tempos;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the program with status 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Relator relator;
  benchmark::RunSpecifiedBenchmarks(&relator);
  benchmark::Shutdown();
  // A name is present only if that benchmark ran, so a filter that skips either one drops the
  // ratio line.
  auto a = relator.tempos.find("DecodificarECodificar"), b = relator.tempos.find("JsonPuro");
  // Requiring b > 0 keeps the division defined.
  if (a != relator.tempos.end() && b != relator.tempos.end() && b->second > 0) {
    // For example, 1500 ns against 1000 ns gives a ratio of 1.50, the highest value that still
    // meets the printed target.
    double razao = a->second / b->second;
    std::printf("record decode+encode: %.0f ns; nlohmann parse+dump: %.0f ns; ratio %.2f (target <= 1.50)\n", a->second,
                b->second, razao);
  }
  // Printed only when the projection benchmark is built into this program and ran; its value is
  // already in microseconds.
  if (auto p = relator.tempos.find("ProjetarNoventaDatas"); p != relator.tempos.end())
    std::printf("one record projected to 90 dates: %.0f us in total (target <= 2000 us)\n", p->second);
  return 0;
}
