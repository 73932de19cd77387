/*
 * Tests the round dial card, MostradorWidget, and the free functions behind its texts and
 * fractions, using fixed records built by small helpers. The fixture sets the same fonts,
 * formatting locale, time zone and clock for every test, and clears the group's picture cache
 * around each one. Most tests build a dial at the instant kEm and check one of three things: the
 * model returned by mostrador(), the laid-out view tree searched by element names such as "tempo",
 * or a helper's string. The last test lays out the small widget, Pequeno, to check its single link
 * and where the dial sits.
 */
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "platform/foundation/calendar.hpp"
#include "platform/foundation/time_format.hpp"
#include "platform/widgetkit/views/layout.hpp"
#include "tests/support/test_support.hpp"
#include "widget/imagens.hpp"
#include "widget/mostrador_widget.hpp"
#include "widget/pequeno.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// The bundled fonts are registered once for the suite, so every measured text uses the same faces
// as the built app.
const std::filesystem::path kFonts =
    std::filesystem::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app/Contents/Resources/fonts";

// 2024-03-10 14:05 in São Paulo; the phases below end at 14:30.
constexpr double kEm = 1710090300000.0;
// One minute in milliseconds, the unit of every instant in the records; for example, rodando()
// spans kEm - 5 min to kEm + 25 min, a 30-minute phase with 5 minutes gone.
constexpr double kMin = 60000.0;

// Returns the first Text element in under->all(), in that list's order, or null for a null
// argument or when no text is found, so callers can ASSERT_TRUE on the result before reading it.
const wk::Placed* firstText(const wk::Placed* under) {
  if (!under) return nullptr;
  for (const wk::Placed* p : under->all())
    if (p->kind == wk::Placed::Kind::Text) return p;
  return nullptr;
}

// A private home with the group's pictures, a pinned zone and formatting locale, and the clock at kEm.
class CartaoDoMostrador : public testing_support::HomeAndClockTest {
 protected:
  // Runs once before the suite's first test, so the fonts stay registered for every test that
  // follows.
  static void SetUpTestSuite() { gfx::registerApplicationFonts(kFonts); }
  // The cache is cleared first so no test sees pictures loaded by an earlier one; the override
  // gets the address of the member string, which lives as long as the fixture.
  void SetUp() override {
    detail::esquecerImagensDoGrupo();
    platform::setFormattingLocaleOverride(&locale);
    // From here on, "now" equals kEm unless a test moves the clock itself.
    clock.setNowMs(kEm);
  }
  // The override is cleared and the cache emptied before the base class tears down the home and
  // the clock.
  void TearDown() override {
    platform::setFormattingLocaleOverride(nullptr);
    detail::esquecerImagensDoGrupo();
    HomeAndClockTest::TearDown();
  }

  // A plain picture in the group; its height tells which file the dial took.
  void gravarPlanta(const std::string& nome, int w, int h) {
    // Fills a w × h canvas with one flat green and writes it as PNG into the group container under
    // nome; ASSERT_TRUE fails the test if the write fails.
    gfx::Canvas c({double(w), double(h)});
    c.fillRect({0, 0, double(w), double(h)}, gfx::Color{0.2, 0.6, 0.3, 1});
    ASSERT_TRUE(c.makeImage().writePNG(*platform::containerForGroup(kGrupo) / nome));
  }

  // Builds a dial with side 156 at kEm, light scheme and full colour; comSala decides whether a
  // room name may replace the phase label.
  static MostradorWidget cartao(const TallyWidgetDados& d, bool comSala = true) {
    return MostradorWidget{d, kEm, 156, comSala, wk::ColorScheme::Light, wk::RenderingMode::FullColor};
  }
  // Lays the dial's body out in a square of its own side.
  static wk::LaidOut lay(const MostradorWidget& m) { return wk::layoutView(m.body(), {m.lado, m.lado}); }

  // Its address goes to the locale override in SetUp and again after a test switches the locale.
  std::string locale = "pt-BR";
  // Held for the whole test, so end times format in São Paulo time, which gives the expected
  // "termina 14:30" for kEm + 25 min.
  platform::ScopedTimeZone zona{"America/Sao_Paulo"};
};

// A running phase, 5 of 30 minutes gone, so the expected fraction is 5/30; cycle 2 of 4 feeds the
// "2 de 4 ciclos" line once the phase is finished.
TallyWidgetDados rodando(const char* fase = "foco") {
  TallyWidgetDados d;
  d.focoInicio = kEm - 5 * kMin;
  d.focoFim = kEm + 25 * kMin;
  d.focoFase = fase;
  d.ciclo = 2;
  d.ciclos = 4;
  return d;
}

