// The medium widget: which arrangement, views and texts a record gets, the week's bars, the focus button
// and its capsule.
#include <climits>

#include "tests/widget/vistas_apoio.hpp"
#include "widget/medio.hpp"

using namespace tally;
using namespace vistas_apoio;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// Running phases end at 14:30.
class LayoutMedio : public TesteDeVistas {
 protected:
  // Lays out the body of a Medio built from the record at kEm as the system medium family, with
  // the scheme and rendering mode put into the environment. The light, full-colour defaults let
  // most cases pass only the data.
  static wk::LaidOut lay(const TallyWidgetDados& d, wk::ColorScheme esquema = wk::ColorScheme::Light,
                         wk::RenderingMode modo = wk::RenderingMode::FullColor) {
    wk::Environment env;
    env.colorScheme = esquema;
    env.renderingMode = modo;
    return wk::layoutWidget(Medio{d, kEm}.body(), wk::WidgetFamily::SystemMedium, env);
  }
};

// Idle record with no focus fields: 75 of 120 goal minutes, so the gap of 45 gives "faltam 45
// min". The week has seven values ending in today's 75 and seven labels ending in "hoje".
TallyWidgetDados base() {
  TallyWidgetDados d;
  d.hojeMin = 75;
  d.metaMin = 120;
  d.semana = {32, 0, 75, 48, 110, 64, 75};
  d.semanaRot = {"seg", "ter", "qua", "qui", "sex", "sáb", "hoje"};
  return d;
}

// Adds a focus phase from five minutes before kEm to 25 after, so at kEm 5 of 30 minutes are gone.
// That is 16.7 percent, which the expected texts show as 17, at cycle 2 of 4.
TallyWidgetDados rodando() {
  TallyWidgetDados d = base();
  d.focoInicio = kEm - 5 * kMin;
  d.focoFim = kEm + 25 * kMin;
  d.focoFase = "foco";
  d.ciclo = 2;
  d.ciclos = 4;
  return d;
}

}  // namespace

