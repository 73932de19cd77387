// `abrirVideo:` with a room-state update for a running helper, the real one from the built bundle: the
// answer comes once the line is written. Target: median at most 1 ms (counter "mediana_ms").
#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "menubar/tally_menu_bar.hpp"
#include "menubar/tally_video.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/log.hpp"

namespace {

using platform::Json;
using tally::menubar::TallyMenuBar;
using tally::menubar::TallyVideo;

void EstadoDaSalaAoAuxiliar(benchmark::State& state) {
  platform::setLogToStandardError(false);
  auto home = std::filesystem::temp_directory_path() / "tallyhop-bench-video";
  platform::setHomeOverride(home);
  ::setenv("TALLYHOP_HOME", home.c_str(), 1);
  ::unsetenv("TALLYHOP_PAGE_SOCKET");
  Json vazio = Json::object();
  platform::UserDefaults::setArgumentDomainForTesting(&vazio);
  platform::Bundle::setMainBundleOverride(std::filesystem::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app");
  auto barra = TallyMenuBar::classe()->allocInit();
  platform::RunLoop::main().runUntilIdle();
  auto r = barra->perform("abrirVideo:", platform::rt::Value(Json{{"codigo", "bench"}, {"token", "t"}}));
  if (!r.json() || (*r.json())["ok"] != true) {
    state.SkipWithError("the helper did not open");
    return;
  }
  Json sala = {
      {"membros", Json::array({Json{{"nome", "Ana"}, {"foco", true}}, Json{{"nome", "Rui"}, {"foco", false}}})},
      {"fase", "foco"}};
  std::vector<double> tempos;
  std::int64_t tick = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto resposta = barra->perform("abrirVideo:", platform::rt::Value(Json{{"sala", sala}, {"tick", ++tick}}));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(resposta);
    tempos.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The helper reads what it was sent; its ready line and the rest are handled as the app would.
    platform::RunLoop::main().runUntilIdle();
  }
  std::sort(tempos.begin(), tempos.end());
  if (!tempos.empty()) state.counters["mediana_ms"] = tempos[tempos.size() / 2];
  if (auto p = TallyVideo::processo(); p && p->isRunning()) ::kill(p->processIdentifier(), SIGKILL);
  TallyVideo::esquecerParaTestes();
}
BENCHMARK(EstadoDaSalaAoAuxiliar)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