// A paused phase with 754 of 1500 seconds left and no start or end instant: the expected fraction
// is 1 - 754/1500 and the time reads 12:34. The optional phase lets a row leave it unset.
TallyWidgetDados pausado(std::optional<std::string> fase = "foco") {
  TallyWidgetDados d;
  d.focoPausado = true;
  d.focoFase = fase;
  d.focoResto = 754;
  d.focoTotal = 1500;
  return d;
}

// Only today's minutes and goal, with no phase, so the dial falls to its today state.
TallyWidgetDados hoje(std::int64_t hojeMin, std::int64_t metaMin) {
  TallyWidgetDados d;
  d.hojeMin = hojeMin;
  d.metaMin = metaMin;
  return d;
}

// Takes the record by value, applies mudar to the copy and returns it, so table rows can derive
// variants inline without touching the base builder.
template <class F>
TallyWidgetDados com(TallyWidgetDados d, F mudar) {
  mudar(d);
  return d;
}

}  // namespace

// Each row gives a record, whether a room name may show, and the expected state, fraction, phase,
// label, line and time. Rows that set no goal expect a goal of 2h (for example 75 minutes gives
// 75/120 and "45 min" to go). The row with a zero goal expects the fraction 30, the minutes
// themselves. In the row with an hour left, 4000 of 5000 seconds gives 1 - 0.8 = 0.2 and reads
// 66:40, with no hours field.
TEST_F(CartaoDoMostrador, StateTableFillsTheDial) {
  using E = MostradorWidget::Estado;
  struct Caso {
    const char* nome;
    TallyWidgetDados d;
    bool comSala;
    E estado;
    double frac;
    FaseTH fase;
    std::string rotulo;
    std::optional<std::string> linha;
    std::string tempo;  // the time as laid out; "" for the check mark
  } casos[] = {
      {"focus running", rodando(), true, E::rodando, 5.0 / 30, FaseTH::foco, "Foco", "termina 14:30", "25:00"},
      {"break running", rodando("pausa"), true, E::rodando, 5.0 / 30, FaseTH::pausa, "Pausa", "termina 14:30", "25:00"},
      {"long break running", rodando("longa"), true, E::rodando, 5.0 / 30, FaseTH::pausa, "Pausa", "termina 14:30",
       "25:00"},
      {"room name", com(rodando(), [](auto& d) { d.sala = "Estudo 3B"; }), true, E::rodando, 5.0 / 30, FaseTH::foco,
       "Estudo 3B", "termina 14:30", "25:00"},
      {"room name not allowed", com(rodando(), [](auto& d) { d.sala = "Estudo 3B"; }), false, E::rodando, 5.0 / 30,
       FaseTH::foco, "Foco", "termina 14:30", "25:00"},
      {"empty room name", com(rodando(), [](auto& d) { d.sala = ""; }), true, E::rodando, 5.0 / 30, FaseTH::foco,
       "Foco", "termina 14:30", "25:00"},
      {"room name only in focus", com(rodando("pausa"), [](auto& d) { d.sala = "Estudo 3B"; }), true, E::rodando,
       5.0 / 30, FaseTH::pausa, "Pausa", "termina 14:30", "25:00"},
      {"on another device", com(rodando(), [](auto& d) { d.outro = true; }), true, E::rodando, 5.0 / 30, FaseTH::foco,
       "Foco", "em outro aparelho", "25:00"},
      {"not on another device", com(rodando(), [](auto& d) { d.outro = false; }), true, E::rodando, 5.0 / 30,
       FaseTH::foco, "Foco", "termina 14:30", "25:00"},
      {"no start: pct", com(rodando(), [](auto& d) { d.focoInicio.reset(), d.pct = 40; }), true, E::rodando, 0.4,
       FaseTH::foco, "Foco", "termina 14:30", "25:00"},
      {"finished", com(rodando(), [](auto& d) { d.focoFim.reset(), d.focoFase = "fim"; }), true, E::concluido, 1.0,
       FaseTH::foco, "Concluída", "2 de 4 ciclos", ""},
      {"paused at the end", com(pausado("fim"), [](auto& d) { d.ciclo.reset(); }), true, E::concluido, 1.0,
       FaseTH::foco, "Concluída", "sessão concluída", ""},
      {"paused focus", pausado(), true, E::pausado, 1 - 754.0 / 1500, FaseTH::foco, "Pausado", "toque para retomar",
       "12:34"},
      {"paused break", pausado("pausa"), true, E::pausado, 1 - 754.0 / 1500, FaseTH::pausa, "Pausado",
       "toque para retomar", "12:34"},
      {"paused elsewhere", com(pausado(), [](auto& d) { d.outro = true; }), true, E::pausado, 1 - 754.0 / 1500,
       FaseTH::foco, "Pausado", "em outro aparelho", "12:34"},
      {"paused, nothing left", com(pausado(), [](auto& d) { d.focoResto.reset(); }), true, E::pausado, 1.0,
       FaseTH::foco, "Pausado", "toque para retomar", "0:00"},
      {"paused, negative left", com(pausado(), [](auto& d) { d.focoResto = -30; }), true, E::pausado, 1.0, FaseTH::foco,
       "Pausado", "toque para retomar", "0:00"},
      {"paused with an hour left", com(pausado(), [](auto& d) { d.focoResto = 4000, d.focoTotal = 5000; }), true,
       E::pausado, 0.2, FaseTH::foco, "Pausado", "toque para retomar", "66:40"},
      {"paused without a phase", com(pausado(std::nullopt), [](auto& d) { d.hojeMin = 75; }), true, E::hoje, 75.0 / 120,
       FaseTH::hoje, "Faltam", "1h15 de 2h hoje", "45 min"},
      {"phase over, not advanced", com(rodando(), [](auto& d) { d.focoFim = kEm, d.hojeMin = 30; }), true, E::hoje,
       30.0 / 120, FaseTH::hoje, "Faltam", "30 min de 2h hoje", "1h30"},
      {"today, goal to go", hoje(75, 120), true, E::hoje, 75.0 / 120, FaseTH::hoje, "Faltam", "1h15 de 2h hoje",
       "45 min"},
      {"today, goal met", hoje(150, 120), true, E::hoje, 1.25, FaseTH::hoje, "Meta batida", "2h30 de 2h hoje", "2h30"},
      {"today, exactly the goal", hoje(120, 120), true, E::hoje, 1.0, FaseTH::hoje, "Meta batida", "2h de 2h hoje",
       "2h"},
      {"no goal", hoje(30, 0), true, E::hoje, 30.0, FaseTH::hoje, "Meta batida", "30 min de 0 min hoje", "30 min"},
      {"extreme minutes", hoje(LLONG_MIN, LLONG_MAX), true, E::hoje, double(LLONG_MIN) / double(LLONG_MAX),
       FaseTH::hoje, "Faltam", textoDeMinutos(LLONG_MIN) + " de " + textoDeMinutos(LLONG_MAX) + " hoje",
       textoDeMinutos(LLONG_MAX)},
  };
  // SCOPED_TRACE puts the row's name into any failure inside the loop.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    MostradorWidget w = cartao(c.d, c.comSala);
    EXPECT_EQ(w.estado(), c.estado);
    MostradorTH m = w.mostrador();
    EXPECT_EQ(m.lado, 156);
    EXPECT_NEAR(m.frac, c.frac, 1e-12);
    EXPECT_EQ(m.fase, c.fase);
    EXPECT_EQ(m.rotulo, c.rotulo);
    EXPECT_EQ(m.linha, c.linha);
    // Never dark here, because cartao always uses the light scheme and full colour.
    EXPECT_FALSE(m.escuro);

    wk::LaidOut l = lay(w);
    const wk::Placed* tempo = l.find("tempo");
    ASSERT_TRUE(tempo);
    // An empty expected time means the finished state, where the "tempo" element holds a checkmark
    // symbol somewhere among its descendants instead of text.
    if (c.tempo.empty()) {
      bool check = false;
      for (const wk::Placed* p : tempo->all()) check |= p->symbol && p->symbol->name() == "checkmark";
      EXPECT_TRUE(check);
    } else {
      ASSERT_TRUE(firstText(tempo));
      EXPECT_EQ(firstText(tempo)->text, c.tempo);
    }
  }
}

