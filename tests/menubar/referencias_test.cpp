// The pictures the user sees, on the manual clock: the status item's strip, the menu's header card and
// the notch panel, each compared with a reference PNG under tests/menubar/references/ (scripts/references
// rewrites them after an intended change). Then the plug-in's own numbers (palette, faces and sizes, the
// icon per state, where and in what each text is drawn) checked against the values the design gives,
// so a changed constant is caught even when the pictures are rewritten.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "menubar/prints.hpp"
#include "tests/menubar/fixture.hpp"
#include "tests/support/reference_picture.hpp"

namespace menubar_testing {
namespace {

namespace gfx = platform::graphics;
using tally::menubar::Aparencia;
using tally::menubar::NotchPainel;
using tally::menubar::TextoDesenhado;
namespace Cor = tally::menubar::Cor;
using tally::menubar::Fonte;

class ReferenciasTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    iniciar();
    rodar();
  }
  // The screenshot mode's state of that name, its times counted from the manual clock.
  Json estadoDaFoto(std::string_view nome) {
    return tally::menubar::estadosDasFotos(TallyMenuBar::simulado(), platform::nowMs()).at(std::string(nome));
  }
  // The notch panel's picture on a screen with a notch, or on a plain one.
  gfx::Image notch(bool semNotch, bool aberto, bool telaComRecorte = true) {
    if (telaComRecorte) ui::Screen::setScreens({telaComNotch()});
    auto painel = NotchPainel::criar(barra);
    gfx::Image i = tally::menubar::retratoDoNotch(*painel, semNotch, aberto);
    ui::Screen::setScreens({});
    return i;
  }

  // The pictures of the screenshot mode's run of these kinds, each in its state, against their references:
  // the notch form drawn on a notched screen and on a plain one, where it is the capsule the no-notch form
  // draws.
  void conferir(std::initializer_list<tally::menubar::Saida::Tipo> tipos,
                std::initializer_list<tally::menubar::Saida> alemDoRoteiro = {}) {
    using tally::menubar::Saida;
    std::vector<Saida> saidas;
    for (const Saida& o : tally::menubar::roteiroDasFotos())
      if (std::find(tipos.begin(), tipos.end(), o.tipo) != tipos.end()) saidas.push_back(o);
    saidas.insert(saidas.end(), alemDoRoteiro);
    ASSERT_FALSE(saidas.empty());
    const std::string pasta = "menubar/references/";
    for (const Saida& o : saidas) {
      barra->setEst(estadoDaFoto(o.estado));
      const std::string e = o.estado;
      const Aparencia a = o.escuro ? Aparencia::Escura : Aparencia::Clara;
      if (o.tipo == Saida::Faixa) {
        EXPECT_TRUE(testing_support::matchesReference(tally::menubar::retratoDaBarra(*barra, o.escuro),
                                                      pasta + "barra-" + e + (o.escuro ? "-escura" : "-clara") + ".png"));
      } else if (o.tipo == Saida::Cartao) {
        EXPECT_TRUE(testing_support::matchesReference(tally::menubar::retratoDoCabecalho(*barra, a),
                                                      pasta + "cabecalho-" + e + (o.escuro ? "-escuro" : "-claro") + ".png"));
      } else if (o.tipo == Saida::Notch) {
        struct Forma {
          gfx::Image imagem;
          std::string nome;
          bool recorte;  // hangs from the screen's top edge around the notch
        };
        const std::string pilula = pasta + "pilula-" + e + (o.aberto ? "-aberta" : "-fechada") + ".png";
        std::vector<Forma> formas;
        if (o.semNotch) {
          formas.push_back({notch(true, o.aberto), pilula, false});
        } else {
          formas.push_back({notch(false, o.aberto), pasta + "notch-" + e + (o.aberto ? "-aberto" : "-fechado") + ".png", true});
          formas.push_back({notch(false, o.aberto, false), pilula, false});
        }
        for (const Forma& f : formas) {
          EXPECT_TRUE(testing_support::matchesReference(f.imagem, f.nome));
          // The notch form has square corners at the top; every form has round ones at the bottom.
          const int w = f.imagem.pixelWidth(), h = f.imagem.pixelHeight();
          EXPECT_EQ(f.imagem.pixelAt(0, 0).alpha, f.recorte ? 1 : 0) << f.nome;
          EXPECT_EQ(f.imagem.pixelAt(w - 1, 0).alpha, f.recorte ? 1 : 0) << f.nome;
          EXPECT_EQ(f.imagem.pixelAt(0, h - 1).alpha, 0) << f.nome;
        }
      }
    }
  }
};

