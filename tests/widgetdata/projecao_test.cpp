/*
 * Tests the projections that bring a stored widget record forward to a given instant. These step
 * into the queued phase or finish and clear the session, credit focus minutes since the last
 * write, and rebuild the week bars from per-day minutes. Further tests cover the calendar helpers
 * and the localized day labels. Every case runs with the process zone pinned to one whose 2018
 * daylight-saving change skipped a midnight. Cases compare whole encoded records, so any field a
 * projection changes beyond the expected ones fails.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "platform/foundation/calendar.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/projecao.hpp"

using namespace tally;

namespace {

constexpr double kMin = 60000.0;

// Every case runs in a pinned zone with a daylight-saving history (midnight of 2018-11-04 did not exist).
class Projecao : public ::testing::Test {
 protected:
  // Epoch milliseconds for a wall-clock time in the pinned zone. A midnight that did not exist
  // resolves to the first instant of that day, as asserted further down.
  static double em(int a, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return *platform::Calendar("America/Sao_Paulo").date(a, m, d, h, mi, s);
  }
  // Sets the process zone for the test's lifetime, so the projections, which read local time,
  // agree with em.
  platform::ScopedTimeZone zona{"America/Sao_Paulo"};
};

// Encoding the record lets one comparison cover every stored field.
std::string em(const TallyWidgetDados& d) { return codificarDados(d); }

using Ajuste = std::function<void(TallyWidgetDados&)>;

struct Caso {
  const char* nome;
  Ajuste base;  // applied to the shared base record
  // Instant handed to the projection.
  double agora;
  Ajuste esperado;  // applied to the base record; nullptr: unchanged
};

// For each case: copy the base, apply the case's base change, then build the expected record as
// that adjusted base plus esperado. esperado therefore names only the differences the projection
// must make.
void conferir(const TallyWidgetDados& base0, const std::vector<Caso>& casos,
              TallyWidgetDados (*op)(const TallyWidgetDados&, double)) {
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TallyWidgetDados base = base0;
    if (c.base) c.base(base);
    TallyWidgetDados esperado = base;
    if (c.esperado) c.esperado(esperado);
    EXPECT_EQ(em(op(base, c.agora)), em(esperado));
  }
}

}  // namespace

// The short break runs from 9:55 to 10:00, with focus queued until 10:25, cycle 3 queued and room
// fields set.
TEST_F(Projecao, AvancarFase) {
  // A short break ending at 10:00 with a focus phase queued until 10:25.
  TallyWidgetDados b;
  b.focoFase = "pausa";
  b.focoInicio = em(2024, 5, 8, 9, 55);
  b.focoFim = em(2024, 5, 8, 10);
  b.focoProx = "foco";
  b.focoProxFim = em(2024, 5, 8, 10, 25);
  b.focoProxCiclo = 3;
  b.ciclo = 2;
  b.ciclos = 4;
  b.planta = "girassol";
  b.focoResto = 300;
  b.focoTotal = 300;
  b.sala = "s";
  b.emSala = true;
  b.travado = true;
  b.anfitriao = "Ana";
  b.tema = "escuro";
  b.focoMin = 25;
  b.hojeMin = 50;
  const double fim = *b.focoFim;
  // Stepping into the queue: the new start is the old end, the end, phase and cycle come from the
  // queue (the cycle only when one is queued), and the queue is emptied. pct is given per case.
  auto tomaAFila = [fim](int pct) {
    return [fim, pct](TallyWidgetDados& d) {
      d.focoInicio = fim;
      d.focoFim = d.focoProxFim;
      d.focoFase = d.focoProx;
      d.ciclo = d.focoProxCiclo ? d.focoProxCiclo : d.ciclo;
      d.pct = pct;
      d.focoProx.reset(), d.focoProxFim.reset(), d.focoProxCiclo.reset();
    };
  };
  // Finished: phase "fim", paused, nothing remaining and 100 percent. The cycle is taken from the
  // queued cycle when present, and all times and the queue are cleared.
  auto marcaFim = [](TallyWidgetDados& d) {
    d.focoFase = "fim", d.focoPausado = true, d.focoResto = 0, d.pct = 100;
    d.ciclo = d.focoProxCiclo ? d.focoProxCiclo : d.ciclo;
    d.focoFim.reset(), d.focoInicio.reset(), d.focoProx.reset(), d.focoProxFim.reset(), d.focoProxCiclo.reset();
  };
  // After the day of the end has passed, every session and room field is dropped and the pause
  // flag is false. Fields not listed, such as theme, focus length and today's minutes, survive.
  auto limpa = [](TallyWidgetDados& d) {
    d.focoFim.reset(), d.focoInicio.reset(), d.focoResto.reset(), d.focoFase.reset(), d.ciclo.reset();
    d.ciclos.reset(), d.planta.reset(), d.pct.reset(), d.sala.reset(), d.focoProx.reset(), d.focoProxFim.reset();
    d.focoProxCiclo.reset(), d.emSala.reset(), d.travado.reset(), d.anfitriao.reset(), d.focoTotal.reset();
    d.focoPausado = false;
  };
  // The queued break ends exactly at the current end, not after it, so the queue cannot be taken
  // and the session counts as finished.
  auto proxSemFimDepois = [fim](TallyWidgetDados& d) { d.focoProx = "pausa", d.focoProxFim = fim; };
  conferir(
      b,
      {
          {"paused: unchanged", [](auto& d) { d.focoPausado = true; }, em(2024, 5, 9), nullptr},
          {"one ms before the end: unchanged", nullptr, fim - 1, nullptr},
          {"at the end: the queued focus starts", nullptr, fim, tomaAFila(0)},
          {"queued focus at 10:10 is 40%", nullptr, em(2024, 5, 8, 10, 10), tomaAFila(40)},
          {"queued focus past its own end is 100%, one step only", nullptr, em(2024, 5, 8, 10, 40), tomaAFila(100)},
          {"share rounds halves away from zero", [](auto& d) { d.focoProxFim = *d.focoFim + 800000; }, fim + 100000,
           tomaAFila(13)},
          {"queued break is 100%", [](auto& d) { d.focoProx = "longa"; }, em(2024, 5, 8, 10, 1), tomaAFila(100)},
          {"no queued cycle keeps the cycle", [](auto& d) { d.focoProxCiclo.reset(); }, fim, tomaAFila(0)},
          {"no queued phase: unchanged", [](auto& d) { d.focoProx.reset(); }, em(2024, 5, 10), nullptr},
          {"queued end not after the end: finished", proxSemFimDepois, em(2024, 5, 8, 23, 59), marcaFim},
          {"queued end not after the end, next day: cleared", proxSemFimDepois, em(2024, 5, 9), limpa},
          {"queued end missing: finished", [](auto& d) { d.focoProxFim.reset(); }, fim, marcaFim},
          {"non-finite date: unchanged", nullptr, NAN, nullptr},
      },
      avancarFase);

  // A phase that ended at 23:50 with the session's end queued.
  TallyWidgetDados f = b;
  // Ends at 23:50 with only the session end queued, so stepping finishes rather than advances.
  f.focoFim = em(2024, 5, 8, 23, 50);
  f.focoProx = "fim";
  f.focoProxFim.reset();
  conferir(f,
           {
               {"23:59: finished", nullptr, em(2024, 5, 8, 23, 59), marcaFim},
               {"next midnight: cleared, theme and focus length stay", nullptr, em(2024, 5, 9), limpa},
           },
           avancarFase);
  // Clearing keeps the theme and the focus length.
  EXPECT_EQ(avancarFase(f, em(2024, 5, 9)).tema, "escuro");
  EXPECT_EQ(avancarFase(f, em(2024, 5, 9)).focoMin, 25);
  // A finished record is paused, and a paused record is left as is, so it is not cleared days
  // later.
  EXPECT_EQ(avancarFase(avancarFase(f, em(2024, 5, 8, 23, 59)), em(2024, 5, 12)).focoFase, "fim");  // paused now

  // 2018-11-03 23:50: the next day began at 01:00, an hour after the clock read 23:59:59.
  f.focoFim = em(2018, 11, 3, 23, 50);
  // In that zone the day of 2018-11-04 began at 01:00, one second after the local clock read
  // 23:59:59.
  const double inicioDoDia = em(2018, 11, 4);
  ASSERT_EQ(inicioDoDia, em(2018, 11, 3, 23, 59, 59) + 1000);
  conferir(f,
           {
               {"last second of the day: finished", nullptr, inicioDoDia - 1000, marcaFim},
               {"first instant of the short day: cleared", nullptr, inicioDoDia, limpa},
           },
           avancarFase);
}

// Credits whole minutes of focus between the later of start and last write and the earlier of end
// and now. The minutes go to today's count and to one week bar, or to the day entry when dia and
// dias exist. With hojeIdx unset, the bar is index 2, the last of three.
TEST_F(Projecao, SomarMinutosDoFoco) {
  // Focus from 10:00 to 10:50, written at 10:20.
  TallyWidgetDados b;
  b.focoFase = "foco";
  b.focoInicio = em(2024, 5, 8, 10);
  b.atualizado = em(2024, 5, 8, 10, 20);
  b.focoFim = em(2024, 5, 8, 10, 50);
  b.hojeMin = 5;
  b.semana = {1, 2, 3};
  b.semanaMin = 6;
  const double t0 = b.atualizado;
  // Adds m to today's count and, when a bar is given, to that bar and the week total.
  auto credito = [](std::int64_t m, std::optional<std::size_t> barra) {
    return [m, barra](TallyWidgetDados& d) {
      d.hojeMin += m;
      if (barra) d.semana[*barra] += m, d.semanaMin += m;
    };
  };
  // With a day key and a per-day map, credit goes to the map entry instead of the bars.
  auto comDias = [](TallyWidgetDados& d) {
    d.dia = "2024-05-08";
    d.dias = MinutosPorDia{{"2024-05-08", 5}};
  };
  conferir(
      b,
      {
          {"20 minutes by 10:40", nullptr, em(2024, 5, 8, 10, 40), credito(20, 2)},
          {"30 minutes by 11:10", nullptr, em(2024, 5, 8, 11, 10), credito(30, 2)},
          {"59 seconds credit nothing", nullptr, t0 + 59000, nullptr},
          {"119 seconds credit one minute", nullptr, t0 + 119000, credito(1, 2)},
          {"another device: nothing", [](auto& d) { d.outro = true; }, em(2024, 5, 8, 11), nullptr},
          {"never written: nothing", [](auto& d) { d.atualizado = 0; }, em(2024, 5, 8, 11), nullptr},
          {"paused: nothing", [](auto& d) { d.focoPausado = true; }, em(2024, 5, 8, 11), nullptr},
          {"no end: nothing", [](auto& d) { d.focoFim.reset(); }, em(2024, 5, 8, 11), nullptr},
          {"bar at hojeIdx", [](auto& d) { d.hojeIdx = 0; }, em(2024, 5, 8, 10, 40), credito(20, 0)},
          {"hojeIdx past the week: the last bar", [](auto& d) { d.hojeIdx = 99; }, em(2024, 5, 8, 10, 40),
           credito(20, 2)},
          {"negative hojeIdx: no bar, today still counts", [](auto& d) { d.hojeIdx = -1; }, em(2024, 5, 8, 10, 40),
           credito(20, std::nullopt)},
          {"no week: today only", [](auto& d) { d.semana.clear(); }, em(2024, 5, 8, 10, 40), credito(20, std::nullopt)},
          {"with dia and dias the day entry gets it, not the bars", comDias, em(2024, 5, 8, 10, 40),
           [](auto& d) { d.hojeMin += 20, (*d.dias)["2024-05-08"] = 25; }},
          {"day entry missing starts at 0", [](auto& d) { d.dia = "2024-05-08", d.dias = MinutosPorDia{}; },
           em(2024, 5, 8, 10, 40), [](auto& d) { d.hojeMin += 20, (*d.dias)["2024-05-08"] = 20; }},
          {"a break now with focus queued counts only the queued phase",
           [](auto& d) {
             // The break runs until 10:25 and the queued focus until 10:50. At 10:45 only
             // 10:25–10:45 is focus, giving 20 minutes, while 10:20–10:25 is break time and not
             // counted.
             d.focoFase = "pausa", d.focoFim = em(2024, 5, 8, 10, 25), d.focoProx = "foco",
             d.focoProxFim = em(2024, 5, 8, 10, 50);
           },
           em(2024, 5, 8, 10, 45), credito(20, 2)},
          {"overflowing count: unchanged", [](auto& d) { d.hojeMin = INT64_MAX - 5; }, em(2024, 5, 8, 10, 40), nullptr},
          {"overflowing bar: unchanged", [](auto& d) { d.semana[2] = INT64_MAX; }, em(2024, 5, 8, 10, 40), nullptr},
          {"absurd instants: unchanged", [](auto& d) { d.focoInicio = -1e308, d.atualizado = 1, d.focoFim = 1e308; },
           1e308, nullptr},
      },
      somarMinutosDoFoco);
}

// Rebuilds seven bars for the week containing the instant from the per-day map. Days after today
// show 0 even when the map holds minutes for them. Today's label is replaced by the word for
// today. Today's count and the streak change only when the stored day is not today.
TEST_F(Projecao, VirarDia) {
  // Wednesday 2024-05-08.
  TallyWidgetDados b;
  b.dia = "2024-05-08";
  b.dias = MinutosPorDia{{"2024-05-05", 7},  {"2024-05-06", 10}, {"2024-05-07", 20},
                         {"2024-05-08", 30}, {"2024-05-09", 99}, {"2024-05-12", 99}};
  // Differs from the map's 30 for today, so a case can tell whether today's count was taken from
  // the map.
  b.hojeMin = 31;
  b.streak = 4;
  b.semana = {1};
  // Wednesday at 15:00; the Monday week covers 05-06 to 05-12, giving 10+20+30 = 60 minutes and
  // index 2.
  const double quarta = em(2024, 5, 8, 15);
  conferir(b,
           {
               {"Monday week, same day keeps today's minutes and the streak", nullptr, quarta,
                [](auto& d) {
                  d.semana = {10, 20, 30, 0, 0, 0, 0};
                  d.semanaRot = {"seg", "ter", "hoje", "qui", "sex", "sáb", "dom"};
                  d.semanaMin = 60;
                  d.hojeIdx = 2;
                }},
               {"Sunday week in Spanish", [](auto& d) { d.semanaIni = 0, d.idioma = "es"; }, quarta,
                [](auto& d) {
                  d.semana = {7, 10, 20, 30, 0, 0, 0};
                  d.semanaRot = {"dom", "lun", "mar", "hoy", "jue", "vie", "sáb"};
                  d.semanaMin = 67;
                  d.hojeIdx = 3;
                }},
               {"any other week start is Monday, English", [](auto& d) { d.semanaIni = 3, d.idioma = "en"; }, quarta,
                [](auto& d) {
                  d.semana = {10, 20, 30, 0, 0, 0, 0};
                  d.semanaRot = {"Mon", "Tue", "today", "Thu", "Fri", "Sat", "Sun"};
                  d.semanaMin = 60;
                  d.hojeIdx = 2;
                }},
               {"stored day yesterday: today's entry, streak kept", [](auto& d) { d.dia = "2024-05-07"; }, quarta,
                [](auto& d) {
                  d.semana = {10, 20, 30, 0, 0, 0, 0};
                  d.semanaRot = {"seg", "ter", "hoje", "qui", "sex", "sáb", "dom"};
                  d.semanaMin = 60;
                  d.hojeIdx = 2;
                  d.hojeMin = 30;
                }},
               {"stored day two days back: streak reset, no entry gives 0",
                [](auto& d) { d.dia = "2024-05-06", d.dias->erase("2024-05-08"); }, quarta,
                [](auto& d) {
                  d.semana = {10, 20, 0, 0, 0, 0, 0};
                  d.semanaRot = {"seg", "ter", "hoje", "qui", "sex", "sáb", "dom"};
                  d.semanaMin = 30;
                  d.hojeIdx = 2;
                  d.hojeMin = 0;
                  d.streak = 0;
                }},
               {"no dia: unchanged", [](auto& d) { d.dia.reset(); }, quarta, nullptr},
               {"no dias: unchanged", [](auto& d) { d.dias.reset(); }, quarta, nullptr},
               {"overflowing week total: unchanged",
                [](auto& d) { (*d.dias)["2024-05-06"] = INT64_MAX, (*d.dias)["2024-05-07"] = 1; }, quarta, nullptr},
           },
           virarDia);

  // Sunday 2018-11-04 in Sao Paulo, the day without a midnight; the stored day is Friday.
  TallyWidgetDados s;
  // The stored day is Friday. On Sunday 2018-11-04 it is two days back, so the streak resets. The
  // week from Monday 10-29 takes 1, 2 and 3 from the map, with today at index 6.
  s.dia = "2018-11-02";
  s.dias = MinutosPorDia{{"2018-10-29", 1}, {"2018-11-03", 2}, {"2018-11-04", 3}};
  s.streak = 9;
  auto r = virarDia(s, em(2018, 11, 4, 1));
  EXPECT_EQ(r.semana, (ListaDeInteiros{1, 0, 0, 0, 0, 2, 3}));
  EXPECT_EQ(r.hojeIdx, 6);
  EXPECT_EQ(r.hojeMin, 3);
  EXPECT_EQ(r.streak, 0);
  // On Saturday night Friday is the previous day, so the streak of 9 is kept.
  EXPECT_EQ(virarDia(s, em(2018, 11, 3, 23, 59)).streak, 9);  // Friday is yesterday then
}

TEST_F(Projecao, CalendarHelpers) {
  // The evening before the change: the next midnight (01:00 that day), four hours on, not 24.
  const double noite = em(2018, 11, 3, 20);
  // 20:00 to the 01:00 start of the next day is four elapsed hours, not 24 minus 20 plus one.
  EXPECT_EQ(inicioDoProximoDia(noite), noite + 4 * 3600000.0);
  EXPECT_EQ(inicioDoProximoDia(em(2018, 11, 4, 12)), em(2018, 11, 5));
  // Past the calendar's range the next day is taken as 24 hours later.
  EXPECT_EQ(inicioDoProximoDia(1e300), 1e300 + 86400000.0);

  EXPECT_EQ(chaveDoDia(em(2018, 11, 3, 23, 30)), "2018-11-03");
  EXPECT_EQ(chaveDoDia(em(2018, 11, 4)), "2018-11-04");
  // A non-finite instant yields an all-zero key.
  EXPECT_EQ(chaveDoDia(NAN), "0000-00-00");
  {
    // The key follows the process zone: 23:30 in Sao Paulo is already the next day in Tokyo.
    platform::ScopedTimeZone toquio("Asia/Tokyo");
    EXPECT_EQ(chaveDoDia(em(2018, 11, 3, 23, 30)), "2018-11-04");
  }

  const double quarta = em(2024, 5, 8, 12);
  EXPECT_EQ(diasDaSemana(quarta, 1), (ListaDeTextos{"2024-05-06", "2024-05-07", "2024-05-08", "2024-05-09",
                                                    "2024-05-10", "2024-05-11", "2024-05-12"}));
  EXPECT_EQ(diasDaSemana(quarta, 0).front(), "2024-05-05");
  // A week start of 3 starts the week on Wednesday, here today.
  EXPECT_EQ(diasDaSemana(quarta, 3).front(), "2024-05-08");  // a Wednesday week starts today
  // Across the change and across a month end.
  EXPECT_EQ(diasDaSemana(em(2018, 11, 4, 1), 1), (ListaDeTextos{"2018-10-29", "2018-10-30", "2018-10-31", "2018-11-01",
                                                                "2018-11-02", "2018-11-03", "2018-11-04"}));
  // Any start value, even extreme, yields seven days.
  for (std::int64_t inicio : {INT64_MIN, std::int64_t{-1}, std::int64_t{100}, INT64_MAX})
    EXPECT_EQ(diasDaSemana(quarta, inicio).size(), 7u);
}

// Labels default to Portuguese for unknown or empty languages. The key is read as exactly three
// numbers separated by any non-digit text other than spaces. A month of 13 rolls into the next
// year (2025-01-01, a Wednesday). Keys with too few or too many fields, a space inside, or
// out-of-range numbers yield an empty label.
TEST_F(Projecao, RotuloDoDia) {
  struct Caso {
    const char* chave;
    const char* idioma;
    const char* esperado;
  } casos[] = {
      {"2024-05-05", "pt", "dom"},
      {"2024-05-05", "es", "dom"},
      {"2024-05-05", "en", "Sun"},
      {"2024-05-08", "es", "mié"},
      {"2024-05-11", "fr", "sáb"},
      {"2024-05-09", "", "qui"},
      {"2024-05", "pt", ""},
      {"2024-05-05-01", "pt", ""},
      {"", "pt", ""},
      {"hoje", "pt", ""},
      {"2024-x-05-05", "en", "Sun"},
      {"--2024--05--05--", "en", "Sun"},
      {"+2024-05-05", "en", "Sun"},
      {"2024-13-01", "pt", "qua"},
      {"2024- 5-05", "pt", ""},
      {"99999999999999999999-1-1", "pt", ""},
      {"9999999-1-1", "pt", ""},
      {"2024-1-4000000000", "pt", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(rotuloDoDia(c.chave, c.idioma), c.esperado) << c.chave << " " << c.idioma;
}
