// The state getters and the texts, read from `est` and the manual clock.
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

// Each test builds a fresh instance through `iniciar`; every case then reads the getters straight
// after `com`, so the expected numbers hold only because the manual clock does not move between
// setting the state and reading it.
class EstadoTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    iniciar();
  }
  // `est` with "fim", "inicio", "outroFim" and "outroInicio" given as seconds from now.
  void com(Json e) {
    // Only numbers are shifted, so {"fim", 90.5} becomes agora() + 90500 ms, while a string, a
    // null or a missing key is passed on untouched for the cases that test malformed input.
    for (const char* k : {"fim", "inicio", "outroFim", "outroInicio"})
      if (e.contains(k) && e[k].is_number()) e[k] = agora() + e[k].get<double>() * 1000;
    // `setEst` replaces the whole state at once, without `atualizar` or a turn of the main queue,
    // so no field carries over from the previous case.
    barra->setEst(e);
  }
};

// A countdown rounds up (90.5 s left reads 91, "01:31"), a running stopwatch rounds down (61.9 s
// gone reads 61), and a paused `resto` is truncated (7325.9 reads 7325); hours appear from 3600
// on, unpadded.
TEST_F(EstadoTest, SecondsAndTimeTextFollowTheRunningTimer) {
  struct Caso {
    Json est;
    std::int64_t segundos;
    const char* tempo;
  };
  // While idle, `segundos` stays 0 and the text shows `focoMin`, falling back to 25 minutes when
  // it is zero or not a number; another device's timer changes only the text, and a local timer
  // wins over it.
  const Caso casos[] = {
      {{{"fase", "foco"}, {"fim", 90.5}}, 91, "01:31"},
      {{{"fase", "foco"}, {"fim", -3}}, 0, "00:00"},
      {{{"fase", "foco"}}, 0, "00:00"},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 1122}, {"fim", 5}}, 1122, "18:42"},
      {{{"fase", "foco"}, {"livre", true}, {"inicio", -61.9}}, 61, "01:01"},
      {{{"fase", "foco"}, {"livre", true}, {"inicio", -0.5}}, 0, "00:00"},
      // A start that lies ahead of the clock shows 00:00, not "00:-5".
      {{{"fase", "foco"}, {"livre", true}, {"inicio", 5}}, 0, "00:00"},
      {{{"fase", "foco"}, {"livre", true}, {"pausado", true}, {"resto", 75}, {"inicio", -900}}, 75, "01:15"},
      {{{"fase", "pausa"}, {"pausado", 1}, {"resto", 3599}}, 3599, "59:59"},
      {{{"fase", "pausa"}, {"pausado", true}, {"resto", 3600}}, 3600, "1:00:00"},
      {{{"fase", "longa"}, {"pausado", true}, {"resto", 7325.9}}, 7325, "2:02:05"},
      // Idle: the next focus's length.
      {{{"focoMin", 50}}, 0, "50:00"},
      {{{"focoMin", 0}}, 0, "25:00"},
      {Json::object(), 0, "25:00"},
      {{{"focoMin", "50"}}, 0, "25:00"},
      // Another device's timer, only while nothing runs here.
      {{{"outro", true}, {"outroFim", 60.2}}, 0, "01:01"},
      {{{"outro", true}, {"outroPausado", true}, {"outroResto", 1077}}, 0, "17:57"},
      {{{"outro", true}, {"outroLivre", true}, {"outroInicio", -420}}, 0, "07:00"},
      {{{"outro", true}, {"outroLivre", true}, {"outroInicio", 5}}, 0, "00:00"},
      {{{"outro", true}, {"outroSemTempo", true}, {"outroFim", 60}}, 0, "\u2013:\u2013\u2013"},
      {{{"outro", true}, {"outroSemTempo", true}, {"semConta", true}}, 0, "25:00"},
      {{{"fase", "foco"}, {"fim", 30}, {"outro", true}, {"outroSemTempo", true}}, 30, "00:30"},
      // Numbers that do not fit read as 0; nothing overflows.
      {{{"fase", "foco"}, {"fim", 1e300}}, 0, "00:00"},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", -1e300}}, 0, "00:00"},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 9.3e18}}, 0, "00:00"},
  };
  // Each failure message streams the case's state, so a bad row can be found without counting
  // rows.
  for (const auto& c : casos) {
    com(c.est);
    EXPECT_EQ(barra->segundos(), c.segundos) << c.est;
    EXPECT_EQ(barra->tempoTxt(), c.tempo) << c.est;
  }
  // A huge focus length saturates instead of overflowing.
  com({{"focoMin", 1e18}});
  EXPECT_EQ(barra->tempoTxt(), TallyMenuBar::mmss(INT64_MAX));
}

