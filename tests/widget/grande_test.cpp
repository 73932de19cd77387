// The large widget: which world a record shows, its title, counts and links in three languages, the
// picture card in full colour and tinted.
#include <algorithm>

#include "platform/widgetkit/views/render.hpp"
#include "tests/widget/vistas_apoio.hpp"
#include "widget/fonte_cores.hpp"
#include "widget/grande.hpp"
#include "widget/medio.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
using namespace vistas_apoio;
namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// Lays out the large widget's views directly, without running the program, and checks what was
// placed.
class LayoutGrande : public TesteDeVistas {
 protected:
  // Writes a solid-green w × h PNG into the group container under `nome`. A failed write ends only
  // this helper, through ASSERT.
  void gravarFigura(const std::string& nome, int w, int h) {
    gfx::Canvas c({double(w), double(h)});
    c.fillRect({0, 0, double(w), double(h)}, gfx::Color{0.4, 0.6, 0.3, 1});
    ASSERT_TRUE(c.makeImage().writePNG(*platform::containerForGroup(kGrupo) / nome));
  }

  // Lays out the large body for a given rendering mode and scheme; the default is full colour,
  // light.
  static wk::LaidOut lay(const TallyWidgetDados& d, wk::RenderingMode modo = wk::RenderingMode::FullColor,
                         wk::ColorScheme esquema = wk::ColorScheme::Light) {
    wk::Environment env;
    env.renderingMode = modo;
    env.colorScheme = esquema;
    return wk::layoutWidget(Grande{d}.body(), wk::WidgetFamily::SystemLarge, env);
  }
};

// Base record with farm, city and land data all present, so each case decides the world by
// `mundo`, the names and the language alone. `mundo` and `terreno` are left untouched.
TallyWidgetDados fazenda() {
  TallyWidgetDados d;
  d.chacara = "Minha chácara";
  d.vivas = 43;
  d.sementes = 62;
  d.cidade = "Vila Nova";
  d.cidadePecas = 12;
  d.terrenoPecas = 9;
  return d;
}

}  // namespace

