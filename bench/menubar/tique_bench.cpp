// One tick of the status item's refresh timer: with the time text unchanged (targets at most 50 µs), and
// with a new text, the status item's image redrawn at the menu bar's double resolution (at most 2 ms).
#include <benchmark/benchmark.h>

#include "menubar/tally_menu_bar.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/log.hpp"
#include "platform/graphics/canvas.hpp"

namespace {

using tally::menubar::TallyMenuBar;

std::shared_ptr<TallyMenuBar> barraEmFoco(bool pausado) {
  static bool pronto = [] {
    platform::setLogToStandardError(false);
    platform::setHomeOverride(std::filesystem::temp_directory_path() / "tallyhop-bench-menubar");
    platform::Json vazio = platform::Json::object();
    platform::UserDefaults::setArgumentDomainForTesting(&vazio);
    return true;
  }();
  (void)pronto;
  auto barra = std::dynamic_pointer_cast<TallyMenuBar>(TallyMenuBar::classe()->allocInit());
  platform::Json est{{"fase", "foco"}, {"fim", platform::nowMs() + 1122000}};
  if (pausado) est = {{"fase", "foco"}, {"pausado", true}, {"resto", 1122}};
  barra->atualizar(platform::rt::Value(est));
  platform::RunLoop::main().runUntilIdle();
  return barra;
}

void TiqueSemMudanca(benchmark::State& state) {
  auto barra = barraEmFoco(false);
  barra->tique();
  for (auto _ : state) barra->tique();
}
BENCHMARK(TiqueSemMudanca);

void TiqueComTextoNovo(benchmark::State& state) {
  auto barra = barraEmFoco(state.range(0) != 0);
  for (auto _ : state) {
    barra->ultimoTempo.clear();
    barra->tique();
    // What the menu bar then draws: the image and, beside it, the title.
    auto* botao = barra->item->button();
    auto imagem = std::static_pointer_cast<const tally::menubar::Imagem>(botao->image);
    auto titulo = barra->tituloBarra();
    platform::graphics::Canvas c({imagem->size.width + 60, 22}, 2);
    imagem->desenhar(c, {0, 2, imagem->size.width, imagem->size.height});
    if (!botao->title.empty())
      tally::menubar::desenhar(c, botao->title, {imagem->size.width, 2}, titulo.fonte, platform::graphics::Color::black());
    benchmark::DoNotOptimize(c.makeImage());
  }
}
BENCHMARK(TiqueComTextoNovo)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