TEST_F(LayoutMedio, ArrangementViewsAndTextsByState) {
  using A = Medio::Arranjo;
  struct Caso {
    const char* nome;
    TallyWidgetDados d;
    A arranjo;
    const char* url;
    std::vector<std::pair<const char*, std::string>> textos;  // "<none>" for an absent view
  } casos[] = {
      {"running focus",
       rodando(),
       A::sessao,
       "tallyhop://foco",
       {{"cabecalho", "CICLO 2 DE 4"},
        {"titulo", "Tallyhop"},
        {"crescimento", "17% · semente"},
        {"hoje", "1h15 de 2h hoje"},
        {"fogon", "<none>"},
        {"metaCabecalho", "<none>"},
        {"botaoFocar", "<none>"}}},
      {"running in a room, a streak, a plant",
       com(rodando(), [](auto& d) { d.sala = "Estudo 3b", d.streak = 1, d.planta = "Girassol"; }),
       A::sessao,
       "tallyhop://foco",
       {{"cabecalho", "Estudo 3b"}, {"titulo", "Girassol"}, {"fogon", "1 dia de zurod"}}},
      {"running break: no growth line",
       com(rodando(), [](auto& d) { d.focoFase = "pausa", d.pct = 40, d.ciclo.reset(), d.ciclos.reset(); }),
       A::sessao,
       "tallyhop://foco",
       {{"cabecalho", "CICLO 1 DE 4"}, {"crescimento", "<none>"}}},
      {"paused here: the session panel, growth from pct",
       com(base(), [](auto& d) { d.focoPausado = true, d.focoFase = "foco", d.focoResto = 600, d.pct = 60; }),
       A::sessao,
       "tallyhop://foco",
       {{"crescimento", "60% · muda"}, {"hoje", "1h15 de 2h hoje"}}},
      {"paused, no percentage at all",
       com(base(), [](auto& d) { d.focoPausado = true, d.focoFase = "foco"; }),
       A::sessao,
       "tallyhop://foco",
       {{"crescimento", "<none>"}}},
      {"finished wins over a running phase",
       com(rodando(), [](auto& d) { d.focoFase = "fim", d.streak = 7; }),
       A::concluido,
       "tallyhop://foco",
       {{"metaCabecalho", "PARA A META DE HOJE"},
        {"metaPrincipal", "faltam 45 min"},
        {"hoje", "1h15 de 2h hoje"},
        {"fogon", "7 dias de zurod"},
        {"botaoFocar", "Focar de novo"},
        {"cabecalho", "<none>"},
        {"semana", "<none>"}}},
      {"idle",
       base(),
       A::hoje,
       "tallyhop://progresso",
       {{"metaCabecalho", "PARA A META DE HOJE"},
        {"metaPrincipal", "faltam 45 min"},
        {"botaoFocar", "Focar 25 min"},
        {"mostrador", "<none>"},
        {"letra0", "S"},
        {"letra6", "D"}}},  // today's letter from the date (a Sunday), not from "hoje"
      {"idle, goal met, a 50-minute focus",
       com(base(), [](auto& d) { d.hojeMin = 120, d.focoMin = 50; }),
       A::hoje,
       "tallyhop://progresso",
       {{"metaCabecalho", "META DE HOJE"}, {"metaPrincipal", "Meta batida"}, {"botaoFocar", "Focar 50 min"}}},
      {"idle, one minute short",
       com(base(), [](auto& d) { d.hojeMin = 119; }),
       A::hoje,
       "tallyhop://progresso",
       {{"metaCabecalho", "PARA A META DE HOJE"}, {"metaPrincipal", "faltam 1 min"}}},
      {"a phase that ended and was not advanced is idle",
       com(rodando(), [](auto& d) { d.focoFim = kEm - 1000; }),
       A::hoje,
       "tallyhop://progresso",
       {}},
  };
  for (const Caso& c : casos) {
    // Labels any failure with the case name, since one test body runs every case.
    SCOPED_TRACE(c.nome);
    Medio m{c.d, kEm};
    // The arrangement is checked on the Medio itself before any layout, so a wrong choice and a
    // wrong rendering fail on separate lines.
    EXPECT_EQ(m.arranjo(), c.arranjo);
    wk::LaidOut l = lay(c.d);
    // Session and finished arrangements open the focus screen and today's opens progress; the
    // focus button's own link is checked in the colours test.
    EXPECT_EQ(l.widgetURL(), c.url);
    for (const auto& [nome, texto] : c.textos) EXPECT_EQ(textoEm(l, nome), texto) << nome;
    // The dial at 146 beside the panel; none for today's arrangement.
    if (const wk::Placed* disco = l.find("disco")) {
      EXPECT_NE(c.arranjo, A::hoje);
      // The expected width fits the dial geometry D = 0.806·L − s, with the ring width s floored
      // at 5: for L = 146, 117.676 − 5 = 112.676.
      EXPECT_NEAR(disco->frame.width, 0.806 * 146 - 5, 1e-9);
      // The dial must lie within the 170-point height these checks take as the widget's.
      EXPECT_GE(disco->frame.minY(), 0);
      EXPECT_LE(disco->frame.maxY(), 170);
    } else {
      // Together with the branch above, a dial appears exactly when the arrangement is not
      // today's.
      EXPECT_EQ(c.arranjo, A::hoje);
    }
    // Nothing leaves the widget or is cut short.
    for (const wk::Placed* t : l.texts()) {
      EXPECT_FALSE(t->layout.isTruncated()) << t->text;
      EXPECT_GE(t->frame.minX(), 0) << t->text;
      EXPECT_LE(t->frame.maxX(), 364) << t->text;
    }
  }
}