// Setting `terreno`, even to an empty string, keeps worlds 2 and 3 on the land. Leaving it as
// `fazenda` does sends world 2 to the farm. World 1 is the city, and a negative world falls back
// to the farm. A grid size enters the summary only when set, as 4 gives "4×4". The tournament is
// appended for any `torneioDias`, 0 included.
TEST_F(LayoutGrande, TheWorldItsTitleCountsAndLink) {
  using M = Grande::Mundo;
  struct Caso {
    const char* nome;
    TallyWidgetDados d;
    M mundo;
    const char* arquivo;
    const char* url;
    const char* titulo;
    const char* resumo;
  } casos[] = {
      {"a named land", com(fazenda(), [](auto& d) { d.mundo = 2, d.terreno = "Vale", d.terrenoGrid = 4; }), M::terreno,
       "terreno.png", "tallyhop://t2", "Vale", "Terreno · 4×4 · 9 peças"},
      {"land 3 without a name, English",
       com(fazenda(), [](auto& d) { d.mundo = 3, d.terreno = "", d.idioma = "en"; }), M::terreno, "terreno.png",
       "tallyhop://t3", "Your land", "Land · 9 pieces"},
      {"land, Spanish", com(fazenda(), [](auto& d) { d.mundo = 2, d.terreno = "", d.idioma = "es"; }), M::terreno,
       "terreno.png", "tallyhop://t2", "Tu terreno", "Terreno · 9 piezas"},
      {"land 2 with no land is the farm", com(fazenda(), [](auto& d) { d.mundo = 2; }), M::chacara, "chacara.png",
       "tallyhop://chacara", "Minha chácara", "43 plantas · 62 sementes"},
      {"world 1 is the city even with a land",
       com(fazenda(), [](auto& d) { d.mundo = 1, d.terreno = "Vale", d.cidadeGrid = 5; }), M::cidade, "cidade.png",
       "tallyhop://cidade", "Vila Nova", "Cidade · 5×5 · 12 peças"},
      {"city without a name", com(fazenda(), [](auto& d) { d.mundo = 1, d.cidade = ""; }), M::cidade, "cidade.png",
       "tallyhop://cidade", "Sua cidade", "Cidade · 12 peças"},
      {"city, Spanish", com(fazenda(), [](auto& d) { d.mundo = 1, d.cidade = "", d.idioma = "es"; }), M::cidade,
       "cidade.png", "tallyhop://cidade", "Tu ciudad", "Ciudad · 12 piezas"},
      {"city, English", com(fazenda(), [](auto& d) { d.mundo = 1, d.cidade = "", d.idioma = "en"; }), M::cidade,
       "cidade.png", "tallyhop://cidade", "Your city", "City · 12 pieces"},
      {"farm with a tournament", com(fazenda(), [](auto& d) { d.torneioDias = 3; }), M::chacara, "chacara.png",
       "tallyhop://chacara", "Minha chácara", "43 plantas · 62 sementes · torneio em 3 dias"},
      {"negative world, no name, Spanish",
       com(fazenda(), [](auto& d) { d.mundo = -4, d.chacara = "", d.torneioDias = 1, d.idioma = "es"; }), M::chacara,
       "chacara.png", "tallyhop://chacara", "Tu chacra", "43 plantas · 62 semillas · torneo en 1 días"},
      {"farm, English", com(fazenda(), [](auto& d) { d.chacara = "", d.torneioDias = 0, d.idioma = "en"; }),
       M::chacara, "chacara.png", "tallyhop://chacara", "Your farm", "43 plants · 62 seeds · tournament in 0 days"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Grande g{c.d};
    EXPECT_EQ(g.mundo(), c.mundo);
    EXPECT_EQ(g.arquivo(), c.arquivo);
    wk::LaidOut l = lay(c.d);
    EXPECT_EQ(l.widgetURL(), c.url);
    // The card's own tap target must open the same place as the whole widget.
    EXPECT_EQ(l.urlAt(l.find("cartao")->frame.center()), c.url);
    EXPECT_EQ(textoEm(l, "titulo"), c.titulo);
    EXPECT_EQ(textoEm(l, "resumo"), c.resumo);
  }
}

// An empty language falls back to Portuguese, like "pt".
TEST_F(LayoutGrande, ButtonsOpenTheirPlacesInThreeLanguages) {
  struct Caso {
    const char* idioma;
    const char* titulos[3];
  } casos[] = {{"pt", {"Focar", "Sala", "Loja"}}, {"es", {"Enfocar", "Sala", "Tienda"}},
               {"en", {"Focus", "Room", "Shop"}}, {"", {"Focar", "Sala", "Loja"}}};
  // `nomes`, `urls` and `simbolos` are parallel, indexed by button.
  const char* nomes[] = {"botaoComecar", "botaoJuntos", "botaoLoja"};
  const char* urls[] = {"tallyhop://comecar", "tallyhop://juntos", "tallyhop://loja"};
  const char* simbolos[] = {"timer", "person.2", "storefront"};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.idioma);
    wk::LaidOut l = lay(com(fazenda(), [&](auto& d) { d.idioma = c.idioma; }));
    double largura = 0;
    for (int i = 0; i < 3; ++i) {
      const wk::Placed* b = l.find(nomes[i]);
      ASSERT_TRUE(b);
      EXPECT_EQ(textoEm(l, nomes[i]), c.titulos[i]);
      EXPECT_EQ(l.urlAt(b->frame.center()), urls[i]);
      EXPECT_NEAR(b->frame.height, 42, 1e-9);
      if (i > 0) {
        EXPECT_NEAR(b->frame.width, largura, 0.5);  // the row's width shared equally
      }
      // Each button is compared with the one before it, so all three end up equal in width.
      largura = b->frame.width;
      bool simbolo = false;
      // The symbol may sit anywhere in the button's subtree, so all placed descendants are
      // searched.
      for (const wk::Placed* p : b->all()) simbolo |= p->symbol && p->symbol->name() == simbolos[i];
      EXPECT_TRUE(simbolo);
      // Filled shapes in a button (strokes excluded) are paper-coloured.
      for (const wk::Placed* p : b->all()) {
        if (p->kind == wk::Placed::Kind::Shape && !p->stroke) {
          EXPECT_EQ(p->color(), papel);
        }
      }
    }
    // The longest titles, in English and Spanish, must fit without truncation.
    for (const wk::Placed* t : l.texts()) EXPECT_FALSE(t->layout.isTruncated()) << t->text;
  }
}