// Below an hour the running time is 0.2 × 156 = 31.2 points and reads m:ss. From 60 minutes it
// gains an hours field and drops to 0.14 × 156 = 21.84. Five seconds reads 0:05. The start stays
// at kEm - 5 min in every row; only the end moves.
TEST_F(CartaoDoMostrador, TimeFaceBySizeAndTheGoalMayShrink) {
  struct Caso {
    double resto;  // ms from the entry to the end
    double tamanho;
    std::string texto;
  } casos[] = {{59 * kMin + 59000, 0.2 * 156, "59:59"}, {60 * kMin, 0.14 * 156, "1:00:00"}, {5000, 0.2 * 156, "0:05"}};
  for (const Caso& c : casos) {
    TallyWidgetDados d = rodando();
    // resto is measured from kEm, the entry, not from the phase's start.
    d.focoFim = kEm + c.resto;
    wk::LaidOut l = lay(cartao(d));
    const wk::Placed* t = firstText(l.find("tempo"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, c.texto);
    EXPECT_EQ(t->font.name, "MontserratThin-SemiBold");
    EXPECT_NEAR(t->font.size, c.tamanho, 1e-9);
    EXPECT_EQ(t->textStyle.alignment, gfx::TextAlignment::Center);
    EXPECT_TRUE(t->textStyle.tabularDigits);
  }
  // Today's time: the dial's face, allowed to shrink to half to fit.
  wk::LaidOut l = lay(cartao(hoje(0, 100000)));
  const wk::Placed* t = firstText(l.find("tempo"));
  EXPECT_NEAR(t->font.size, 0.2 * 156, 1e-9);
  EXPECT_DOUBLE_EQ(t->textStyle.minimumScale, 0.5);
  // The text shrank to fit but stayed above its 0.5 floor, and it was not cut off.
  EXPECT_GT(t->layout.scale(), 0.5);
  EXPECT_LT(t->layout.scale(), 1);  // "1666h40" is wider than the disc
  EXPECT_FALSE(t->layout.isTruncated());
}

// The rows expect dark for a dark scheme or for any rendering mode other than full colour; only
// light with full colour stays light. The widget's escuro() and its model must agree.
TEST_F(CartaoDoMostrador, DarkWhenTheSchemeIsDarkOrTheWidgetIsTinted) {
  struct Caso {
    wk::ColorScheme esquema;
    wk::RenderingMode modo;
    bool escuro;
  } casos[] = {{wk::ColorScheme::Light, wk::RenderingMode::FullColor, false},
               {wk::ColorScheme::Dark, wk::RenderingMode::FullColor, true},
               {wk::ColorScheme::Light, wk::RenderingMode::Accented, true},
               {wk::ColorScheme::Light, wk::RenderingMode::Vibrant, true},
               {wk::ColorScheme::Dark, wk::RenderingMode::Vibrant, true}};
  for (const Caso& c : casos) {
    MostradorWidget w{hoje(10, 60), kEm, 156, true, c.esquema, c.modo};
    EXPECT_EQ(w.escuro(), c.escuro);
    EXPECT_EQ(w.mostrador().escuro, c.escuro);
  }
}

// With no picture in the group, the dial carries none. The young plant is loaded at a width of 2 ×
// 0.3 × 156 = 93.6 px, read back as 94. The 100 × 200 grown plant keeps its aspect, so its height
// of 187.2 reads as 187; that height shows which file was taken.
TEST_F(CartaoDoMostrador, PlantPictures) {
  // None in the group: the dial has no plant.
  EXPECT_FALSE(cartao(rodando()).mostrador().planta);
  EXPECT_FALSE(cartao(hoje(10, 60)).mostrador().planta);

  // The young plant alone: every state shows it, today's as the fallback; loaded at 2 × 0.3 × 156 px.
  gravarPlanta("planta.png", 100, 100);
  // Running, paused, paused at the end and today's state all fall back to the young plant when it
  // is the only picture.
  for (const TallyWidgetDados& d : {rodando(), pausado(), pausado("fim"), hoje(10, 60)}) {
    auto p = cartao(d).mostrador().planta;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixelWidth(), 94);
    EXPECT_EQ(p->pixelHeight(), 94);
  }
  // The grown plant too: today's state takes it, the others stay with the young one.
  gravarPlanta("planta-adulta.png", 100, 200);
  // Once the grown picture exists, only today's state switches to it.
  EXPECT_EQ(cartao(hoje(10, 60)).mostrador().planta->pixelHeight(), 187);
  EXPECT_EQ(cartao(rodando()).mostrador().planta->pixelHeight(), 94);
  // Today's layout also places the picture as an element named "planta".
  EXPECT_TRUE(lay(cartao(hoje(10, 60))).find("planta"));
}

