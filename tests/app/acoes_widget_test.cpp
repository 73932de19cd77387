// Pause, resume and skip applied to the stored widget record without the page.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/plugins/acoes_widget.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/widget_center.hpp"
#include "tests/app/app_fixture.hpp"
#include "widgetdata/armazem.hpp"

namespace ui = platform::ui;
using app_testing::AppTest;
using platform::Json;
using tally::TallyWidgetDados;

namespace {

// The fixed "now" in ms that every case passes as the current time, so expected dates can be
// written as offsets from it.
constexpr double T = 1'700'000'000'000.0;

// A focus phase 25 minutes long (1,409,600 + 90,400 = 1,500,000 ms) with 90.4 s left, at cycle 2.
// Each case starts from a fresh copy of it.
TallyWidgetDados focoRodando() {
  TallyWidgetDados d;
  d.focoFase = "foco";
  d.focoInicio = T - 1'409'600;
  d.focoFim = T + 90'400;  // 90.4 s left
  d.ciclo = 2;
  d.pct = 40;
  d.hojeMin = 50;
  d.atualizado = T - 5000;
  return d;
}

TEST(AplicarAcao, Rules) {
  struct Caso {
    const char* nome;
    std::string acao;
    std::function<void(TallyWidgetDados&)> antes;
    // Applied to a copy of the record to give the expected result; none: no change.
    std::function<void(TallyWidgetDados&)> depois;
  };
  auto nada = std::function<void(TallyWidgetDados&)>();
  const Caso casos[] = {
      {"pause a running focus", "pausar", [](auto&) {},
       [](auto& d) {
         d.focoPausado = true;
         // 90,400 ms left is kept as 91 whole seconds.
         d.focoResto = 91;
       }},
      {"pause a paused record", "pausar", [](auto& d) { d.focoPausado = true; }, nada},
      {"pause when the end is not ahead", "pausar", [](auto& d) { d.focoFim = T; }, nada},
      {"pause without an end", "pausar", [](auto& d) { d.focoFim.reset(); }, nada},
      {"resume", "retomar",
       [](auto& d) {
         d.focoPausado = true;
         d.focoResto = 300;
         d.focoInicio = 1000;
         // The phase lasts 1,500,000 ms and the queued phase ends 300,000 ms after it. Resuming
         // keeps both spans.
         d.focoFim = 1000 + 1'500'000;
         d.focoProx = "curta";
         d.focoProxFim = 1000 + 1'500'000 + 300'000;
       },
       [](auto& d) {
         d.focoPausado = false;
         // The 300 s left now run from T. The start moves back by the same 1,500,000 ms length,
         // and the queued end follows 300,000 ms later.
         d.focoFim = T + 300'000;
         d.focoInicio = T + 300'000 - 1'500'000;
         d.focoProxFim = T + 300'000 + 300'000;
       }},
      {"resume with no length kept", "retomar",
       [](auto& d) {
         d.focoPausado = true;
         d.focoResto.reset();
         d.focoInicio.reset();
         d.focoFim.reset();
       },
       [](auto& d) {
         d.focoPausado = false;
         // With no seconds left and no length, end and start both collapse onto now.
         d.focoFim = T;
         d.focoInicio = T;
       }},
      {"resume with a queued end but no end of its own", "retomar",
       [](auto& d) {
         d.focoPausado = true;
         d.focoResto = 300;
         d.focoInicio.reset();
         d.focoFim.reset();
         d.focoProxFim = 5000;
       },
       [](auto& d) {
         d.focoPausado = false;
         // The kept 300 s still set the end, but with no previous end there is no length to carry,
         // so the start is now. The queued end of 5000 is left as it was.
         d.focoFim = T + 300'000;
         d.focoInicio = T;
       }},
      {"resume a running record", "retomar", [](auto&) {}, nada},
      {"skip a focus phase that has not ended", "pular", [](auto&) {}, nada},
      {"skip a short break into the queued focus", "pular",
       [](auto& d) {
         d.focoFase = "curta";
         d.focoInicio = T - 100'000;
         d.focoFim = T + 200'000;
         d.focoProx = "foco";
         // The queued focus lasts 200,000 + 1,500,000 − 200,000 = 1,500,000 ms, the gap between
         // the two ends.
         d.focoProxFim = T + 200'000 + 1'500'000;
         d.focoProxCiclo = 3;
       },
       [](auto& d) {
         d.focoFase = "foco";
         d.focoInicio = T;
         d.focoFim = T + 1'500'000;
         d.focoResto = 1500;
         // Outside a room, a focus started by a skip is expected to wait paused with its full 1500
         // s, at the queued cycle 3 and 0%.
         d.focoPausado = true;
         d.ciclo = 3;
         d.pct = 0;
         d.focoProx.reset();
         d.focoProxFim.reset();
         d.focoProxCiclo.reset();
       }},
      {"skip a break in a room into a queued break", "pular",
       [](auto& d) {
         d.focoFase = "curta";
         d.emSala = true;
         d.focoFim = T + 1000;
         d.focoProx = "longa";
         d.focoProxFim = T + 1000 + 900'500;
       },
       [](auto& d) {
         d.focoFase = "longa";
         d.focoInicio = T;
         d.focoFim = T + 900'500;
         // The queued break lasts 900,500 ms, which is 900.5 s.
         d.focoResto = 901;  // half a second rounds away from zero
         // In a room the new phase runs at once instead of waiting paused, and a break shows 100%.
         d.focoPausado = false;
         d.pct = 100;
         d.focoProx.reset();
         d.focoProxFim.reset();
       }},
      {"skip a break with nothing queued", "pular",
       [](auto& d) {
         d.focoFase = "curta";
         d.focoProx = "fim";
         d.focoProxFim = T + 500'000;
       },
       nada},
      {"skip after a focus phase that ended into a long break at cycle 4", "pular",
       [](auto& d) {
         d.ciclo = 4;
         d.focoInicio = T - 1'600'000;
         d.focoFim = T - 100'000;
         d.focoProx = "longa";
         // The focus ended 100 s ago and a long break follows. With the record's own cycle count,
         // cycle 4 leads nowhere further, so nothing changes.
         d.focoProxFim = T + 800'000;
       },
       nada},
      {"the same with six cycles", "pular",
       [](auto& d) {
         d.ciclo = 4;
         d.ciclos = 6;
         d.focoInicio = T - 1'600'000;
         d.focoFim = T - 100'000;
         d.focoProx = "longa";
         d.focoProxFim = T + 800'000;
       },
       [](auto& d) {
         d.focoInicio = T;
         d.focoFim = T + 1'500'000;
         d.focoResto = 1500;
         d.focoPausado = true;
         // With six cycles, skipping past the break starts the next focus, cycle 5. It has the
         // ended focus's length of 1,500,000 ms and waits paused.
         d.ciclo = 5;
         d.pct = 0;
         d.focoProx.reset();
         d.focoProxFim.reset();
       }},
      {"the same at the sixth of six cycles", "pular",
       [](auto& d) {
         d.ciclo = 6;
         d.ciclos = 6;
         d.focoInicio = T - 1'600'000;
         d.focoFim = T - 100'000;
         d.focoProx = "longa";
         d.focoProxFim = T + 800'000;
       },
       nada},
      {"skip after a focus phase that ended into a short break", "pular",
       [](auto& d) {
         d.focoInicio = T - 1'600'000;
         d.focoFim = T - 100'000;
         d.focoProx = "curta";
         d.focoProxFim = T + 200'000;
         d.focoProxCiclo = 3;
       },
       [](auto& d) {
         d.focoInicio = T;
         d.focoFim = T + 1'500'000;
         d.focoResto = 1500;
         d.focoPausado = true;
         // The new focus is expected at cycle 4, one past the queued break's cycle 3, not one past
         // the record's own cycle 2.
         d.ciclo = 4;
         d.pct = 0;
         d.focoProx.reset();
         d.focoProxFim.reset();
         d.focoProxCiclo.reset();
       }},
      {"skip from a focus phase of no length", "pular",
       [](auto& d) {
         d.focoInicio = T - 100'000;
         // Start equals end, so there is no length to give the next focus.
         d.focoFim = T - 100'000;
         d.focoProx = "curta";
         d.focoProxFim = T + 200'000;
       },
       nada},
      {"locked", "pausar", [](auto& d) { d.travado = true; }, nada},
      {"finished", "retomar",
       [](auto& d) {
         d.focoFase = "fim";
         d.focoPausado = true;
       },
       nada},
      {"no phase", "pausar", [](auto& d) { d.focoFase.reset(); }, nada},
      {"another action", "comecar", [](auto&) {}, nada},
      {"the end action", "fim", [](auto&) {}, nada},
      // Times the rules cannot compute with.
      {"pause with an end beyond 64-bit seconds", "pausar", [](auto& d) { d.focoFim = 1e300; }, nada},
      {"resume with a huge rest", "retomar",
       [](auto& d) {
         d.focoPausado = true;
         d.focoResto = std::numeric_limits<std::int64_t>::max();
         d.focoFim = 1.7e308;
         d.focoInicio = -1.7e308;
       },
       nada},
      {"skip at the last cycle number", "pular",
       [](auto& d) {
         d.ciclo = std::numeric_limits<std::int64_t>::max();
         d.ciclos = std::numeric_limits<std::int64_t>::max();
         d.focoInicio = T - 1'600'000;
         d.focoFim = T - 100'000;
         d.focoProx = "curta";
         d.focoProxFim = T + 200'000;
       },
       nada},
  };
  for (const auto& c : casos) {
    // Every case starts from a new running record, so an earlier case's changes cannot leak into
    // the next.
    TallyWidgetDados d = focoRodando();
    c.antes(d);
    auto r = tally::aplicarAcao(c.acao, T, d);
    // A case with no expected change must be refused outright (an empty result), not returned
    // unchanged.
    if (!c.depois) {
      EXPECT_FALSE(r) << c.nome;
      continue;
    }
    ASSERT_TRUE(r) << c.nome;
    TallyWidgetDados esperado = d;
    c.depois(esperado);
    // Comparing the encoded text checks every field at once, optional ones included.
    EXPECT_EQ(tally::codificarDados(*r), tally::codificarDados(esperado)) << c.nome;
  }
}

class AcaoNoWidgetTest : public AppTest {
 protected:
  // The widget.json path; the test assumes the group container exists, so the result is
  // dereferenced directly.
  platform::fs::path arquivo() { return *tally::urlDoWidgetJson(); }
  std::optional<std::string> daSuite() {
    auto data = platform::UserDefaults::suite(tally::kGrupo)->data(tally::kChaveWidget);
    return data ? std::optional(platform::json::toString(*data)) : std::nullopt;
  }
  std::size_t tarefas() {
    auto t = ui::Application::shared().runningBackgroundTasks();
    // Only background tasks named "TallyAcao" count, so other tasks the app holds do not disturb
    // the expected counts.
    return std::count(t.begin(), t.end(), "TallyAcao");
  }
};

TEST_F(AcaoNoWidgetTest, WritesTheFileThenTheSuiteAndKeepsTheTaskForTwentyFiveSeconds) {
  // These JSON times are the running record: T − 1,409,600 and T + 90,400, with atualizado at T −
  // 5000.
  clock.setNowMs(T);
  // The page's own write keeps fields the record does not know; the action's write does not.
  testing_support::writeText(arquivo(), R"({"focoFase":"foco","focoInicio":1699998590400,"desconhecido":1,)"
                                        R"("focoFim":1700000090400,"hojeMin":50,"atualizado":1699999995000})");
  tally::agendarAcaoNoWidget("pausar", false);
  // Scheduling alone starts nothing; the task and the write happen once the run loop is driven.
  EXPECT_EQ(tarefas(), 0u);
  rodar();
  EXPECT_EQ(tarefas(), 1u);
  auto escrito = testing_support::readText(arquivo());
  auto lido = tally::decodificarDados(escrito);
  ASSERT_TRUE(lido);
  EXPECT_TRUE(lido->focoPausado);
  EXPECT_EQ(lido->focoResto, 91);
  // Applying an action leaves atualizado at the page's value, not at now.
  EXPECT_EQ(lido->atualizado, T - 5000);
  EXPECT_EQ(escrito.find("desconhecido"), std::string::npos);
  // The suite must hold exactly the text written to the file, and this is checked after the file.
  EXPECT_EQ(daSuite(), escrito);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);

