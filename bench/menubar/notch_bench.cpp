// The screenshot run as a whole (targets at most 3 s) and one redraw of the open notch panel at the
// screen's double resolution (at most 2 ms).
#include <benchmark/benchmark.h>

#include "menubar/notch_painel.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/files.hpp"
#include "platform/graphics/canvas.hpp"

namespace {

using tally::menubar::TallyMenuBar;

std::shared_ptr<TallyMenuBar> barraSimulada() {
  auto barra = std::dynamic_pointer_cast<TallyMenuBar>(TallyMenuBar::classe()->allocInit());
  barra->setEst(TallyMenuBar::simulado());
  platform::RunLoop::main().runUntilIdle();
  return barra;
}

void RodadaDePrints(benchmark::State& state) {
  auto barra = barraSimulada();
  auto pasta = std::filesystem::temp_directory_path() / "tallyhop-bench-prints";
  for (auto _ : state) barra->prints(pasta.string());
  std::filesystem::remove_all(pasta);
}
BENCHMARK(RodadaDePrints)->Unit(benchmark::kMillisecond)->Iterations(3);

void RedesenhoDoNotchAberto(benchmark::State& state) {
  auto barra = barraSimulada();
  barra->aplicar();
  auto painel = barra->notch;
  painel->abrir(true);
  auto aberta = painel->vista->aberta;
  const auto& f = aberta->frame();
  // Into the view's backing store, made once as the window's is.
  platform::graphics::Canvas c({f.width, f.height}, 2);
  for (auto _ : state) {
    aberta->desenhar(c);
    for (const auto& b : aberta->visiveis()) {
      c.save();
      c.translate(b->frame().x, b->frame().y);
      b->desenhar(c);
      c.restore();
    }
  }
  benchmark::DoNotOptimize(c.makeImage());
}
BENCHMARK(RedesenhoDoNotchAberto);

}  // namespace