using MenuBarReferences = ReferenciasTest;
using NotchReferences = ReferenciasTest;

TEST_F(MenuBarReferences, EveryStripAndHeaderCardOfTheScreenshotRun) {
  using tally::menubar::Saida;
  // Also pictures the run does not take: a break's light strip and card, a pause's cards, and the light
  // cards whose time is in the faintest grey (nothing running here, another device's timer paused).
  conferir({Saida::Faixa, Saida::Cartao}, {{Saida::Faixa, "pausa", false},
                                           {Saida::Cartao, "pausa", false},
                                           {Saida::Cartao, "pausado", true},
                                           {Saida::Cartao, "pausado", false},
                                           {Saida::Cartao, "parado", false},
                                           {Saida::Cartao, "outroPausado", false}});
}

TEST_F(NotchReferences, EveryNotchPictureOfTheScreenshotRunInTheNotchAndTheCapsuleForm) {
  conferir({tally::menubar::Saida::Notch});
}

// ---- The numbers themselves.

int oitoBits(double c) { return static_cast<int>(std::lround(c * 255)); }

TEST_F(ReferenciasTest, PaletteFacesAndIconsAreTheDesignedOnes) {
  struct Cor8 {
    const char* nome;
    gfx::Color cor;
    int r, g, b;
  };
  const Cor8 cores[] = {
      {"menta", Cor::menta, 212, 223, 166},
      {"ambar", Cor::ambar, 247, 199, 115},
      {"claro", Cor::claro, 219, 224, 204},
      {"tinta", Cor::tinta, 34, 38, 26},
      {"vaso", Cor::vaso, 30, 37, 22},
      {"fasefoco dark", Cor::fasefoco.escura, 212, 223, 166},
      {"fasefoco light", Cor::fasefoco.clara, 58, 69, 38},
      {"fasepausa dark", Cor::fasepausa.escura, 247, 199, 115},
      {"fasepausa light", Cor::fasepausa.clara, 138, 90, 0},
      {"ladrilho dark", Cor::ladrilho.escura, 30, 37, 22},
      {"ladrilho light", Cor::ladrilho.clara, 233, 237, 217},
  };
  for (const auto& c : cores) {
    EXPECT_EQ(oitoBits(c.cor.red), c.r) << c.nome;
    EXPECT_EQ(oitoBits(c.cor.green), c.g) << c.nome;
    EXPECT_EQ(oitoBits(c.cor.blue), c.b) << c.nome;
    EXPECT_EQ(c.cor.alpha, 1) << c.nome;
  }
  EXPECT_TRUE(Cor::escuro("DarkAqua"));
  EXPECT_FALSE(Cor::escuro("Aqua"));
  EXPECT_FALSE(Cor::escuro("Vibrant"));

  const std::pair<gfx::FontWeight, const char*> faces[] = {
      {gfx::FontWeight::Bold, "MontserratThin-Bold"},         {gfx::FontWeight::Medium, "MontserratThin-Medium"},
      {gfx::FontWeight::Semibold, "MontserratThin-SemiBold"}, {gfx::FontWeight::Regular, "MontserratThin-SemiBold"},
      {gfx::FontWeight::Heavy, "MontserratThin-SemiBold"},
  };
  for (auto [peso, face] : faces) {
    Fonte f = Fonte::mont(13, peso);
    EXPECT_EQ(f.fonte.name, face);
    // The bundled file sets it (its own name lacks the "Thin").
    EXPECT_EQ(f.nomeDaFace(), "Montserrat" + std::string(face).substr(std::string_view("MontserratThin").size()));
    EXPECT_EQ(f.fonte.size, 13);
  }

  // The status item's icon: the sprout as a template, or an orange symbol while paused or in a break.
  struct Icone {
    const char* estado;
    Json est;
    const char* simbolo;  // empty: the sprout
  };
  const double t = agora();
  const Icone icones[] = {
      {"focus", {{"fase", "foco"}, {"fim", t + 60000}}, ""},
      {"stopwatch", {{"fase", "foco"}, {"livre", true}}, ""},
      {"paused", {{"fase", "foco"}, {"pausado", true}}, "pause.circle"},
      {"break", {{"fase", "pausa"}, {"fim", t + 60000}}, "cup.and.saucer"},
      {"long break", {{"fase", "longa"}, {"fim", t + 60000}}, "cup.and.saucer"},
      {"paused break", {{"fase", "pausa"}, {"pausado", true}}, "pause.circle"},
      {"elsewhere", {{"outro", true}, {"outroPausado", true}}, ""},
      {"idle", Json::object(), ""},
  };
  for (const auto& c : icones) {
    barra->setEst(c.est);
    auto icone = barra->iconeBarra();
    const bool broto = std::string_view(c.simbolo).empty();
    EXPECT_EQ(icone->simbolo, c.simbolo) << c.estado;
    EXPECT_EQ(icone->isTemplate, broto) << c.estado;
    if (broto) {
      EXPECT_EQ(icone->size.width, 18) << c.estado;
      EXPECT_EQ(icone->size.height, 18) << c.estado;
    }
    EXPECT_EQ(barra->corBarra().has_value(), !broto) << c.estado;
  }
}