TEST_F(LayoutGrande, PictureCardInFullColourAndTinted) {
  CenaClima cena;
  cena.ceu = {"#8fc3ea", "#f6f1dc"};
  cena.particula = "folha";
  TallyWidgetDados comCena = com(fazenda(), [&](auto& d) { d.cena = cena; });

  // No picture: the world's symbol over the sky (the fixed gradient without a scene), no particles without
  // a kind.
  for (auto [d, ceu, particulas] : {std::tuple{fazenda(), "ceuFixo", false}, std::tuple{comCena, "ceu", true},
                                    std::tuple{com(comCena, [](auto& x) { x.cena->particula.reset(); }), "ceu", false}}) {
    // Three cases: no scene gives the fixed sky; a scene with a particle kind gives sky and
    // particles; a scene without one gives sky only.
    wk::LaidOut l = lay(d);
    const wk::Placed* cartao = l.find("cartao");
    ASSERT_TRUE(cartao);
    EXPECT_NEAR(cartao->frame.height, 190, 1e-9);
    // The card is 364 − 32 = 332 points wide in every case.
    EXPECT_NEAR(cartao->frame.width, 364 - 32, 1e-9);
    EXPECT_TRUE(l.find(ceu));
    EXPECT_EQ(l.find("particulas") != nullptr, particulas);
    if (particulas) {
      // The particle layer's first child takes no taps.
      EXPECT_FALSE(l.find("particulas")->children.at(0).hitTesting);
    }
    // The last node of the symbol subtree is the glyph itself.
    const wk::Placed* simbolo = l.find("simbolo")->all().back();
    EXPECT_EQ(simbolo->symbol->name(), "house.lodge");
    EXPECT_EQ(simbolo->font.size, 44);
    EXPECT_EQ(simbolo->color(), verdeEscuro.opacity(0.5));
    EXPECT_FALSE(l.find("figura"));
  }
  // Tinted without a picture the symbol still stands whole in the middle of a full card.
  wk::LaidOut semFigura = lay(fazenda(), wk::RenderingMode::Vibrant);
  const gfx::Rect cartao = semFigura.find("cartao")->frame;
  EXPECT_NEAR(cartao.width, 364 - 32, 1e-9);
  EXPECT_NEAR(cartao.height, 190, 1e-9);
  EXPECT_NEAR(semFigura.find("simbolo")->frame.midX(), cartao.midX(), 1e-6);
  EXPECT_EQ(semFigura.find("simbolo")->all().back()->color(), Cor::white(0.5));
  // The large card in the dark scheme draws the night sky.
  EXPECT_TRUE(lay(comCena, wk::RenderingMode::FullColor, wk::ColorScheme::Dark).find("lua"));
  // Other worlds, other symbols.
  EXPECT_EQ(lay(com(fazenda(), [](auto& d) { d.mundo = 1; })).find("simbolo")->all().back()->symbol->name(),
            "building.2");
  EXPECT_EQ(lay(com(fazenda(), [](auto& d) { d.mundo = 2, d.terreno = "x"; })).find("simbolo")->all().back()->symbol->name(),
            "square.grid.3x3");

  // With the picture: fitted inside the card, 8 in from its edges.
  gravarFigura("chacara.png", 400, 200);
  wk::LaidOut cheio = lay(comCena);
  const wk::Placed* figura = cheio.find("figura");
  ASSERT_TRUE(figura);
  const wk::Placed* imagem = figura->all().back();
  const gfx::Rect cartaoCheio = cheio.find("cartao")->frame;
  EXPECT_NEAR(imagem->frame.width, cartaoCheio.width - 16, 1e-6);
  EXPECT_NEAR(imagem->frame.height, (cartaoCheio.width - 16) / 2, 1e-6);
  EXPECT_EQ(imagem->image.pixelWidth(), 660);  // loaded at twice 330, as is
  EXPECT_FALSE(cheio.find("simbolo"));

  // Tinted: no sky and no particles; the picture, redrawn onto its card, fills the card and is drawn
  // desaturated when accented.
  for (auto modo : {wk::RenderingMode::Accented, wk::RenderingMode::Vibrant}) {
    wk::LaidOut l = lay(comCena, modo);
    EXPECT_FALSE(l.find("ceu"));
    EXPECT_FALSE(l.find("ceuFixo"));
    EXPECT_FALSE(l.find("particulas"));
    const wk::Placed* img = l.find("figura")->all().back();
    const gfx::Rect c = l.find("cartao")->frame;
    EXPECT_TRUE(img->desaturateWhenAccented);
    EXPECT_GE(img->frame.width + 1e-6, c.width);
    EXPECT_GE(img->frame.height + 1e-6, c.height);
    // The picture plus 16 pixels of card drawn round it: 660 + 16 = 676.
    EXPECT_EQ(img->image.pixelWidth(), 660 + 16);  // with the card around it
    // No cream behind the texts there: they are drawn as on dark, to read on the system's backdrop.
    EXPECT_EQ(l.find("titulo")->all().back()->color(), Cor::white());
    EXPECT_EQ(l.find("resumo")->all().back()->color(), tomApagado);
  }
  // In full colour the texts keep their ink and olive-grey colours on the cream.
  EXPECT_EQ(cheio.find("titulo")->all().back()->color(), paleta::tinta);
  EXPECT_EQ(cheio.find("resumo")->all().back()->color(), paleta::cinzaOliva);
}