// Progress is (total − remaining) / total: 1122 of 1500 left gives 378 / 1500 = 0.252, and 375 s
// left gives 0.75; a stopwatch, a missing or zero total, or more left than the total all give 0,
// and an end already passed gives 1.
TEST_F(EstadoTest, ProgressIsTheElapsedShareOfTheTotal) {
  struct Caso {
    Json est;
    double progresso;
  };
  const Caso casos[] = {
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 1122}, {"total", 1500}}, 0.252},
      {{{"fase", "foco"}, {"fim", 375}, {"total", 1500}}, 0.75},
      {{{"fase", "foco"}, {"livre", true}, {"inicio", -100}, {"total", 1500}}, 0},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 10}}, 0},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 10}, {"total", 0}}, 0},
      {{{"fase", "foco"}, {"pausado", true}, {"resto", 2000}, {"total", 1500}}, 0},
      {{{"fase", "foco"}, {"fim", -5}, {"total", 1500}}, 1},
  };
  for (const auto& c : casos) {
    com(c.est);
    EXPECT_NEAR(barra->progresso(), c.progresso, 1e-9) << c.est;
  }
}

// `ativo` needs a non-empty string phase, and `ehPausa` is any active phase other than "foco";
// `travado` needs `emSala` of true or 1 but not 2, with `ehAnfitriao` anything but true, so "sim"
// or 0 still locks; `outro` holds only with nothing active here and no `semConta`.
TEST_F(EstadoTest, FlagsTellTheStatesApart) {
  struct Caso {
    Json est;
    bool ativo, ehPausa, travado, outro;
  };
  const Caso casos[] = {
      {Json::object(), false, false, false, false},
      {{{"fase", ""}}, false, false, false, false},
      {{{"fase", 7}}, false, false, false, false},
      {{{"fase", "foco"}}, true, false, false, false},
      {{{"fase", "pausa"}}, true, true, false, false},
      {{{"fase", "qualquer"}}, true, true, false, false},
      {{{"fase", "foco"}, {"emSala", true}}, true, false, true, false},
      {{{"fase", "foco"}, {"emSala", true}, {"ehAnfitriao", "sim"}}, true, false, true, false},
      {{{"fase", "foco"}, {"emSala", true}, {"ehAnfitriao", true}}, true, false, false, false},
      {{{"emSala", false}, {"ehAnfitriao", false}}, false, false, false, false},
      {{{"emSala", 1}, {"ehAnfitriao", 0}}, false, false, true, false},
      {{{"emSala", 2}}, false, false, false, false},
      {{{"outro", true}}, false, false, false, true},
      {{{"outro", true}, {"fase", "foco"}}, true, false, false, false},
      {{{"outro", true}, {"semConta", true}}, false, false, false, false},
  };
  for (const auto& c : casos) {
    com(c.est);
    EXPECT_EQ(barra->ativo(), c.ativo) << c.est;
    EXPECT_EQ(barra->ehPausa(), c.ehPausa) << c.est;
    EXPECT_EQ(barra->travado(), c.travado) << c.est;
    EXPECT_EQ(barra->outro(), c.outro) << c.est;
  }
}