// The language is matched exactly: "pt", "es" and "en" pick their texts, while "EN" and "en-US"
// fall back to Portuguese, as does a record with no language.
TEST_F(CartaoDoMostrador, TextsInThreeLanguages) {
  struct Caso {
    const char* idioma;
    const char* hoje;        // textoDeHoje of 75 and 120
    const char* rotulos[4];  // finished, paused, focus, break
    const char* ciclos;      // 2 of 4
    const char* semCiclos;
    const char* fogon1;
    const char* fogon7;
    const char* outro;
    const char* retomar;
    const char* termina;
    const char* faltam;
    const char* batida;
  } casos[] = {
      {"pt",
       "1h15 de 2h hoje",
       {"Concluída", "Pausado", "Foco", "Pausa"},
       "2 de 4 ciclos",
       "sessão concluída",
       "1 dia de zurod",
       "7 dias de zurod",
       "em outro aparelho",
       "toque para retomar",
       "termina 14:30",
       "Faltam",
       "Meta batida"},
      {"es",
       "1h15 de 2h hoy",
       {"Terminada", "En pausa", "Foco", "Pausa"},
       "2 de 4 ciclos",
       "sesión terminada",
       "1 día de zurod",
       "7 días de zurod",
       "en otro dispositivo",
       "tocá para reanudar",
       "termina 14:30",
       "Faltan",
       "Meta cumplida"},
      {"en",
       "1h15 of 2h today",
       {"Done", "Paused", "Focus", "Break"},
       "2 of 4 rounds",
       "session complete",
       "1 campfire day",
       "7 campfire days",
       "on another device",
       "tap to resume",
       "ends 14:30",
       "To go",
       "Goal reached"},
      // Compared exactly: anything else is Portuguese.
      {"EN",
       "1h15 de 2h hoje",
       {"Concluída", "Pausado", "Foco", "Pausa"},
       "2 de 4 ciclos",
       "sessão concluída",
       "1 dia de zurod",
       "7 dias de zurod",
       "em outro aparelho",
       "toque para retomar",
       "termina 14:30",
       "Faltam",
       "Meta batida"},
      {"en-US",
       "1h15 de 2h hoje",
       {"Concluída", "Pausado", "Foco", "Pausa"},
       "2 de 4 ciclos",
       "sessão concluída",
       "1 dia de zurod",
       "7 dias de zurod",
       "em outro aparelho",
       "toque para retomar",
       "termina 14:30",
       "Faltam",
       "Meta batida"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.idioma);
    // Copies the record with the row's language set, so every helper below reads the same
    // language.
    auto na = [&](TallyWidgetDados d) {
      d.idioma = c.idioma;
      return d;
    };
    TallyWidgetDados d = na(hoje(75, 120));
    EXPECT_EQ(textoDeHoje(d), c.hoje);
    // A "fim" phase gives the finished label whether the session is paused or running; a paused
    // session without a phase still gets the paused label.
    EXPECT_EQ(rotuloDaFase(na(pausado("fim"))), c.rotulos[0]);
    EXPECT_EQ(rotuloDaFase(na(com(rodando(), [](auto& x) { x.focoFase = "fim"; }))), c.rotulos[0]);
    EXPECT_EQ(rotuloDaFase(na(pausado())), c.rotulos[1]);
    EXPECT_EQ(rotuloDaFase(na(pausado(std::nullopt))), c.rotulos[1]);
    EXPECT_EQ(rotuloDaFase(na(rodando())), c.rotulos[2]);
    EXPECT_EQ(rotuloDaFase(na(rodando("pausa"))), c.rotulos[3]);
    // An empty record gets the break label, which matches ehPausa being true for a record with no
    // phase.
    EXPECT_EQ(rotuloDaFase(na(TallyWidgetDados{})), c.rotulos[3]);
    EXPECT_EQ(textoDosCiclos(na(rodando())), c.ciclos);
    // Missing either the cycle number or the cycle count turns the cycles text into the
    // session-complete sentence.
    EXPECT_EQ(textoDosCiclos(na(com(rodando(), [](auto& x) { x.ciclos.reset(); }))), c.semCiclos);
    EXPECT_EQ(textoDosCiclos(na(com(rodando(), [](auto& x) { x.ciclo.reset(); }))), c.semCiclos);
    // A streak of 1 takes the singular form and 7 the plural.
    EXPECT_EQ(textoDoFogon(na(com(d, [](auto& x) { x.streak = 1; }))), c.fogon1);
    EXPECT_EQ(textoDoFogon(na(com(d, [](auto& x) { x.streak = 7; }))), c.fogon7);

    // The dial's own texts.
    EXPECT_EQ(cartao(na(com(rodando(), [](auto& x) { x.outro = true; }))).mostrador().linha, c.outro);
    EXPECT_EQ(cartao(na(pausado())).mostrador().linha, c.retomar);
    EXPECT_EQ(cartao(na(rodando())).mostrador().linha, c.termina);
    // d is today with 75 of 120 minutes, so the label reads "to go"; at exactly 120 of 120 it
    // reads "goal reached".
    EXPECT_EQ(cartao(d).mostrador().rotulo, c.faltam);
    EXPECT_EQ(cartao(na(hoje(120, 120))).mostrador().rotulo, c.batida);
  }
  // No language is set, so the text is Portuguese, with the plural for zero.
  TallyWidgetDados zero;
  zero.streak = 0;
  EXPECT_EQ(textoDoFogon(zero), "0 dias de zurod");
}

