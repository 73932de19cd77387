/*
 * Checks how the widget turns one stored record and a current instant into timeline entries:
 * notaDeRelevancia and Entrada::relevance score each date, montarEntradas returns the entries with
 * a reload date, montarTimeline reads the store and the away-session file before handing a Linha
 * to its callback, and sairSeAtualizado exits once the bundle version on disk changes. Dates are
 * millisecond instants, and segundos, grade and operator+ let expected offsets be written as
 * second grids joined end to end. The fixture pins the zone and takes the test clock from
 * HomeAndClockTest.
 */
#include <cmath>
#include <vector>

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/widgetkit/runner.hpp"
#include "tests/support/test_support.hpp"
#include "widget/provedor.hpp"
#include "widget/timeline.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"

using namespace tally;
using testing_support::writeText;

namespace {

// Milliseconds per second; offsets written in seconds are scaled by this to become instants.
constexpr double kSeg = 1000.0;

// The calendar's result is dereferenced unchecked, so each caller names a wall-clock time that the
// zone resolves.
double em(const char* zona, int a, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return *platform::Calendar(zona).date(a, m, d, h, mi, s);
}

// Offsets of the entry dates from `agora`, in seconds.
std::vector<double> segundos(const std::vector<Entrada>& es, double agora) {
  std::vector<double> out;
  for (const auto& e : es) out.push_back((e.date - agora) / kSeg);
  return out;
}

std::vector<double> grade(double de, double ate, double passo) {
  std::vector<double> out;
  // Both ends are included: grade(0, 290, 10) gives 0, 10, ..., 290, thirty values.
  for (double s = de; s <= ate; s += passo) out.push_back(s);
  return out;
}

// Taking the left side by value lets a chain of sums append to one vector.
std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Timeline : public testing_support::HomeAndClockTest {
 protected:
  static constexpr const char* kZona = "America/Sao_Paulo";
  double hoje(int h, int mi = 0, int s = 0) const { return em(kZona, 2024, 3, 14, h, mi, s); }
  // A record in its focus phase from inicio to fim, last updated when the phase began.
  static TallyWidgetDados foco(double inicio, double fim) {
    TallyWidgetDados d;
    d.idioma = "pt";
    d.focoFase = "foco";
    d.focoInicio = inicio;
    d.focoFim = fim;
    d.atualizado = inicio;
    return d;
  }
  // Held by the fixture, so every test runs in kZona; tests that need another zone nest their own
  // ScopedTimeZone inside it.
  platform::ScopedTimeZone zona{kZona};
};

// Each case starts from 30 of 120 goal minutes and checks that notaDeRelevancia and an Entrada at
// the same date agree, with zero duration. Signed out scores 0; a phase ending after the date
// scores 100, one ending exactly at it scores 0; from 18:00 an open goal scores 50 while 17:59:59
// scores 0; a met goal scores 0; the paused flag over a running phase gives 50.
TEST_F(Timeline, RelevanceScores) {
  struct Caso {
    const char* nome;
    std::function<void(TallyWidgetDados&)> ajuste;
    double data;
    float nota;
  };
  double h19 = hoje(19), h10 = hoje(10);
  std::vector<Caso> casos = {
      {"signed out, phase running", [&](auto& d) { d.semConta = true, d.focoFim = h19 + 60 * kSeg; }, h19, 0},
      {"phase running", [&](auto& d) { d.focoFim = h10 + 1; }, h10, 100},
      {"phase ending at that very date", [&](auto& d) { d.focoFim = h10; }, h10, 0},
      {"paused in a break, morning", [&](auto& d) { d.focoPausado = true, d.focoFase = "pausa"; }, h10, 100},
      {"paused and finished, 19:00, goal open", [&](auto& d) { d.focoPausado = true, d.focoFase = "fim"; }, h19, 50},
      {"paused without a phase, 19:00", [&](auto& d) { d.focoPausado = true; }, h19, 50},
      {"paused and finished, 17:59", [&](auto& d) { d.focoPausado = true, d.focoFase = "fim"; }, hoje(17, 59, 59), 0},
      {"18:00 sharp, goal open", nullptr, hoje(18), 50},
      {"goal met", [&](auto& d) { d.hojeMin = 120; }, h19, 0},
      {"goal passed", [&](auto& d) { d.hojeMin = 200; }, hoje(23, 59), 0},
      {"running phase over a paused flag", [&](auto& d) { d.focoPausado = true, d.focoFim = h19 + 1; }, h19, 50},
  };
  for (const auto& c : casos) {
    TallyWidgetDados d;
    d.hojeMin = 30;
    d.metaMin = 120;
    if (c.ajuste) c.ajuste(d);
    EXPECT_EQ(notaDeRelevancia(d, c.data), c.nota) << c.nome;
    // The extra parentheses keep the comma inside the brace initializer from splitting the macro's
    // arguments.
    EXPECT_EQ((Entrada{c.data, d}.relevance().score), c.nota) << c.nome;
    EXPECT_EQ((Entrada{c.data, d}.relevance().duration), 0) << c.nome;
  }
}

// During a phase entries fall every 10 s up to +290 s, then every 60 s up to +3600 s at most but
// before the end, then one at the end. With 1500 s left that is 30 + 20 + 1 = 51 entries; with 5 s
// left only now and the end. The reload is the end, where the score drops from 100 to 0.
TEST_F(Timeline, DenseGridDuringAPhase) {
  double n = hoje(10);
  struct Caso {
    const char* nome;
    double fimEmSegundos;
    std::vector<double> esperado;
  } casos[] = {
      {"5 s left", 5, {0, 5}},
      {"25 min left", 1500, grade(0, 290, 10) + grade(300, 1440, 60) + std::vector<double>{1500}},
      {"2 h left", 7200, grade(0, 290, 10) + grade(300, 3600, 60) + std::vector<double>{7200}},
      {"exactly 1 h left", 3600, grade(0, 290, 10) + grade(300, 3540, 60) + std::vector<double>{3600}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto [entradas, recarga] = montarEntradas(foco(n - 600 * kSeg, n + c.fimEmSegundos * kSeg), n);
    EXPECT_EQ(segundos(entradas, n), c.esperado);
    EXPECT_EQ(recarga, n + c.fimEmSegundos * kSeg);
    for (const auto& e : entradas) EXPECT_EQ(e.relevance().score, e.date < recarga ? 100 : 0);
  }
  // A day-long span gives the 30 ten-second steps plus 56 minute steps from +300 s to +3600 s: 86.
  EXPECT_EQ(passos(n, n + 86400 * kSeg).size(), 86u);
}

// Focus ends at +180 s and a break queued behind it ends at +480 s, so the list spans both phases
// and the reload moves to the break's end.
TEST_F(Timeline, QueuedPhaseContinuesTheGridAndMovesTheReload) {
  double n = hoje(10);
  TallyWidgetDados d = foco(n - 22 * 60 * kSeg, n + 180 * kSeg);
  d.focoProx = "pausa";
  d.focoProxFim = n + 480 * kSeg;
  auto [entradas, recarga] = montarEntradas(d, n);
  // Focus until +180 s, then the break's own grid from its start; nothing at the break's end.
  EXPECT_EQ(segundos(entradas, n), grade(0, 170, 10) + grade(180, 470, 10));
  EXPECT_EQ(recarga, n + 480 * kSeg);
  EXPECT_EQ(entradas.front().d.focoFase, "foco");
  // Index 18 follows the 18 focus entries at 0 to 170 s and already carries the break's phase and
  // end.
  EXPECT_EQ(entradas[18].d.focoFase, "pausa");
  EXPECT_EQ(entradas[18].d.focoFim, n + 480 * kSeg);
  EXPECT_EQ(entradas.back().d.pct, 100);

  // A queued phase that ends no later than the current one is no phase at all.
  d.focoProxFim = d.focoFim;
  auto semFila = montarEntradas(d, n);
  EXPECT_EQ(segundos(semFila.entradas, n), grade(0, 170, 10) + std::vector<double>{180});
  EXPECT_EQ(semFila.recarga, n + 180 * kSeg);
}

// A phase whose end is already past is replaced by its queued break before any entry is made, so
// the grid starts at now in the break: 24 entries to +230 s, then its end at +240 s.
TEST_F(Timeline, PhaseThatEndedBeforeNowIsAdvancedFirst) {
  double n = hoje(10);
  // The focus ended a minute ago and its break runs for four more minutes.
  TallyWidgetDados d = foco(n - 26 * 60 * kSeg, n - 60 * kSeg);
  d.focoProx = "pausa";
  d.focoProxFim = n + 240 * kSeg;
  auto [entradas, recarga] = montarEntradas(d, n);
  EXPECT_EQ(segundos(entradas, n), grade(0, 230, 10) + std::vector<double>{240});
  EXPECT_EQ(recarga, n + 240 * kSeg);
  EXPECT_EQ(entradas.front().d.focoFase, "pausa");
}

// With no phase the entries are now, 18:00 if still ahead, and the next midnight; the reload is 15
// minutes on, or midnight when sooner, as at 23:50 where it is 10 minutes. At 18:00 sharp the
// 18:00 entry is now itself and is not repeated.
TEST_F(Timeline, IdleEntriesAreNowSixPmAndMidnight) {
  struct Caso {
    const char* nome;
    const char* zona;
    double agora;
    std::vector<double> horas;  // entry dates after `agora`, in real hours
    double recargaEmHoras;
  };
  const char* sp = kZona;
  const double min = 1.0 / 60;
  std::vector<Caso> casos = {
      {"10:00", sp, hoje(10), {0, 8, 14}, 15 * min},
      {"18:00 sharp", sp, hoje(18), {0, 6}, 15 * min},
      {"17:59", sp, hoje(17, 59), {0, min, 6 + min}, 15 * min},
      {"23:50", sp, hoje(23, 50), {0, 10 * min}, 10 * min},
      // Midnight of 2018-11-04 did not exist there: the day began at 01:00.
      {"evening before a skipped midnight", sp, em(sp, 2018, 11, 3, 23, 50), {0, 10 * min}, 10 * min},
      // 2011-12-30 did not exist there: 23:55 of the 29th is five minutes before the 31st.
      {"evening before a skipped day", "Pacific/Apia", em("Pacific/Apia", 2011, 12, 29, 23, 55), {0, 5 * min}, 5 * min},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    platform::ScopedTimeZone z(c.zona);
    auto [entradas, recarga] = montarEntradas(TallyWidgetDados{}, c.agora);
    std::vector<double> horas;
    // Offsets are rounded to whole minutes before becoming hours, and the expectations get the
    // same rounding, so hour fractions compare exactly.
    for (const auto& e : entradas) horas.push_back(std::round((e.date - c.agora) / 60000.0) / 60);
    std::vector<double> esperadas;
    for (double h : c.horas) esperadas.push_back(std::round(h * 60) / 60);
    EXPECT_EQ(horas, esperadas);
    EXPECT_DOUBLE_EQ(recarga - c.agora, std::round(c.recargaEmHoras * 60) * 60000.0);
  }
  // 1994-01-31 went from 24:00 back to 17:00 there, so its 18:00 came twice: the first one counts.
  platform::ScopedTimeZone vostok("Antarctica/Vostok");
  double agora = em("Antarctica/Vostok", 1994, 1, 31, 10);
  auto [entradas, recarga] = montarEntradas(TallyWidgetDados{}, agora);
  // Three entries: now, the first 18:00 eight hours on, and midnight; the repeated 18:00 adds
  // none.
  ASSERT_EQ(entradas.size(), 3u);
  EXPECT_EQ(entradas[1].date - agora, 8 * 3600 * kSeg);
  EXPECT_EQ(recarga - agora, 900 * kSeg);
}

// Idle entries show the record after its queued next phase is merged: a queued fim makes now show
// a finished, paused session, and midnight clears phase and pause but keeps other fields such as
// tema.
TEST_F(Timeline, IdleEntriesProjectTheMergedRecordNotTheAdvancedOne) {
  double n = hoje(23, 50);
  // The session ended at 23:00 with nothing queued: now it shows finished, at midnight it is gone.
  TallyWidgetDados d = foco(hoje(22, 35), hoje(23));
  d.focoProx = "fim";
  d.tema = "escuro";
  auto [entradas, recarga] = montarEntradas(d, n);
  ASSERT_EQ(entradas.size(), 2u);
  EXPECT_EQ(entradas[0].d.focoFase, "fim");
  EXPECT_TRUE(entradas[0].d.focoPausado);
  EXPECT_FALSE(entradas[1].d.focoFase);
  EXPECT_FALSE(entradas[1].d.focoPausado);
  EXPECT_EQ(entradas[1].d.tema, "escuro");

  // A paused session is idle too: two or three entries, reload within 15 minutes.
  TallyWidgetDados pausado = foco(hoje(9, 50), hoje(10, 15));
  pausado.focoPausado = true;
  auto p = montarEntradas(pausado, hoje(10));
  EXPECT_EQ(p.entradas.size(), 3u);
  // The phase end at 10:15 and the 15-minute idle limit fall together here.
  EXPECT_EQ(p.recarga, hoje(10, 15));
  EXPECT_EQ(p.entradas.front().relevance().score, 100);
}

// Each entry adds the focus minutes up to its date to today's 10: the entry at +300 s, index 30
// after the thirty 10-second entries, shows 15, and the phase end two hours on shows 130.
TEST_F(Timeline, EntriesCreditFocusMinutesAndRollTheDay) {
  double n = hoje(10);
  TallyWidgetDados d = foco(n - 10 * 60 * kSeg, n + 2 * 3600 * kSeg);
  d.atualizado = n;
  d.dia = chaveDoDia(n);
  d.dias = MinutosPorDia{{*d.dia, 10}};
  d.hojeMin = 10;
  auto [entradas, recarga] = montarEntradas(d, n);
  EXPECT_EQ(entradas.front().d.hojeMin, 10);
  EXPECT_EQ(entradas[30].date, n + 300 * kSeg);
  EXPECT_EQ(entradas[30].d.hojeMin, 15);
  EXPECT_EQ(entradas.back().d.hojeMin, 130);
}

// chamado is set inside the callback and checked after the call, so the callback must run before
// montarTimeline returns.
TEST_F(Timeline, MontarTimelineReadsTheStoreAndTheAwaySessionNow) {
  clock.setNowMs(hoje(10));
  bool chamado = false;
  montarTimeline([&](Linha l) {
    chamado = true;
    // Nothing stored: the signed-out default, idle, every entry at 0.
    ASSERT_EQ(l.entries.size(), 3u);
    EXPECT_TRUE(l.entries[0].d.semConta);
    EXPECT_EQ(l.entries[0].date, hoje(10));
    EXPECT_EQ(l.policy.kind, platform::widgetkit::TimelineReloadPolicy::Kind::After);
    EXPECT_EQ(l.policy.dateMs, hoje(10, 15));
  });
  EXPECT_TRUE(chamado);

  // Signed in, no local session; another device runs a focus phase with 20 of its 25 minutes to go.
  TallyWidgetDados d;
  d.atualizado = hoje(9);
  // A default record is signed in, which lets the away session be shown.
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  // The away session is a 1500 s focus phase with 300 s elapsed, fetched at 10:00, so it ends at
  // 10:20, where the entries and the reload stop.
  writeText(*urlNoGrupo("fora.json"), platform::json::dump(platform::Json{
                                          {"buscado", hoje(10)},
                                          {"sessao", hoje(9, 55)},
                                          {"fase", "foco"},
                                          {"duracao", 1500},
                                          {"decorrido", 300},
                                          {"pausada", false},
                                      }));
  chamado = false;
  montarTimeline([&](Linha l) {
    chamado = true;
    ASSERT_FALSE(l.entries.empty());
    EXPECT_EQ(l.entries[0].d.focoFase, "foco");
    EXPECT_EQ(l.entries[0].relevance().score, 100);
    EXPECT_EQ(l.policy.dateMs, hoje(10, 20));
    EXPECT_EQ(l.entries.back().date, hoje(10, 20));
  });
  EXPECT_TRUE(chamado);

  // A damaged fora.json is no away session.
  writeText(*urlNoGrupo("fora.json"), "[1,2");
  // Unparseable JSON is ignored and the timeline falls back to the three idle entries.
  montarTimeline([&](Linha l) { EXPECT_EQ(l.entries.size(), 3u); });
}

// The only test in this program that gives the process a readable bundle version: the first version read
// is kept for the life of the process.
TEST_F(Timeline, ExitsOneSecondAfterTheBundleOnDiskChangesVersion) {
  // A bundle in a temporary folder; its Info.plist exists only once versao writes it.
  testing_support::TempDir dir;
  auto appex = dir.path() / "TallyWidget.appex";
  auto plist = appex / "Contents" / "Info.plist";
  platform::fs::create_directories(appex / "Contents" / "MacOS");
  platform::Bundle::setMainBundleOverride(appex);
  std::vector<int> saidas;
  platform::widgetkit::setExitHandler([&](int s) { saidas.push_back(s); });
  auto versao = [&](const std::string& valor) {
    writeText(plist, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                     "<key>CFBundleVersion</key>" +
                         valor + "</dict></plist>");
  };

  sairSeAtualizado();  // no Info.plist yet: no version, nothing kept
  versao("<integer>7</integer>");
  sairSeAtualizado();  // not a text: no version
  EXPECT_FALSE(lerVersaoDoBinario());
  versao("<string>1.0.0b</string>");
  EXPECT_EQ(lerVersaoDoBinario(), "1.0.0b");
  sairSeAtualizado();  // the first version read is kept
  sairSeAtualizado();
  // With the kept version unchanged, time passing schedules no exit.
  clock.advance(5);
  EXPECT_TRUE(saidas.empty());

  versao("<string>1.0.0B</string>");                // letter case counts
  Entrada respondida = Provedor{}.placeholder({});  // the request that notices is still answered
  EXPECT_EQ(respondida.date, platform::nowMs());
  // The exit comes exactly one second after the change is noticed, with status 0.
  clock.advance(0.999);
  EXPECT_TRUE(saidas.empty());
  clock.advance(0.001);
  EXPECT_EQ(saidas, std::vector<int>{0});

  platform::fs::remove(plist);  // unreadable now: no exit
  sairSeAtualizado();
  clock.advance(2);
  // Still the one earlier exit: a missing plist schedules no further one.
  EXPECT_EQ(saidas.size(), 1u);

  // Both overrides are cleared so later tests see the default bundle and exit handler.
  platform::widgetkit::setExitHandler(nullptr);
  platform::Bundle::setMainBundleOverride({});
}

}  // namespace
