// The render request's drawing, family by family: the entry's view laid out and drawn at two pixels a
// point and encoded to PNG, for a record in a focus phase with the group's pictures and a weather scene.
// Target: 30 ms a family. The program's peak memory for one render is measured by pico_do_desenho.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/files.hpp"
#include "platform/graphics/canvas.hpp"
#include "platform/graphics/text.hpp"
#include "platform/widgetkit/views/render.hpp"
#include "widget/desenho.hpp"
#include "widgetdata/armazem.hpp"

namespace {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

tally::TallyWidgetDados emFoco(double agora) {
  tally::TallyWidgetDados d;
  d.idioma = "pt";
  d.hojeMin = 75;
  d.streak = 7;
  d.semana = {32, 0, 75, 48, 110, 64, 75};
  d.semanaRot = {"seg", "ter", "qua", "qui", "sex", "sáb", "hoje"};
  d.chacara = "Minha chácara";
  d.vivas = 43;
  d.sementes = 62;
  d.torneioDias = 16;
  d.atualizado = agora;
  d.focoFase = "foco";
  d.focoInicio = agora - 600000;
  d.focoFim = agora + 1200000;
  d.ciclo = 2;
  d.ciclos = 4;
  d.planta = "Girassol";
  tally::CenaClima c;
  c.ceu = {"#8fc3ea", "#b9dcf2", "#e4f1f6", "#f6f1dc"};
  c.ceuEscuro = {"#0e1a33", "#4a5878"};
  c.raios = true;
  c.lua = "#f2eccc";
  c.sol = tally::Sol{{"#fff6c8", "#ffd36b"}, 54, 14, std::nullopt};
  c.particula = "folha";
  c.cores = {"#7fae4a", "#c9a23f"};
  d.cena = c;
  return d;
}

void pintura(const char* nome, double w, double h) {
  gfx::Canvas c({w, h});
  c.fillRect({0, 0, w, h}, gfx::Color{0.35, 0.6, 0.3, 1});
  c.fill(gfx::Path::ellipse({w * 0.2, h * 0.1, w * 0.5, h * 0.6}), gfx::Color{0.8, 0.5, 0.4, 1});
  c.makeImage().writePNG(*platform::containerForGroup(tally::kGrupo) / nome);
}

// range(0): the family; range(1): 1 to encode the picture to PNG as the request does, 0 to stop at the bitmap.
void DesenharFamilia(benchmark::State& state) {
  static const bool fontes = gfx::registerApplicationFonts(std::string(TALLYHOP_BUILD_DIR) +
                                                           "/Tallyhop.app/Contents/Resources/fonts") > 0;
  benchmark::DoNotOptimize(fontes);
  auto home = platform::fs::temp_directory_path() / ("tallyhop-bench-desenho-" + std::to_string(::getpid()));
  platform::setHomeOverride(home);
  pintura("planta.png", 80, 100);
  pintura("chacara.png", 330, 220);
  const auto familia = static_cast<wk::WidgetFamily>(state.range(0));
  const double agora = platform::nowMs();
  const tally::Entrada e{agora, emFoco(agora)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    gfx::Image img = wk::renderWidget(tally::vistaDaEntrada(e), familia);
    if (state.range(1)) {
      auto png = img.encodePNG();
      bytes = png ? png->size() : 0;
      benchmark::DoNotOptimize(png);
    }
    benchmark::DoNotOptimize(img);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::string(wk::familyName(familia)) + (state.range(1) ? " + PNG" : ""));
  platform::setHomeOverride({});
  std::error_code ec;
  platform::fs::remove_all(home, ec);
}
BENCHMARK(DesenharFamilia)
    ->ArgsProduct({{static_cast<int>(wk::WidgetFamily::SystemSmall), static_cast<int>(wk::WidgetFamily::SystemMedium),
                    static_cast<int>(wk::WidgetFamily::SystemLarge)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