// The clock part of the end line follows the formatting locale and time zone, while the words
// follow idioma: a Portuguese record under en-US reads "termina 2:30 …PM".
TEST_F(CartaoDoMostrador, TheEndTimeFollowsTheUserLocaleAndZone) {
  std::string en = "en-US";
  // en is a local; the override is pointed back at the member before en goes out of scope.
  platform::setFormattingLocaleOverride(&en);
  TallyWidgetDados d = rodando();
  d.idioma = "pt";
  std::string linha = *cartao(d).mostrador().linha;
  // rfind with a start position of 0 can only match at the beginning, so this checks a prefix.
  EXPECT_EQ(linha.rfind("termina 2:30", 0), 0u) << linha;
  EXPECT_NE(linha.find("PM"), std::string::npos) << linha;

  platform::setFormattingLocaleOverride(&locale);
  // The same end instant in Lisbon time reads 17:30.
  platform::ScopedTimeZone lisboa("Europe/Lisbon");
  EXPECT_EQ(cartao(d).mostrador().linha, "termina 17:30");
}

// Minute counts read "N min" below an hour, "Nh" on whole hours and "NhMM" otherwise, with
// two-digit minutes: 65 gives 1h05. Negative counts keep their sign.
TEST_F(CartaoDoMostrador, MinutesAndClockTexts) {
  struct {
    std::int64_t m;
    const char* texto;
  } minutos[] = {{0, "0 min"}, {45, "45 min"}, {59, "59 min"}, {60, "1h"},     {61, "1h01"},
                 {65, "1h05"}, {120, "2h"},    {600, "10h"},   {-5, "-5 min"}, {1439, "23h59"}};
  for (const auto& c : minutos) EXPECT_EQ(textoDeMinutos(c.m), c.texto) << c.m;
  // LLONG_MAX minutes still splits into hours and minutes without overflowing.
  EXPECT_EQ(textoDeMinutos(LLONG_MAX), "153722867280912930h07");

  struct {
    std::int64_t s;
    const char* texto;
  } relogio[] = {{0, "0:00"},         {5, "0:05"},     {59, "0:59"},       {61, "1:01"},
                 {1500, "25:00"},     {3599, "59:59"}, {3600, "1:00:00"},  {3661, "1:01:01"},
                 {36000, "10:00:00"}, {-5, "0:00"},    {LLONG_MIN, "0:00"}};
  // Second counts read m:ss below 3600 and h:mm:ss from there (3661 gives 1:01:01). Negative
  // counts, including LLONG_MIN, read 0:00.
  for (const auto& c : relogio) EXPECT_EQ(textoDoRelogio(c.s), c.texto) << c.s;
  EXPECT_EQ(textoDoRelogio(LLONG_MAX), "2562047788015215:30:07");
}

