// The update plug-in's costs on the main thread: trimming 1 MB of release notes (target ≤ 10 ms),
// choosing the best update of a 500-item feed, with the trimming and the copy through the keyed archive
// (target ≤ 5 ms), and choosing from a feed built to stall the comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/bundle.hpp"
#include "platform/update/feed.hpp"
#include "platform/update/updater.hpp"
#include "update/tally_atualiza.hpp"

namespace {

constexpr const char* kBuild = "202606010000";

// Dated sections, old and new, with bracketed lines and runs of blank lines, to about `bytes`.
std::string notas(std::size_t bytes) {
  std::string out = "Novidades desta versão\n\n";
  for (int i = 0; out.size() < bytes; ++i) {
    int mes = 1 + i % 12;
    char cabecalho[64];
    std::snprintf(cabecalho, sizeof cabecalho, "**Versão %d (%04d%02d010000)\n", i, 2025 + (i / 12) % 3, mes);
    out += cabecalho;
    out += "- ajuste de desempenho no temporizador e na barra de menus\n- correção no widget\n\n\n";
    if (i % 5 == 0) out += "[Mais detalhes](https://tallyhop.com/notas)\n";
  }
  return out;
}

void SoAsQueFaltam1MB(benchmark::State& state) {
  std::string texto = notas(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(tally::TallyAtualiza::soAsQueFaltam(texto, kBuild));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto.size()));
}
BENCHMARK(SoAsQueFaltam1MB)->Unit(benchmark::kMillisecond);

// A main bundle of the build kBuild, for the run of one benchmark.
class PrincipalDeTeste {
 public:
  PrincipalDeTeste() {
    std::filesystem::create_directories(app_ / "Contents");
    std::ofstream(app_ / "Contents" / "Info.plist")
        << "<plist><dict><key>CFBundleVersion</key><string>" << kBuild << "</string></dict></plist>";
    platform::Bundle::setMainBundleOverride(app_);
  }
  ~PrincipalDeTeste() {
    platform::Bundle::setMainBundleOverride({});
    std::filesystem::remove_all(app_.parent_path());
  }

 private:
  std::filesystem::path app_ =
      std::filesystem::temp_directory_path() / ("tallyhop-bench-" + std::to_string(::getpid())) / "Tallyhop.app";
};

void MelhorDe500(benchmark::State& state) {
  PrincipalDeTeste principal;
  platform::update::setRunningSystemVersionForTesting("12");
  std::string xml = "<rss xmlns:update=\"https://tallyhop.com/xml/update\"><channel>";
  std::string texto = notas(2000);
  for (int i = 0; i < 500; ++i) {
    char versao[16];
    std::snprintf(versao, sizeof versao, "2026%02d%02d0000", 1 + i % 12, 1 + i % 28);
    xml += std::string("<item><title>Tallyhop</title><update:version>") + versao + "</update:version>" +
           (i % 7 == 0 ? "<update:minimumSystemVersion>13</update:minimumSystemVersion>" : "") +
           "<description><![CDATA[" + texto + "]]></description>"
           "<enclosure url=\"https://tallyhop.com/t.zip\" length=\"1000\" update:edSignature=\"c2ln\"" +
           (i % 9 == 0 ? " update:deltaFrom=\"1\"" : "") + "/></item>";
  }
  xml += "</channel></rss>";
  auto feed = platform::update::parseFeed(xml);
  platform::update::StandardUpdaterController controle(false, {}, {});
  tally::TallyAtualiza plugin;
  if (!feed || !plugin.bestValidUpdateInFeed(*feed, controle.updater())) state.SkipWithError("no choice");
  for (auto _ : state) benchmark::DoNotOptimize(plugin.bestValidUpdateInFeed(*feed, controle.updater()));
}
BENCHMARK(MelhorDe500)->Unit(benchmark::kMillisecond);

// A feed built to stall the choice: a 3.8 MB version text that is the newest, then 10,000 items each
// compared with it.
void MelhorDeFeedHostil(benchmark::State& state) {
  PrincipalDeTeste principal;
  platform::update::Feed feed;
  platform::update::FeedItem longo;
  longo.version = "999999999999";
  for (int i = 0; i < 1900000; ++i) longo.version += ".9";
  longo.releaseNotes = "longa\n**(202601010000)\nvelha";
  feed.items.push_back(longo);
  for (int i = 0; i < 10000; ++i) {
    platform::update::FeedItem item;
    item.version = "2026070" + std::to_string(10000 + i);
    item.releaseNotes = "x";
    feed.items.push_back(std::move(item));
  }
  platform::update::StandardUpdaterController controle(false, {}, {});
  tally::TallyAtualiza plugin;
  for (auto _ : state) benchmark::DoNotOptimize(plugin.bestValidUpdateInFeed(feed, controle.updater()));
}
BENCHMARK(MelhorDeFeedHostil)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
