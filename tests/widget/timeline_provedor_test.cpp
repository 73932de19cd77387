/*
 * Tests the widget provider in process: the sample record for each language, the widget
 * configuration, when the summary is asked for, and what placeholder, snapshot and timeline
 * answer. The Provider fixture fixes the clock and time zone and hooks the shared URL session's
 * request observer, so each test sees which URLs went out without any server. Snapshots are
 * expected to answer on the caller's thread before returning. Timeline answers come on the refresh
 * queue and are awaited by running the main run loop.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/net/url_session.hpp"
#include "tests/support/test_support.hpp"
#include "widget/provedor.hpp"
#include "widget/timeline.hpp"
#include "widget/widget_foco.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"

using namespace tally;
using testing_support::writeText;

namespace {

// Fixture with a fixed clock and São Paulo time zone that records every URL the shared session is
// asked to send.
class Provider : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    // A fixed 10:00 local time keeps day keys and projections the same on every run.
    clock.setNowMs(*platform::Calendar(kZona).date(2024, 3, 14, 10, 0, 0));
    // The observer may run on whichever thread sends the request, so pedidos is guarded by m.
    platform::URLSession::shared().setRequestObserver([this](const platform::URLRequest& r) {
      std::lock_guard lock(m);
      pedidos.push_back(r.url);
    });
  }
  // The observer is cleared before the base teardown so nothing records into the fixture after it
  // is gone.
  void TearDown() override {
    platform::URLSession::shared().setRequestObserver(nullptr);
    HomeAndClockTest::TearDown();
  }
  // Returns a copy taken under the lock, safe to inspect while requests may still be recorded.
  std::vector<std::string> enviados() {
    std::lock_guard lock(m);
    return pedidos;
  }
  // Runs a timeline request and waits (real time) for its answer. When no request goes out the refresh
  // ends inside the call and its queue's thread may build the timeline before the caller runs again, so
  // the answer waits for the call to return instead of the test looking for it just after.
  Linha timeline() {
    std::mutex mm;
    std::condition_variable cv;
    std::optional<Linha> linha;
    std::string fila;
    // voltou is set once getTimeline has returned; voltouAntes is true only if the callback ran on
    // another thread and saw that within ten seconds.
    bool voltou = false, voltouAntes = false;
    const auto chamador = std::this_thread::get_id();
    Provedor{}.getTimeline({}, [&](Linha l) {
      std::unique_lock lock(mm);
      // A call that waits for its own answer would never return: the bound makes that a failure.
      voltouAntes = std::this_thread::get_id() != chamador &&
                    cv.wait_for(lock, std::chrono::seconds(10), [&] { return voltou; });
      // Recorded so the test can check the answer arrives on the "th.widget.rede" queue.
      fila = platform::currentQueueLabel();
      linha = std::move(l);
    });
    {
      std::lock_guard lock(mm);
      voltou = true;
    }
    cv.notify_all();
    // Pumps the main run loop until the answer is stored; a false result from runUntil fails the
    // expectation.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] {
      std::lock_guard lock(mm);
      return linha.has_value();
    }));
    EXPECT_TRUE(voltouAntes);
    EXPECT_EQ(fila, "th.widget.rede");
    // An empty Linha when no answer came lets the caller's checks fail instead of crashing.
    return linha.value_or(Linha{});
  }
  static constexpr const char* kZona = "America/Sao_Paulo";
  platform::ScopedTimeZone zona{kZona};
  std::mutex m;
  std::vector<std::string> pedidos;
};

// The language is the first preferred entry's primary subtag ("es-AR" and "es-419" give "es"); an
// empty list gives "pt"; codes without their own texts, such as "fr", "de" or "e", are kept but
// get the Portuguese labels.
TEST(SampleRecord, FollowsTheDevicesLanguage) {
  struct Caso {
    std::vector<std::string> preferidas;
    std::string idioma, letras, chacara, descricao;
  } casos[] = {
      {{"es-AR", "en"}, "es", "LMMJVSD", "Mi chacra", "Tu foco de hoy, la semana y la chacra o la ciudad."},
      {{"es-419"}, "es", "LMMJVSD", "Mi chacra", "Tu foco de hoy, la semana y la chacra o la ciudad."},
      {{"en-GB"}, "en", "MTWTFSS", "My farm", "Today's focus, your week and your farm or city."},
      {{"fr-FR"}, "fr", "STQQSSD", "Minha chácara", "Seu foco de hoje, a semana e a chácara ou a cidade."},
      {{"de"}, "de", "STQQSSD", "Minha chácara", "Seu foco de hoje, a semana e a chácara ou a cidade."},
      {{}, "pt", "STQQSSD", "Minha chácara", "Seu foco de hoje, a semana e a chácara ou a cidade."},
      {{"e"}, "e", "STQQSSD", "Minha chácara", "Seu foco de hoje, a semana e a chácara ou a cidade."},
  };
  for (const auto& c : casos) {
    std::string idioma = idiomaDasPreferencias(c.preferidas);
    EXPECT_EQ(idioma, c.idioma);
    TallyWidgetDados d = dadosDeExemplo(idioma);
    EXPECT_EQ(d.idioma, c.idioma);
    std::string letras;
    for (const auto& l : d.semanaRot) letras += l;
    EXPECT_EQ(letras, c.letras) << c.idioma;
    EXPECT_EQ(d.semanaRot.size(), 7u);
    EXPECT_EQ(d.chacara, c.chacara);
    EXPECT_EQ(descricaoDoWidget(idioma), c.descricao);
  }
  // In the English sample the week sums to semanaMin: 32+0+75+48+110+64+75 = 404, and hojeMin 75
  // matches the last day.
  EXPECT_EQ(paraJson(dadosDeExemplo("en")), platform::Json::parse(R"({
      "idioma":"en","hojeMin":75,"metaMin":120,"streak":7,"semana":[32,0,75,48,110,64,75],
      "semanaRot":["M","T","W","T","F","S","S"],"semanaMin":404,"chacara":"My farm","vivas":43,"sementes":62,
      "torneioDias":16,"mundo":0,"cidade":"","cidadePecas":0,"terrenoPecas":0,"focoPausado":false,
      "atualizado":0,"semConta":false})"));
}

// Exactly one widget kind, with a description in the preferred language, offered in small, medium
// and large.
TEST(WidgetConfiguration, OneWidgetOfKindTallyWidgetInThreeSizes) {
  auto widgets = TallyWidgets{}.body();
  ASSERT_EQ(widgets.size(), 1u);
  const auto& w = widgets[0];
  EXPECT_EQ(w.kind, "TallyWidget");
  EXPECT_EQ(w.displayName, "Tallyhop");
  EXPECT_EQ(w.description, descricaoDoWidget(idiomaPreferido()));
  using F = platform::widgetkit::WidgetFamily;
  EXPECT_EQ(w.supportedFamilies, (std::vector<F>{F::SystemSmall, F::SystemMedium, F::SystemLarge}));
}

// The summary is due once 300000 ms (five minutes) have passed since atualizado: 300000 asks,
// 299999 does not; atualizado 0 always asks unless signed out; a future stamp never asks.
TEST_F(Provider, SummaryIsAskedForFromFiveMinutesAfterTheLastUpdate) {
  double agora = platform::nowMs();
  TallyWidgetDados d;
  struct Caso {
    double atualizado;
    bool semConta;
    bool pede;
  } casos[] = {
      {agora - 300000, false, true}, {agora - 299999, false, false}, {0, false, true}, {0, true, false},
      {agora + 60000, false, false},
  };
  for (const auto& c : casos) {
    d.atualizado = c.atualizado;
    d.semConta = c.semConta;
    EXPECT_EQ(pedeResumo(d, agora), c.pede) << c.atualizado << " " << c.semConta;
  }
}

// Placeholder and gallery preview show the sample even with a record stored; the ordinary snapshot
// projects the stored record to now.
TEST_F(Provider, PlaceholderAndGallerySnapshotShowTheSampleAndStoredRecordIsShownElsewhere) {
  TallyWidgetDados guardado;
  guardado.idioma = "pt";
  guardado.hojeMin = 12;
  guardado.atualizado = platform::nowMs() - 60000;
  guardado.focoFase = "foco";
  guardado.focoInicio = platform::nowMs() - 60000;
  guardado.focoFim = platform::nowMs() + 1000;
  ASSERT_TRUE(gravarDados(guardado, Gravador::Acao));

  Entrada p = Provedor{}.placeholder({});
  // The placeholder is dated exactly at the fixed clock's now.
  EXPECT_EQ(p.date, platform::nowMs());
  EXPECT_EQ(codificarDados(p.d), codificarDados(dadosDeExemplo()));

  std::optional<Entrada> galeria, mesa;
  std::thread::id thread;
  // isPreview marks the gallery request, which gets the sample.
  Provedor{}.getSnapshot({.isPreview = true}, [&](Entrada e) { galeria = std::move(e); });
  Provedor{}.getSnapshot({}, [&](Entrada e) {
    mesa = std::move(e);
    thread = std::this_thread::get_id();
  });
  ASSERT_TRUE(galeria && mesa);  // answered before returning
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(codificarDados(galeria->d), codificarDados(dadosDeExemplo()));
  EXPECT_EQ(mesa->date, platform::nowMs());
  // 12 stored minutes plus the one minute since focoInicio, 60 s before now, gives 13.
  EXPECT_EQ(mesa->d.hojeMin, 13);  // with the minute of focus gathered since it was written
  EXPECT_EQ(mesa->d.focoFase, "foco");
  EXPECT_TRUE(enviados().empty());  // the snapshot never goes to the network
}

// An away session read from fora.json only counts when the file holds a JSON object.
TEST_F(Provider, SnapshotIgnoresAnAwaySessionThatIsNoObject) {
  TallyWidgetDados guardado;
  guardado.atualizado = platform::nowMs() - 3600000;
  ASSERT_TRUE(gravarDados(guardado, Gravador::Acao));
  // Path of the away-session file in the shared group folder; it does not exist yet.
  auto foraJson = *urlNoGrupo("fora.json");
  platform::Json sessao = {{"buscado", platform::nowMs()},
                           {"sessao", platform::nowMs() - 60000},
                           {"fase", "foco"},
                           {"duracao", 1500},
                           {"decorrido", 60},
                           {"pausada", false}};
  auto snapshot = [] {
    std::optional<Entrada> e;
    Provedor{}.getSnapshot({}, [&](Entrada x) { e = std::move(x); });
    return codificarDados(e->d);
  };
  std::string semSessao = codificarDados(projetarParaData(guardado, platform::nowMs()));
  EXPECT_EQ(snapshot(), semSessao);  // no file
  // An array, an empty file and unparseable text all leave the snapshot equal to the one without a
  // session.
  for (const char* conteudo : {"[1]", "", "{broken"}) {
    writeText(foraJson, conteudo);
    EXPECT_EQ(snapshot(), semSessao) << conteudo;
  }
  writeText(foraJson, platform::json::dump(sessao));
  // A valid object brings its focus phase into the snapshot.
  EXPECT_NE(snapshot().find(R"("focoFase":"foco")"), std::string::npos);
}

// Uses the timeline helper, which fails unless the answer comes from the refresh queue after the
// call returned.
TEST_F(Provider, TimelineReturnsAtOnceAndAnswersOnTheRefreshQueue) {
  // Nothing stored: signed out, so neither request goes out, and the timeline is the idle one.
  Linha l = timeline();
  // The idle, signed-out timeline has three entries and reloads 900000 ms (15 minutes) later.
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_TRUE(l.entries[0].d.semConta);
  EXPECT_EQ(l.policy.dateMs, platform::nowMs() + 900000);
  EXPECT_TRUE(enviados().empty());

  // Signed in but without a credential: the refresh still ends and the timeline still comes.
  TallyWidgetDados d;
  // Five minutes old, so the summary is due, but with no credential both requests are skipped and
  // logged.
  d.atualizado = platform::nowMs() - 300000;
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  l = timeline();
  EXPECT_EQ(l.entries.size(), 3u);
  EXPECT_FALSE(l.entries[0].d.semConta);
  EXPECT_TRUE(logs.contains("widget: resumo sem credencial"));
  EXPECT_TRUE(logs.contains("widget: foco de fora sem credencial"));
}

}  // namespace
