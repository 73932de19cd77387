// The frame of every entry: the theme's scheme, the background by family, the layout by family and the
// sign-in view while signed out.
#include "tests/widget/vistas_apoio.hpp"
#include "widget/com_fundo.hpp"
#include "widget/medio.hpp"

using namespace tally;
using namespace vistas_apoio;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

using wk::ColorScheme;
using wk::WidgetFamily;

namespace {

// Lays out ComFundo around an Entrada for one family, under a chosen system scheme and rendering
// mode.
class Moldura : public TesteDeVistas {
 protected:
  static wk::LaidOut lay(const TallyWidgetDados& d, WidgetFamily f, ColorScheme sistema = ColorScheme::Light,
                         wk::RenderingMode modo = wk::RenderingMode::FullColor) {
    wk::Environment env;
    env.colorScheme = sistema;
    env.renderingMode = modo;
    return wk::layoutWidget(ComFundo{Entrada{kEm, d}}.body(), f, env);
  }
};

// Signed-in data with 30 of 120 minutes done and two week values, enough for every family's layout
// to draw.
TallyWidgetDados logado() {
  TallyWidgetDados d;
  d.hojeMin = 30;
  d.metaMin = 120;
  d.semana = {10, 30};
  return d;
}

TallyWidgetDados semConta(const char* idioma = "pt") {
  TallyWidgetDados d;
  d.semConta = true;
  d.idioma = idioma;
  return d;
}

}  // namespace

// Only the exact lowercase "escuro" and "claro" force a scheme; "Escuro", "auto", an empty text
// and an absent theme all keep the system's scheme.
TEST_F(Moldura, ThemeForcesTheSchemeAndTheFamilyPicksTheBackground) {
  struct {
    std::optional<std::string> tema;
    ColorScheme sistema, esperado;
  } temas[] = {{"escuro", ColorScheme::Light, ColorScheme::Dark}, {"claro", ColorScheme::Dark, ColorScheme::Light},
               {"auto", ColorScheme::Dark, ColorScheme::Dark},     {"", ColorScheme::Light, ColorScheme::Light},
               {"Escuro", ColorScheme::Light, ColorScheme::Light}, {std::nullopt, ColorScheme::Dark, ColorScheme::Dark}};
  for (const auto& t : temas) EXPECT_EQ(ComFundo::esquemaEfetivo(t.tema, t.sistema), t.esperado) << t.tema.value_or("-");

  // Dark small and medium widgets take this top-to-bottom gradient, the large one always takes
  // cream, and light small and medium ones take paper.
  const wk::ShapeStyle gradiente =
      wk::linearGradient({fundoEscuroTopo, fundoEscuroBase}, wk::UnitPoint::top(), wk::UnitPoint::bottom());
  struct {
    ColorScheme esquema;
    WidgetFamily familia;
    wk::ShapeStyle fundo;
  } fundos[] = {{ColorScheme::Dark, WidgetFamily::SystemSmall, gradiente},
                {ColorScheme::Dark, WidgetFamily::SystemMedium, gradiente},
                {ColorScheme::Dark, WidgetFamily::SystemLarge, paleta::creme},
                {ColorScheme::Light, WidgetFamily::SystemLarge, paleta::creme},
                {ColorScheme::Light, WidgetFamily::SystemSmall, papel},
                {ColorScheme::Light, WidgetFamily::SystemMedium, papel}};
  for (const auto& f : fundos) {
    EXPECT_EQ(ComFundo::fundo(f.esquema, f.familia), f.fundo);
    // The theme forces the same: a dark theme on a light system gives the dark background.
    TallyWidgetDados d = logado();
    d.tema = f.esquema == ColorScheme::Dark ? "escuro" : "claro";
    // The system scheme is set opposite to the theme, so a match proves the theme won.
    wk::LaidOut l = lay(d, f.familia, f.esquema == ColorScheme::Dark ? ColorScheme::Light : ColorScheme::Dark);
    ASSERT_TRUE(l.containerBackground);
    const wk::Placed* fundo = l.containerBackground->find("fundo");
    ASSERT_TRUE(fundo);
    EXPECT_EQ(fundo->frame, (gfx::Rect{{0, 0}, wk::familyMetrics(f.familia).size}));
    // Visits the style variant back into a ShapeStyle so it compares against the table's entry.
    EXPECT_EQ(wk::ShapeStyle(std::visit([](auto& s) { return wk::ShapeStyle(s); }, *fundo->all().back()->style)),
              f.fundo);
  }
}

TEST_F(Moldura, TheForcedSchemeReachesTheLayouts) {
  TallyWidgetDados d = logado();
  d.tema = "escuro";
  // The dial's time is white on dark, the medium panel's main line too.
  EXPECT_EQ(primeiroTexto(lay(d, WidgetFamily::SystemSmall).find("tempo"))->color(), Cor::white());
  EXPECT_EQ(primeiroTexto(lay(d, WidgetFamily::SystemMedium).find("metaPrincipal"))->color(), Cor::white());
  d.tema = "claro";
  // A forced light theme keeps the dark ink even on a dark system.
  EXPECT_EQ(primeiroTexto(lay(d, WidgetFamily::SystemSmall, ColorScheme::Dark).find("tempo"))->color(), tinta);
}

