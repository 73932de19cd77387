// One `assinar` call as the page makes it: the key looked up in the keychain again, the message signed,
// the signature in Base64. Target: at most 1 ms each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/foundation/files.hpp"

namespace {

void Assinar(benchmark::State& state) {
  namespace fs = std::filesystem;
  char modelo[] = "/tmp/tallyhop-bench-XXXXXX";
  const char* pasta = ::mkdtemp(modelo);
  if (!pasta) {
    state.SkipWithError("no temporary folder");
    return;
  }
  platform::setHomeOverride(pasta);
  auto plugin = std::make_shared<tally::TallyNativoPlugin>();
  const platform::Json opcoes{{"mensagem", "POST /sessao|1715169000000|6f1c0a5e-2b7d-4c1e-9a3f-0d8e7b6c5a49"}};
  bool ok = true;
  for (auto _ : state) {
    auto call = std::make_shared<platform::PluginCall>(1, "TallyNativo", "assinar", opcoes,
                                                       [&](const platform::CallAnswer& a) { ok = ok && a.resolved; });
    plugin->assinar(call);
  }
  if (!ok) state.SkipWithError("a signature failed");
  platform::setHomeOverride({});
  fs::remove_all(pasta);
}
BENCHMARK(Assinar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