// An unlisted language, fr here, is expected to show the Portuguese texts. English is the only one
// whose cycle header differs.
TEST_F(LayoutMedio, TextsInThreeLanguages) {
  struct Caso {
    const char* idioma;
    const char* cabecalhoFalta, *cabecalhoMeta, *falta, *batida, *botao, *deNovo, *ciclo;
  } casos[] = {
      {"pt", "PARA A META DE HOJE", "META DE HOJE", "faltam 45 min", "Meta batida", "Focar 25 min", "Focar de novo",
       "CICLO 2 DE 4"},
      {"es", "PARA LA META DE HOY", "META DE HOY", "faltan 45 min", "Meta cumplida", "Enfocar 25 min",
       "Enfocar de nuevo", "CICLO 2 DE 4"},
      {"en", "TO TODAY'S GOAL", "TODAY'S GOAL", "45 min to go", "Goal reached", "Focus 25 min", "Focus again",
       "ROUND 2 OF 4"},
      {"fr", "PARA A META DE HOJE", "META DE HOJE", "faltam 45 min", "Meta batida", "Focar 25 min", "Focar de novo",
       "CICLO 2 DE 4"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.idioma);
    // Copies the record and sets the case's language, so each layout starts from fresh data.
    auto na = [&](TallyWidgetDados d) {
      d.idioma = c.idioma;
      return d;
    };
    wk::LaidOut hoje = lay(na(base()));
    EXPECT_EQ(textoEm(hoje, "metaCabecalho"), c.cabecalhoFalta);
    EXPECT_EQ(textoEm(hoje, "metaPrincipal"), c.falta);
    EXPECT_EQ(textoEm(hoje, "botaoFocar"), c.botao);
    // 200 minutes against a 120 goal: going past the goal shows the same met texts as reaching it.
    wk::LaidOut batida = lay(na(com(base(), [](auto& d) { d.hojeMin = 200; })));
    EXPECT_EQ(textoEm(batida, "metaCabecalho"), c.cabecalhoMeta);
    EXPECT_EQ(textoEm(batida, "metaPrincipal"), c.batida);
    // Phase "fim" selects the finished arrangement, whose button offers to focus again.
    EXPECT_EQ(textoEm(lay(na(com(rodando(), [](auto& d) { d.focoFase = "fim"; }))), "botaoFocar"), c.deNovo);
    wk::LaidOut sessao = lay(na(rodando()));
    EXPECT_EQ(textoEm(sessao, "cabecalho"), c.ciclo);
    // Some translations are longer, so both the session and the idle layouts must keep every text
    // uncut in each language.
    for (const wk::Placed* t : sessao.texts()) EXPECT_FALSE(t->layout.isTruncated()) << t->text;
    for (const wk::Placed* t : hoje.texts()) EXPECT_FALSE(t->layout.isTruncated()) << t->text;
  }
}

// Stage bounds are 25, 55 and 85, and each pair of rows brackets one bound. −5 and LLONG_MAX show
// that values outside 0 to 100 land in the first and last stages.
TEST_F(LayoutMedio, PlantPercentageAndStage) {
  struct {
    std::int64_t pct;
    const char* pt;
    const char* es;
    const char* en;
  } estagios[] = {{-5, "semente", "semilla", "seed"},  {24, "semente", "semilla", "seed"},
                  {25, "broto", "brote", "sprout"},     {54, "broto", "brote", "sprout"},
                  {55, "muda", "plantín", "seedling"},  {84, "muda", "plantín", "seedling"},
                  {85, "adulta", "adulta", "grown"},    {LLONG_MAX, "adulta", "adulta", "grown"}};
  for (const auto& e : estagios) {
    // A default record gives the Portuguese words, so no language is set for the first check.
    TallyWidgetDados d;
    EXPECT_EQ(estagioDaPlanta(e.pct, d), e.pt) << e.pct;
    d.idioma = "es";
    EXPECT_EQ(estagioDaPlanta(e.pct, d), e.es) << e.pct;
    d.idioma = "en";
    EXPECT_EQ(estagioDaPlanta(e.pct, d), e.en) << e.pct;
  }

  TallyWidgetDados d = rodando();  // 5 of 30 minutes gone at kEm
  // 5/30 of the phase is 16.7, expected as 17: rounded, not truncated to 16.
  EXPECT_EQ(pctDoFoco(d, kEm), 17);
  EXPECT_EQ(pctDoFoco(d, kEm - 10 * kMin), 0);   // before the start
  EXPECT_EQ(pctDoFoco(d, kEm + 60 * kMin), 100);  // past the end
  // From here pct 3 is the fallback. A paused phase, a break, a zero-length span or a missing
  // start each skip the time-based share and return it.
  d.pct = 3;
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoPausado = true; }), kEm), 3);
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoFase = "pausa"; }), kEm), 3);
  // Equal start and end would give a zero span; the fallback is returned instead of a division.
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoInicio = x.focoFim; }), kEm), 3);
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoInicio.reset(); }), kEm), 3);
  // With neither a usable phase nor pct there is no percentage at all.
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoInicio.reset(), x.pct.reset(); }), kEm), std::nullopt);
  // Instants at the ends of the number range still give a percentage.
  EXPECT_EQ(pctDoFoco(com(d, [](auto& x) { x.focoInicio = -1.7e308, x.focoFim = 1.7e308; }), 1.7e308), 0);
}