  // The task outlives the write: still held at 24.9 s, released once 25 s have passed.
  clock.advance(24.9);
  EXPECT_EQ(tarefas(), 1u);
  clock.advance(0.1);
  EXPECT_EQ(tarefas(), 0u);
}

TEST_F(AcaoNoWidgetTest, ExpiryEndsTheTaskEarlyAndOnlyOnce) {
  // Called directly, the action begins its task at once. Without a file it writes nothing and
  // reloads nothing.
  tally::aplicarAcaoNoWidget("pausar");  // no widget.json: nothing else happens
  EXPECT_EQ(tarefas(), 1u);
  ui::Application::shared().expireBackgroundTasks();
  EXPECT_EQ(tarefas(), 0u);
  tally::aplicarAcaoNoWidget("pular");
  // After expiry, neither the first task's pending 25 s release nor the second action leaves a
  // task behind.
  clock.advance(25);
  EXPECT_EQ(tarefas(), 0u);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 0u);
  EXPECT_FALSE(platform::fs::exists(arquivo()));
}

TEST_F(AcaoNoWidgetTest, NothingIsWrittenWhenTheActionDoesNotApplyOrTheFileDoesNotDecode) {
  clock.setNowMs(T);
  // Only the suite holds a record: the action does not look there.
  TallyWidgetDados d = focoRodando();
  // The record exists only in the suite; the action reads only the file.
  platform::UserDefaults::suite(tally::kGrupo)
      ->setData(tally::kChaveWidget, platform::json::toBytes(tally::codificarDados(d)));
  tally::aplicarAcaoNoWidget("pausar");
  EXPECT_FALSE(platform::fs::exists(arquivo()));

  // Text that is not JSON, a JSON value that is not an object, and a locked record: each must
  // leave the file byte for byte as written.
  for (const std::string& conteudo : {std::string("not json"), std::string("[1]"), tally::codificarDados([] {
                                        auto r = focoRodando();
                                        r.travado = true;
                                        return r;
                                      }())}) {
    testing_support::writeText(arquivo(), conteudo);
    tally::aplicarAcaoNoWidget("pausar");
    EXPECT_EQ(testing_support::readText(arquivo()), conteudo);
  }
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 0u);
}

TEST_F(AcaoNoWidgetTest, TwoActionsRunInOrderEachOnTheRecordTheOtherWrote) {
  clock.setNowMs(T);
  testing_support::writeText(arquivo(), tally::codificarDados(focoRodando()));
  tally::agendarAcaoNoWidget("pausar", true);
  tally::agendarAcaoNoWidget("retomar", true);
  // Both run at T + 60,000. Pausing leaves 90,400 − 60,000 = 30,400 ms, kept as 31 s. Resuming
  // then ends the phase 31,000 ms after that same now, which only works if the second action read
  // the first one's write.
  clock.setNowMs(T + 60'000);
  rodar();
  auto d = tally::lerDadosDoArquivo();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->focoPausado);
  EXPECT_EQ(d->focoFim, T + 60'000 + 31'000);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 2u);
}

}  // namespace