// Where, in which face and size, in what colour and with what spacing each text of a drawing is set.
TEST_F(ReferenciasTest, TextsAreSetInTheirFacesSizesColoursAndPlaces) {
  constexpr double kQualquer = std::numeric_limits<double>::quiet_NaN();
  struct Texto {
    std::string texto;
    double x, y;  // kQualquer: not fixed by the design
    const char* face;
    double tamanho;
    std::optional<gfx::Color> cor;  // none: the system's label colours
    double kern;
  };
  struct Caso {
    const char* nome;
    const char* estado;
    std::function<void()> desenhar;
    std::vector<Texto> textos;
  };
  const char* negrito = "MontserratThin-Bold";
  const char* semi = "MontserratThin-SemiBold";
  const gfx::Color branco = gfx::Color::white();
  auto cartao = [this](Aparencia a) { return [this, a] { tally::menubar::retratoDoCabecalho(*barra, a); }; };
  auto painel = [this](bool semNotch, bool aberto) { return [this, semNotch, aberto] { notch(semNotch, aberto); }; };
  const Caso casos[] = {
      {"card, focus, dark",
       "amostra",
       cartao(Aparencia::Escura),
       {{"FOCO", 78, 11, negrito, 10.5, Cor::menta, 0.8},
        {"·  Ciclo 1 de 4", kQualquer, 11, semi, 10.5, std::nullopt, 0},
        {"18:42", 77, 24, negrito, 28, std::nullopt, 0},
        {"termina às 22:32", 14, 81, semi, 11, std::nullopt, 0}}},
      {"card, paused, light",
       "pausado",
       cartao(Aparencia::Clara),
       {{"FOCO · PAUSADO", 78, 11, negrito, 10.5, gfx::Color::fromRGB8(138, 90, 0), 0.8},
        {"·  Ciclo 1 de 4", kQualquer, 11, semi, 10.5, std::nullopt, 0},
        {"18:42", 77, 24, negrito, 28, std::nullopt, 0},
        {"Pausado", 14, 81, semi, 11, gfx::Color::fromRGB8(138, 90, 0), 0}}},
      {"card, elsewhere, light",
       "outro",
       cartao(Aparencia::Clara),
       {{"Rodando em outro aparelho", 78, 11, negrito, 10.5, gfx::Color::fromRGB8(58, 69, 38), 0},
        {"17:57", 77, 24, negrito, 28, std::nullopt, 0},
        {"Hoje 0 min de 6h", 14, 81, semi, 11, std::nullopt, 0}}},
      {"open capsule, focus",
       "amostra",
       painel(true, true),
       {{"FOCO", 96, 19, negrito, 11, gfx::Color::fromRGB8(212, 223, 166), 1},
        {"·  Ciclo 1 de 4", kQualquer, 19, semi, 11, gfx::Color::fromRGB8(219, 224, 204), 0},
        {"18:42", 95, 32, negrito, 34, branco, 0},
        {"termina às 22:32", 22, 110, semi, 12, gfx::Color::fromRGB8(219, 224, 204), 0},
        {"Hoje 0 min de 6h", kQualquer, 110, semi, 12, gfx::Color::fromRGB8(219, 224, 204), 0}}},
      // A paused time is subdued, not white.
      {"open notch, paused",
       "pausado",
       painel(false, true),
       {{"FOCO · PAUSADO", 96, 45, negrito, 11, gfx::Color::fromRGB8(247, 199, 115), 1},
        {"·  Ciclo 1 de 4", kQualquer, 45, semi, 11, gfx::Color::fromRGB8(219, 224, 204), 0},
        {"18:42", 95, 58, negrito, 34, gfx::Color::fromRGB8(219, 224, 204), 0},
        {"Pausado", 22, 136, semi, 12, gfx::Color::fromRGB8(247, 199, 115), 0},
        {"Hoje 0 min de 6h", kQualquer, 136, semi, 12, gfx::Color::fromRGB8(219, 224, 204), 0}}},
      {"open notch, elsewhere",
       "outro",
       painel(false, true),
       {{"Rodando em outro aparelho", 96, 45, negrito, 11, gfx::Color::fromRGB8(212, 223, 166), 0},
        {"17:57", 95, 58, negrito, 34, branco, 0},
        {"Hoje 0 min de 6h", 22, 136, semi, 12, gfx::Color::fromRGB8(219, 224, 204), 0}}},
      {"closed notch, break",
       "pausa",
       painel(false, false),
       {{"04:12", kQualquer, kQualquer, negrito, 13.5, gfx::Color::fromRGB8(247, 199, 115), 0}}},
      {"closed capsule, focus",
       "amostra",
       painel(true, false),
       {{"Foco", 37, kQualquer, semi, 12, gfx::Color::fromRGB8(212, 223, 166), 0},
        {"18:42", kQualquer, kQualquer, negrito, 13.5, branco, 0}}},
      {"closed capsule, elsewhere",
       "outro",
       painel(true, false),
       {{"Tallyhop", 37, kQualquer, semi, 12, gfx::Color::fromRGB8(212, 223, 166), 0},
        {"17:57", kQualquer, kQualquer, negrito, 13.5, branco, 0}}},
  };
  for (const auto& c : casos) {
    barra->setEst(estadoDaFoto(c.estado));
    std::vector<TextoDesenhado> desenhados;
    tally::menubar::gravarTextos([&desenhados](const TextoDesenhado& t) { desenhados.push_back(t); });
    c.desenhar();
    tally::menubar::gravarTextos({});
    ASSERT_EQ(desenhados.size(), c.textos.size()) << c.nome;
    for (std::size_t i = 0; i < desenhados.size(); ++i) {
      const TextoDesenhado& d = desenhados[i];
      const Texto& e = c.textos[i];
      EXPECT_EQ(d.texto, e.texto) << c.nome;
      if (!std::isnan(e.x)) {
        EXPECT_DOUBLE_EQ(d.ponto.x, e.x) << c.nome << ": " << e.texto;
      }
      if (!std::isnan(e.y)) {
        EXPECT_DOUBLE_EQ(d.ponto.y, e.y) << c.nome << ": " << e.texto;
      }
      EXPECT_EQ(d.face, e.face) << c.nome << ": " << e.texto;
      EXPECT_EQ(d.tamanho, e.tamanho) << c.nome << ": " << e.texto;
      if (e.cor) {
        EXPECT_EQ(d.cor, *e.cor) << c.nome << ": " << e.texto;
      }
      EXPECT_EQ(d.kern, e.kern) << c.nome << ": " << e.texto;
    }
  }

  // The strip's time: a copy of the status item's title, monospaced-digit system font 13 medium, raised by
  // its 0.5 baseline offset above the strip's middle.
  barra->setEst(estadoDaFoto("amostra"));
  auto titulo = barra->tituloBarra();
  EXPECT_EQ(titulo.texto, " 18:42");
  EXPECT_EQ(titulo.fonte.fonte, gfx::Font::system(13, gfx::FontWeight::Medium));
  EXPECT_EQ(titulo.deslocamentoDaLinhaDeBase, 0.5);
  std::vector<TextoDesenhado> desenhados;
  tally::menubar::gravarTextos([&desenhados](const TextoDesenhado& t) { desenhados.push_back(t); });
  tally::menubar::retratoDaBarra(*barra, true);
  tally::menubar::gravarTextos({});
  ASSERT_EQ(desenhados.size(), 1u);
  EXPECT_EQ(desenhados[0].ponto.x, 28);
  EXPECT_DOUBLE_EQ(desenhados[0].ponto.y, (30 - tally::menubar::medir(" 18:42", titulo.fonte).height) / 2 - 0.5);
  EXPECT_EQ(desenhados[0].cor, branco);
}

}  // namespace
}  // namespace menubar_testing