// fracDaFase is the share of [start, end] that has passed, held to 0 before the start and to 1
// after the end. With no start, or a start at 0 or after the end, it falls back to pct / 100,
// which is not clamped: 150 gives 1.5. A start equal to the end with no pct gives 0.
TEST_F(CartaoDoMostrador, NumericHelpers) {
  struct {
    const char* nome;
    TallyWidgetDados d;
    double em, frac;
  } fases[] = {
      {"a sixth gone", rodando(), kEm, 5.0 / 30},
      {"before the start", rodando(), kEm - 10 * kMin, 0},
      {"after the end", rodando(), kEm + 60 * kMin, 1},
      {"start at 0: pct", com(rodando(), [](auto& d) { d.focoInicio = 0, d.pct = 30; }), kEm, 0.3},
      {"start after the end: pct", com(rodando(), [](auto& d) { d.focoInicio = kEm + 30 * kMin, d.pct = 30; }), kEm,
       0.3},
      {"start equal to the end: pct", com(rodando(), [](auto& d) { d.focoInicio = *d.focoFim; }), kEm, 0},
      {"pct unclamped", com(TallyWidgetDados{}, [](auto& d) { d.pct = 150; }), kEm, 1.5},
      {"nothing", TallyWidgetDados{}, kEm, 0},
      {"huge instants", com(rodando(), [](auto& d) { d.focoInicio = 1e300, d.focoFim = 1.5e300; }), kEm, 0},
  };
  // A 1e-12 tolerance absorbs floating-point rounding, for example in 5/30.
  for (const auto& c : fases) EXPECT_NEAR(fracDaFase(c.d, c.em), c.frac, 1e-12) << c.nome;

  // fracDaPausa is 1 - left / total held to [0, 1]: 750 of 1500 gives 0.5, and 3000 of 1500 gives
  // 0. A missing or negative amount left gives 1. A missing or zero total falls back to pct / 100,
  // unclamped, so -20 gives -0.2.
  struct {
    const char* nome;
    TallyWidgetDados d;
    double frac;
  } pausas[] = {
      {"half left", com(pausado(), [](auto& d) { d.focoResto = 750; }), 0.5},
      {"nothing left", com(pausado(), [](auto& d) { d.focoResto.reset(); }), 1},
      {"more left than the total", com(pausado(), [](auto& d) { d.focoResto = 3000; }), 0},
      {"negative left", com(pausado(), [](auto& d) { d.focoResto = -10; }), 1},
      {"no total: pct", com(pausado(), [](auto& d) { d.focoTotal.reset(), d.pct = 20; }), 0.2},
      {"zero total: pct", com(pausado(), [](auto& d) { d.focoTotal = 0, d.pct = -20; }), -0.2},
      {"nothing", TallyWidgetDados{}, 0},
      {"extremes", com(pausado(), [](auto& d) { d.focoTotal = LLONG_MAX, d.focoResto = LLONG_MIN; }), 1},
  };
  for (const auto& c : pausas) EXPECT_NEAR(fracDaPausa(c.d), c.frac, 1e-12) << c.nome;

  // Only "foco" and "fim" count as not a break; "pausa", "longa" and a record with no phase all
  // do.
  EXPECT_FALSE(ehPausa(rodando("foco")));
  EXPECT_FALSE(ehPausa(rodando("fim")));
  EXPECT_TRUE(ehPausa(rodando("pausa")));
  EXPECT_TRUE(ehPausa(rodando("longa")));
  EXPECT_TRUE(ehPausa(TallyWidgetDados{}));
}