// An unknown or missing phase is named "Pausa", a room's notice replaces the end time in `apoio`,
// and an empty host name falls back to the "Co-study" notice; the cycle text needs `ciclos` above
// 0 and no stopwatch.
TEST_F(EstadoTest, LabelsOfThePhaseTheDayAndTheRoom) {
  struct Caso {
    Json est;
    const char* faseNome;
    std::optional<std::string> hoje, ciclo, apoio;
    const char* rotulo;
  };
  const Caso casos[] = {
      {{{"fase", "foco"}, {"fim", 600}, {"ciclo", 2}, {"ciclos", 4}, {"hojeMin", 90}, {"metaMin", 360}},
       "Foco", "Hoje 1h 30 de 6h", "Ciclo 2 de 4", "termina às 22:23", "Nenhum foco agora"},
      {{{"fase", "foco"}, {"livre", true}, {"ciclos", 4}, {"hojeMin", 30}}, "Cronômetro", "Hoje 30 min", {}, {},
       "Nenhum foco agora"},
      {{{"fase", "foco"}, {"pausado", true}, {"ciclo", 1}, {"ciclos", 0}, {"metaMin", 360}}, "Foco", {}, {},
       "Pausado", "Nenhum foco agora"},
      {{{"fase", "longa"}, {"emSala", true}, {"anfitriao", "Zorvela"}}, "Pausa longa", {}, {},
       "Sala de Zorvela · o anfitrião controla o tempo", "Nenhum foco agora"},
      {{{"fase", "pausa"}, {"emSala", true}, {"anfitriao", ""}, {"pausado", true}}, "Pausa", {}, {},
       "Co-study · o anfitrião controla o tempo", "Nenhum foco agora"},
      // No end: the clock time of 0 ms, as the rule reads a missing number.
      {{{"fase", "xyz"}}, "Pausa", {}, {}, "termina às 00:00", "Nenhum foco agora"},
      {{{"hojeMin", "x"}, {"metaMin", 61}}, "Pausa", "Hoje 0 min de 1h 01", {}, {}, "Nenhum foco agora"},
      {{{"outro", true}, {"outroTxt", ""}}, "Pausa", {}, {}, {}, "Rodando em outro aparelho"},
      {{{"outro", true}, {"outroTxt", ""}, {"outroPausado", true}}, "Pausa", {}, {}, {}, "Em pausa em outro aparelho"},
      {{{"outro", true}, {"outroTxt", "Sala de Zorvela · Pausado"}}, "Pausa", {}, {}, {}, "Sala de Zorvela · Pausado"},
  };
  // The time-zone override set by the fixture fixes the "termina às" clock times.
  for (const auto& c : casos) {
    com(c.est);
    EXPECT_EQ(barra->faseNome(), c.faseNome) << c.est;
    EXPECT_EQ(barra->hojeTxt(), c.hoje) << c.est;
    EXPECT_EQ(barra->cicloTxt(), c.ciclo) << c.est;
    EXPECT_EQ(barra->apoio(), c.apoio) << c.est;
    // The idle label uses `outroTxt` when it is not empty, and otherwise tells a running timer
    // from a paused one by `outroPausado`.
    EXPECT_EQ(barra->rotuloParado(), c.rotulo) << c.est;
  }
  // Only `outroSala` equal to true offers joining the room; any other value, even a string, gives
  // the plain continue button.
  com({{"outroSala", true}});
  EXPECT_EQ(barra->botaoOutro(), "Entrar na sala aqui");
  com({{"outroSala", "sim"}});
  EXPECT_EQ(barra->botaoOutro(), "Continuar aqui");
}

TEST(MenubarTextos, DurationsAndClockTexts) {
  const std::pair<std::int64_t, const char*> duracoes[] = {
      {0, "0 min"}, {45, "45 min"}, {59, "59 min"}, {60, "1h"}, {61, "1h 01"}, {125, "2h 05"}, {360, "6h"}};
  // Under an hour the text is "N min", whole hours drop the minutes, and leftover minutes are
  // padded to two digits, as 125 gives "2h 05".
  for (auto [m, t] : duracoes) EXPECT_EQ(TallyMenuBar::dur(m), t) << m;
  EXPECT_EQ(TallyMenuBar::mmss(0), "00:00");
  EXPECT_EQ(TallyMenuBar::mmss(3599), "59:59");
  EXPECT_EQ(TallyMenuBar::mmss(3600), "1:00:00");
  EXPECT_EQ(TallyMenuBar::mmss(36000), "10:00:00");
}