TEST_F(LayoutMedio, WeekBars) {
  // Collects bar heights for barra0, barra1 and on, stopping at the first name not found, so an
  // empty week yields no bars.
  auto alturas = [&](const TallyWidgetDados& d) {
    wk::LaidOut l = lay(d);
    std::vector<double> h;
    for (int i = 0; l.find("barra" + std::to_string(i)); ++i) h.push_back(l.find("barra" + std::to_string(i))->frame.height);
    return h;
  };
  EXPECT_TRUE(alturas(com(base(), [](auto& d) { d.semana.clear(); })).empty());
  // An all-zero week gives no maximum to scale by; each bar still gets the 5-point floor.
  EXPECT_EQ(alturas(com(base(), [](auto& d) { d.semana = {0, 0, 0}; })), (std::vector<double>{5, 5, 5}));
  // Heights scale as 86·value/maximum with a floor of 5: 200 gives 86, 100 gives 43, 1 gives 0.43
  // raised to 5, and −40 also gives 5.
  auto h = alturas(com(base(), [](auto& d) { d.semana = {200, 100, 1, -40}; }));
  ASSERT_EQ(h.size(), 4u);
  EXPECT_DOUBLE_EQ(h[0], 86);
  EXPECT_DOUBLE_EQ(h[1], 43);
  EXPECT_DOUBLE_EQ(h[2], 5);
  EXPECT_DOUBLE_EQ(h[3], 5);

  // Today: the last bar without hojeIdx, else that position; only it is an accent part, in the deep green.
  for (auto [hojeIdx, esperado] : {std::pair{std::optional<std::int64_t>{}, 6}, std::pair{std::optional<std::int64_t>{2}, 2}}) {
    // hojeIdx is optional; when unset, today is the last of the seven bars.
    wk::LaidOut l = lay(com(base(), [&](auto& d) { d.hojeIdx = hojeIdx; }));
    for (int i = 0; i < 7; ++i) {
      const wk::Placed* barra = l.find("barra" + std::to_string(i));
      ASSERT_TRUE(barra);
      // The bar's shape is taken as the last placed part under its name.
      const wk::Placed* forma = barra->all().back();
      EXPECT_EQ(l.isAccent(forma), i == esperado) << i;
      EXPECT_EQ(forma->color(), i == esperado ? verdeEscuro : paleta::salvia) << i;
      EXPECT_EQ(textoDe(l, "letra" + std::to_string(i))->color(), i == esperado ? verdeEscuro : tintaSuave) << i;
    }
    // Even when hojeIdx moves today to position 2, that slot shows the date's letter rather than
    // that position's label.
    EXPECT_EQ(textoEm(l, "letra" + std::to_string(esperado)), "D");
  }
  // Labels shorter than the week leave the other letters empty; bars sit at the trailing edge.
  wk::LaidOut l = lay(com(base(), [](auto& d) { d.semanaRot = {"x"}; }));
  // A single label "x" is upper-cased to "X" for the first letter.
  EXPECT_EQ(textoEm(l, "letra0"), "X");
  EXPECT_EQ(textoEm(l, "letra3"), "");
  // Bars are aligned to the trailing side: the last one ends within a point of 16 inside the
  // 364-point width.
  EXPECT_NEAR(l.find("barra6")->frame.maxX(), 364 - 16, 1);
}