// Activity is judged against the clock. A running phase is active only before its end, and is over
// at exactly its end instant. A paused session with any phase, "fim" included, stays active.
// Neither a phase-less paused record nor a today record is active.
TEST_F(CartaoDoMostrador, ASessionIsActiveByTheCurrentTime) {
  EXPECT_TRUE(sessaoAtiva(rodando()));
  EXPECT_TRUE(sessaoAtiva(pausado()));
  EXPECT_TRUE(sessaoAtiva(pausado("fim")));
  EXPECT_FALSE(sessaoAtiva(pausado(std::nullopt)));
  EXPECT_FALSE(sessaoAtiva(hoje(10, 60)));
  clock.setNowMs(kEm + 25 * kMin);  // the phase's end: over
  EXPECT_FALSE(sessaoAtiva(rodando()));
  EXPECT_TRUE(sessaoAtiva(pausado()));
}

// TempoW{entry, end} is fixed or live. Built more than half a second before the entry date, it
// shows the time left at the entry and keeps it. Built at the entry date or up to 0.5 s before it,
// it counts down from the clock at each layout.
TEST_F(CartaoDoMostrador, CountdownAheadOfItsEntryIsFixedAndLiveFromIt) {
  auto texto = [](const View& v) {
    wk::LaidOut l = wk::layoutView(v, {156, 60});
    // Returns "(none)" instead of failing, so a missing text shows up in the comparison.
    const wk::Placed* t = firstText(&l.root);
    return t ? t->text : std::string("(none)");
  };
  const double fim = kEm + 25 * kMin;

  // Drawn 10 s ahead: the time left at the entry's date, which stays even once the entry is reached.
  clock.setNowMs(kEm - 10000);
  // Built 10 s early, the text is fixed at end - entry = 25:00 and does not change once the clock
  // passes the entry.
  View adiantado = TempoW{kEm, fim}.body();
  EXPECT_EQ(texto(adiantado), "25:00");
  clock.setNowMs(kEm + 20000);
  EXPECT_EQ(texto(adiantado), "25:00");

  // Drawn at its date (or within half a second before it): counting down by itself.
  for (double desde : {0.0, -400.0}) {
    clock.setNowMs(kEm + desde);
    View vivo = TempoW{kEm, fim}.body();
    // 10 s past the entry the live view reads 24:50; 5 s past the end it stops at 0:00 instead of
    // going negative.
    clock.setNowMs(kEm + 10000);
    EXPECT_EQ(texto(vivo), "24:50");
    clock.setNowMs(fim + 5000);
    EXPECT_EQ(texto(vivo), "0:00");
  }

  // Ahead of an entry whose end is already before it; rounding up of a part second.
  clock.setNowMs(kEm - 10000);
  // An end already before the entry reads 0:00, and 1.5 s is rounded up to 0:02.
  EXPECT_EQ(texto(TempoW{kEm, kEm - 5000}.body()), "0:00");
  EXPECT_EQ(texto(TempoW{kEm, kEm + 1500}.body()), "0:02");
  // An end of 1e300 ms is held to LLONG_MAX seconds, which textoDoRelogio can format.
  EXPECT_EQ(texto(TempoW{kEm, 1e300}.body()), textoDoRelogio(LLONG_MAX));
}