TEST(MenubarTextos, LanguageComesFromTheFirstPreferredLanguage) {
  const std::pair<std::optional<std::string_view>, const char*> casos[] = {
      {"pt-BR", "pt"}, {"pt-PT", "pt"}, {"PT-br", "pt"}, {"es-419", "es"}, {"es-ES", "es"},
      {"fr-FR", "en"}, {"en-GB", "en"}, {"de", "en"},    {std::nullopt, "en"}};
  // Only the language subtag counts, in any case, and only "pt" and "es" are kept; every other tag
  // and no tag at all give "en".
  for (auto [tag, idioma] : casos) EXPECT_EQ(T::idiomaDe(tag), idioma) << tag.value_or("none");

  std::vector<std::string> nenhuma;
  // With no preferred languages at all, the choice falls back to "en".
  platform::setPreferredLanguagesOverride(&nenhuma);
  // An empty language clears the cached choice, so the next `l()` reads the preferred languages
  // again.
  T::definirIdiomaParaTestes("");
  EXPECT_EQ(T::l(), "en");
  std::vector<std::string> es = {"es-MX", "pt-BR"};
  platform::setPreferredLanguagesOverride(&es);
  // Changing the preferred languages alone does not change the cached choice; only the reset on
  // the next line does.
  EXPECT_EQ(T::l(), "en") << "chosen once per process";
  T::definirIdiomaParaTestes("");
  EXPECT_EQ(T::l(), "es");
  // Removing the override keeps later tests from seeing this test's language list.
  platform::setPreferredLanguagesOverride(nullptr);
}

// Each language must give the same shapes: singular only for 1, plural for 0 and 2, and the same
// "Co-study" notice for an empty host name as for none.
TEST(MenubarTextos, TextsWithArgumentsInEachLanguage) {
  struct Caso {
    const char* idioma;
    std::string comecar, fogon1, fogon2, fogon0, sala, coStudy, termina, ciclo, hoje;
  };
  const Caso casos[] = {
      {"pt", "Começar foco · 25 min", "Zurod 1 dia", "Zurod 2 dias", "Zurod 0 dias",
       "Sala de Zorvela · o anfitrião controla o tempo", "Co-study · o anfitrião controla o tempo", "termina às 9:05",
       "Ciclo 1 de 4", "Hoje 1h de 2h"},
      {"es", "Empezar foco · 25 min", "Zurod 1 día", "Zurod 2 días", "Zurod 0 días",
       "Sala de Zorvela · el anfitrión controla el tiempo", "Co-study · el anfitrión controla el tiempo",
       "termina a las 9:05", "Ciclo 1 de 4", "Hoy 1h de 2h"},
      {"en", "Start focus · 25 min", "Zurod 1 day", "Zurod 2 days", "Zurod 0 days",
       "Zorvela's room · the host controls the clock", "Co-study · the host controls the clock", "ends at 9:05",
       "Round 1 of 4", "Today 1h of 2h"},
  };
  for (const auto& c : casos) {
    T::definirIdiomaParaTestes(c.idioma);
    EXPECT_EQ(T::comecar(25), c.comecar);
    EXPECT_EQ(T::fogon(1), c.fogon1);
    EXPECT_EQ(T::fogon(2), c.fogon2);
    EXPECT_EQ(T::fogon(0), c.fogon0);
    EXPECT_EQ(T::avisoSala("Zorvela"), c.sala);
    EXPECT_EQ(T::avisoSala(""), c.coStudy);
    EXPECT_EQ(T::avisoSala(std::nullopt), c.coStudy);
    EXPECT_EQ(T::terminaAs("9:05"), c.termina);
    EXPECT_EQ(T::ciclo(1, 4), c.ciclo);
    EXPECT_EQ(T::hoje("1h", "2h"), c.hoje);
  }
  // Leaves "pt" in place for whatever runs next in the process, since this test has no fixture to
  // reset the language.
  T::definirIdiomaParaTestes("pt");
}

}  // namespace
}  // namespace menubar_testing