// Each family has one view only its layout draws and its own link; signed out, all of them give
// way to the title.
TEST_F(Moldura, LayoutByFamilyAndSignedOutEverywhere) {
  struct Caso {
    WidgetFamily familia;
    const char* vista;  // a view only that layout has
    const char* url;
  } casos[] = {{WidgetFamily::SystemSmall, "disco", "tallyhop://inicio"},
               {WidgetFamily::SystemMedium, "semana", "tallyhop://progresso"},
               {WidgetFamily::SystemLarge, "cartao", "tallyhop://chacara"},
               // Not offered, but drawn if asked: the small layout on a clear background.
               {WidgetFamily::AccessoryRectangular, "disco", "tallyhop://inicio"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(wk::familyName(c.familia)));
    wk::LaidOut l = lay(logado(), c.familia);
    EXPECT_TRUE(l.find(c.vista));
    EXPECT_EQ(l.widgetURL(), c.url);
    wk::LaidOut fora = lay(semConta(), c.familia);
    EXPECT_FALSE(fora.find("disco"));
    EXPECT_FALSE(fora.find("cartao"));
    EXPECT_FALSE(fora.find("semana"));
    EXPECT_TRUE(fora.find("titulo"));
  }
  wk::LaidOut acessorio = lay(logado(), WidgetFamily::AccessoryRectangular);
  // The accessory family is given a clear background instead of one of the family backgrounds.
  EXPECT_EQ(acessorio.containerBackground->all().back()->color(), Cor::clear());
  // Signed out outside the desktop families: the centred title alone, no link.
  wk::LaidOut fora = lay(semConta(), WidgetFamily::AccessoryRectangular);
  EXPECT_EQ(fora.widgetURL(), "");
  EXPECT_FALSE(fora.find("simbolo"));
  EXPECT_EQ(fora.texts().size(), 1u);
  EXPECT_EQ(fora.texts()[0]->textStyle.alignment, gfx::TextAlignment::Center);
  EXPECT_EQ(fora.texts()[0]->font, fonteMont(12, gfx::FontWeight::Bold));
}

// Portuguese is the fallback, so "fr" and an empty language match "pt". Small widgets use a
// 26-point symbol, a 16-point title, a 4-point margin and three description lines; medium and
// large use 30, 18, 8 and two lines.
TEST_F(Moldura, SignInViewTextsSizesAndInk) {
  struct Idioma {
    const char* idioma;
    const char* titulo;
    const char* descricao;
  } idiomas[] = {{"pt", "Entre no Tallyhop", "Seu foco de hoje, a semana e a chácara aparecem aqui."},
                 {"es", "Entrá a Tallyhop", "Tu foco de hoy, la semana y la chacra aparecen acá."},
                 {"en", "Sign in to Tallyhop", "Today's focus, your week and your farm show up here."},
                 {"fr", "Entre no Tallyhop", "Seu foco de hoje, a semana e a chácara aparecem aqui."},
                 {"", "Entre no Tallyhop", "Seu foco de hoje, a semana e a chácara aparecem aqui."}};
  struct Familia {
    WidgetFamily familia;
    double simbolo, titulo, margem;
    int linhas;
  } familias[] = {{WidgetFamily::SystemSmall, 26, 16, 4, 3},
                  {WidgetFamily::SystemMedium, 30, 18, 8, 2},
                  {WidgetFamily::SystemLarge, 30, 18, 8, 2}};
  for (const Idioma& i : idiomas) {
    for (const Familia& f : familias) {
      for (ColorScheme esquema : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(std::string(i.idioma) + " " + std::string(wk::familyName(f.familia)) +
                     (esquema == ColorScheme::Dark ? " dark" : " light"));
        wk::LaidOut l = lay(semConta(i.idioma), f.familia, esquema);
        EXPECT_EQ(l.widgetURL(), "tallyhop://inicio");
        const wk::Placed* titulo = primeiroTexto(l.find("titulo"));
        const wk::Placed* descricao = primeiroTexto(l.find("descricao"));
        const wk::Placed* simbolo = l.find("simbolo")->all().back();
        EXPECT_EQ(titulo->text, i.titulo);
        EXPECT_EQ(descricao->text, i.descricao);
        EXPECT_EQ(titulo->font, fonteMont(f.titulo, gfx::FontWeight::Bold));
        EXPECT_EQ(titulo->textStyle.maxLines, 2);
        EXPECT_EQ(descricao->font, fonteMont(12, gfx::FontWeight::Medium));
        EXPECT_EQ(descricao->textStyle.maxLines, f.linhas);
        EXPECT_EQ(simbolo->symbol->name(), "person.crop.circle");
        EXPECT_EQ(simbolo->font.size, f.simbolo);
        // Symbol at the top, texts pushed to the bottom, all padded in from the content margins.
        EXPECT_NEAR(simbolo->frame.minX(), 16 + f.margem, 0.01);
        EXPECT_NEAR(simbolo->frame.minY(), 16 + f.margem, 0.01);
        EXPECT_NEAR(descricao->frame.maxY(), wk::familyMetrics(f.familia).size.height - 16 - f.margem, 1);
        EXPECT_FALSE(titulo->layout.isTruncated());
        // Light ink on the dark moss; the large family always sits on cream.
        const bool claro = esquema == ColorScheme::Dark && f.familia != WidgetFamily::SystemLarge;
        const Cor tintaEsperada = claro ? papel : tinta;
        EXPECT_EQ(titulo->color(), tintaEsperada);
        EXPECT_EQ(simbolo->color(), tintaEsperada);
        EXPECT_EQ(descricao->color(), tintaEsperada.opacity(0.7));
        EXPECT_FALSE(descricao->layout.isTruncated());
        // Tinted, the system's dark backdrop stands behind every family.
        wk::LaidOut tingido = lay(semConta(i.idioma), f.familia, esquema, wk::RenderingMode::Vibrant);
        EXPECT_EQ(primeiroTexto(tingido.find("titulo"))->color(), papel);
      }
    }
  }
}