TEST_F(LayoutGrande, TheSeeThroughFallbackSymbolIsPaintedInOneCoat) {
  // Stroke by stroke at half opacity, the symbol's joins would show two coats (about 0.75): its darkest
  // (full colour) or lightest (tinted) pixel would pass the one-coat value.
  auto render = [](wk::RenderingMode modo) {
    wk::Environment env;
    env.renderingMode = modo;
    wk::LaidOut l = wk::layoutWidget(Grande{fazenda()}.body(), wk::WidgetFamily::SystemLarge, env);
    return std::pair{wk::renderWidget(Grande{fazenda()}.body(), wk::WidgetFamily::SystemLarge, env),
                     l.find("simbolo")->all().back()->frame};
  };
  // Scans the frame at two pixels per point and returns the lowest green (starting from 1) or the
  // highest (starting from 0).
  auto extremo = [](const gfx::Image& img, const gfx::Rect& r, bool maisEscuro) {
    double v = maisEscuro ? 1 : 0;
    for (int y = int(r.y * 2); y < int(r.maxY() * 2); ++y)
      for (int x = int(r.x * 2); x < int(r.maxX() * 2); ++x)
        v = maisEscuro ? std::min(v, img.pixelAt(x, y).green) : std::max(v, img.pixelAt(x, y).green);
    return v;
  };

  // Full colour: verdeEscuro at 0.5 over the fixed sky, whose green lies between 0.91 and 0.95.
  auto [cheio, simbolo] = render(wk::RenderingMode::FullColor);
  // One coat over the low end of the sky's green. Two overlapping half-opacity coats would be
  // darker and fall below this by more than 0.02.
  const double umaDemao = 0.5 * verdeEscuro.green + 0.5 * 0.91;
  EXPECT_LT(extremo(cheio, simbolo, true), umaDemao + 0.02);  // the symbol is there
  EXPECT_GT(extremo(cheio, simbolo, true), umaDemao - 0.02);

  // Accented: white at 0.5 over the desktop's backdrop.
  auto [tingido, simboloTingido] = render(wk::RenderingMode::Accented);
  // White at 0.5 over the default backdrop, 0.5 · 1 + 0.5 · backdrop green. Two coats would be
  // lighter and exceed the bound.
  const double umaDemaoTingida = 0.5 + 0.5 * wk::DrawOptions{}.backdrop.green;
  EXPECT_GT(extremo(tingido, simboloTingido, false), umaDemaoTingida - 0.02);
  EXPECT_LT(extremo(tingido, simboloTingido, false), umaDemaoTingida + 0.02);
}