TEST_F(CartaoDoMostrador, SmallLayoutIsTheDialWithOneLink) {
  struct Caso {
    const char* nome;
    TallyWidgetDados d;
    double em;
    const char* url;
  } casos[] = {
      {"idle", hoje(10, 60), kEm, "tallyhop://inicio"},
      {"running", rodando(), kEm, "tallyhop://foco"},
      // Paused now, though the entry is drawn later: the session is judged now.
      {"paused, a later entry", pausado(), kEm + 3600 * 1000.0, "tallyhop://foco"},
      // An entry drawn from before a phase that has ended by now: the dial still runs, the link does not.
      {"ended by now", rodando(), kEm, "tallyhop://inicio"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Only this row moves the clock, to 30 minutes past kEm and after the 25-minute end. SetUp
    // resets the clock per test, not per row, so this row must stay last.
    if (std::string(c.nome) == "ended by now") clock.setNowMs(kEm + 30 * kMin);
    wk::LaidOut l = wk::layoutWidget(Pequeno{c.d, c.em}.body(), wk::WidgetFamily::SystemSmall);
    EXPECT_EQ(l.widgetURL(), c.url);
    EXPECT_EQ(l.urlAt({85, 85}), c.url);
    // The dial is 156 across, centred in the widget.
    const wk::Placed* disco = l.find("disco");
    ASSERT_TRUE(disco);
    EXPECT_NEAR(disco->frame.width, 0.806 * 156 - 5, 1e-9);
    EXPECT_NEAR(disco->frame.midX(), 85, 1e-9);
    EXPECT_NEAR(disco->frame.midY(), 85, 1e-9);
  }
  // The small widget places the end time in an element named "linha".
  EXPECT_EQ(
      firstText(wk::layoutWidget(Pequeno{rodando(), kEm}.body(), wk::WidgetFamily::SystemSmall).find("linha"))->text,
      "termina 14:30");

  // The scheme and the rendering mode come from the environment.
  struct Modo {
    wk::ColorScheme esquema;
    wk::RenderingMode modo;
    Cor tempo;
  } modos[] = {{wk::ColorScheme::Light, wk::RenderingMode::FullColor, tinta},
               {wk::ColorScheme::Dark, wk::RenderingMode::FullColor, Cor::white()},
               {wk::ColorScheme::Light, wk::RenderingMode::Accented, Cor::white()}};
  // The scheme and mode reach Pequeno only through the environment given to layoutWidget. Light
  // with full colour draws the time in tinta; dark or accented draws it in white.
  for (const Modo& m : modos) {
    wk::Environment env;
    env.colorScheme = m.esquema;
    env.renderingMode = m.modo;
    wk::LaidOut l = wk::layoutWidget(Pequeno{hoje(10, 60), kEm}.body(), wk::WidgetFamily::SystemSmall, env);
    EXPECT_EQ(firstText(l.find("tempo"))->color(), m.tempo);
  }
}