TEST_F(LayoutMedio, DarkAndTintedColours) {
  // A streak of 3 makes the fogon text appear in the session arrangement, so its colour can be
  // checked.
  TallyWidgetDados d = com(rodando(), [](auto& x) { x.streak = 3; });
  wk::LaidOut claro = lay(d);
  EXPECT_EQ(textoDe(claro, "cabecalho")->color(), tintaSuave);
  EXPECT_EQ(textoDe(claro, "titulo")->color(), tinta);
  EXPECT_EQ(textoDe(claro, "crescimento")->color(), tintaSuave);
  EXPECT_EQ(textoDe(claro, "fogon")->color(), verdeEscuro);
  wk::LaidOut escuro = lay(d, wk::ColorScheme::Dark);
  EXPECT_EQ(textoDe(escuro, "cabecalho")->color(), verdeClaro);
  EXPECT_EQ(textoDe(escuro, "titulo")->color(), Cor::white());
  EXPECT_EQ(textoDe(escuro, "crescimento")->color(), tomApagado);
  EXPECT_EQ(textoDe(escuro, "fogon")->color(), verdeClaro);

  TallyWidgetDados idle = base();
  // The idle goal line uses paleta::tinta in light and white in dark.
  EXPECT_EQ(textoDe(lay(idle), "metaPrincipal")->color(), paleta::tinta);
  EXPECT_EQ(textoDe(lay(idle, wk::ColorScheme::Dark), "metaPrincipal")->color(), Cor::white());
  wk::LaidOut idleEscuro = lay(idle, wk::ColorScheme::Dark);
  // In dark, ordinary bars are white at 0.22 opacity, and today's bar, the last, is the light
  // green.
  EXPECT_EQ(idleEscuro.find("barra0")->all().back()->color(), Cor::white(0.22));
  EXPECT_EQ(idleEscuro.find("barra6")->all().back()->color(), verdeClaro);

  // The focus button: a filled capsule in full colour, an outline alone when tinted; its text follows the
  // capsule in full colour and is light over the system's dark backdrop when tinted (a dark label there
  // would not read); the whole label is an accent part that opens the focus start.
  struct Modo {
    // A scheme and rendering mode, with the button's expected fill (none when only an outline
    // should show) and its expected text colour.
    wk::ColorScheme esquema;
    wk::RenderingMode modo;
    std::optional<Cor> preenchimento;
    Cor texto;
  } modos[] = {{wk::ColorScheme::Light, wk::RenderingMode::FullColor, verdeEscuro, Cor::white()},
               {wk::ColorScheme::Dark, wk::RenderingMode::FullColor, verdeClaro, tinta},
               {wk::ColorScheme::Light, wk::RenderingMode::Accented, std::nullopt, Cor::white()},
               {wk::ColorScheme::Light, wk::RenderingMode::Vibrant, std::nullopt, Cor::white()}};
  for (const Modo& m : modos) {
    wk::LaidOut l = lay(idle, m.esquema, m.modo);
    const wk::Placed* botao = l.find("botaoFocar");
    ASSERT_TRUE(botao);
    // Concatenating every part's link must give exactly the start URL, so the link is not set on
    // more than one part.
    std::string link;
    for (const wk::Placed* p : botao->all()) link += p->link;
    EXPECT_EQ(link, "tallyhop://comecar");
    EXPECT_EQ(l.urlAt(botao->frame.center()), "tallyhop://comecar");
    std::optional<Cor> preenchimento;
    double contorno = 0;
    for (const wk::Placed* p : botao->all()) {
      if (p->kind != wk::Placed::Kind::Shape) continue;
      // A stroked shape with a visible colour is the outline; its width is recorded and its colour
      // must be white.
      if (p->stroke && p->color() != Cor::clear()) {
        contorno = p->stroke->width;
        EXPECT_EQ(p->color(), Cor::white());  // the primary style as on dark
      }
      // An unstroked shape is the fill; if there are several, the last one's colour is kept.
      if (!p->stroke) preenchimento = p->color();
    }
    EXPECT_EQ(preenchimento, m.preenchimento);
    // The outline is 1.5 wide only in the tinted modes, where there is no fill.
    EXPECT_EQ(contorno, m.preenchimento ? 0 : 1.5);
    const wk::Placed* texto = textoDe(l, "botaoFocar");
    EXPECT_EQ(texto->color(), m.texto);
    EXPECT_TRUE(l.isAccent(texto));
    EXPECT_NEAR(botao->frame.height, 36, 1e-9);
  }
}
