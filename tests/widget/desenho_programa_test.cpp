// The real TallyWidget program drawing its entries to PNG, as the widget host's "render" request asks.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/clock.hpp"
#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"
#include "tests/support/test_support.hpp"
#include "widget/fonte_cores.hpp"
#include "widget/medio.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
namespace gfx = platform::graphics;

namespace {

// Path of the built widget program inside the app bundle; every test here runs it as a separate
// process instead of calling the drawing code directly.
const std::string kPrograma =
    std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/PlugIns/TallyWidget.appex/Contents/MacOS/TallyWidget";

// Result of one run of the program; `status` stays -1 when the process could not be started or did
// not exit normally, for example when killed by a signal.
struct Saida {
  int status = -1;
  std::string texto;  // standard output and error
};

class DesenhoPeloPrograma : public ::testing::Test {
 protected:
  // Runs before each test, so every render finds the suppressions file and a small tree picture,
  // planta.png, already in the group container. A failed write stops the test here.
  void SetUp() override {
    // fontconfig keeps its configuration until exit; the sanitizer build of the program would report it.
    supressoes = saidas.path() / "lsan.supp";
    testing_support::writeText(supressoes, "leak:libfontconfig.so\n");
    gfx::Canvas c({40, 60});
    c.fillRect({14, 10, 12, 50}, gfx::Color{0.35, 0.55, 0.25, 1});
    c.fill(gfx::Path::ellipse({4, 0, 32, 24}), gfx::Color{0.3, 0.6, 0.3, 1});
    ASSERT_TRUE(c.makeImage().writePNG(*platform::containerForGroup(kGrupo) / "planta.png"));
  }

  // Builds one shell line. TALLYHOP_HOME points the program at this test's home, where
  // `gravarDados` stored the record. TZ and LC_ALL are fixed so the drawing does not depend on the
  // machine. `argumentos` is appended unquoted, so callers quote their own paths.
  Saida rodar(const std::string& argumentos) {
    std::string lsan = "print_suppressions=0:suppressions=" + supressoes.string();
    // Keeps any sanitizer options already set outside by putting them first. For example,
    // "verbosity=1" becomes "verbosity=1:print_suppressions=0:suppressions=…".
    if (const char* antes = std::getenv("LSAN_OPTIONS"); antes && *antes) lsan = std::string(antes) + ":" + lsan;
    std::string comando = "TALLYHOP_HOME='" + platform::homeFolder().string() + "' TZ=America/Sao_Paulo LC_ALL=pt_BR.UTF-8 " +
                          "LSAN_OPTIONS='" + lsan + "' '" + kPrograma + "' " + argumentos + " 2>&1";
    Saida s;
    FILE* p = ::popen(comando.c_str(), "r");
    if (!p) return s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.texto.append(buf, n);
    int w = ::pclose(p);
    s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return s;
  }

  // Draws the stored record with the real program and reads the picture back.
  std::optional<gfx::Image> desenhar(const TallyWidgetDados& d, const std::string& nome,
                                     const std::string& opcoes = "") {
    // The record is stored before each run, so the program always draws the latest `d`. EXPECT
    // lets the render still be tried if storing fails.
    EXPECT_TRUE(gravarDados(d, Gravador::Acao));
    platform::fs::path png = saidas.path() / (nome + ".png");
    // Small is the default family unless the options name one. For example, "--scheme dark" gives
    // "render --family small --scheme dark --out '…'".
    const char* familia = opcoes.find("--family") == std::string::npos ? "--family small " : "";
    Saida s = rodar("render " + std::string(familia) + opcoes + " --out '" + png.string() + "'");
    EXPECT_EQ(s.status, 0) << s.texto;
    // Any output at all fails the test, including a sanitizer report or a warning on standard
    // error.
    EXPECT_EQ(s.texto, "");
    // Empty when no picture could be read back from the output path.
    return gfx::Image::readPNG(png);
  }

  // A tolerance of 0.02 on each channel allows for smoothing and rounding in the rendered pixels.
  static void esperarCor(gfx::Color c, gfx::Color esperada) {
    EXPECT_NEAR(c.red, esperada.red, 0.02);
    EXPECT_NEAR(c.green, esperada.green, 0.02);
    EXPECT_NEAR(c.blue, esperada.blue, 0.02);
    EXPECT_NEAR(c.alpha, esperada.alpha, 0.02);
  }

  testing_support::ScopedHome home;
  testing_support::TempDir saidas;
  platform::fs::path supressoes;
  // Read once, when the fixture is built; the focus times below are offsets from it in
  // milliseconds (60000 per minute).
  double agora = platform::SystemClock().nowMs();
};

// The base record: Portuguese, 75 of 120 goal minutes, a streak of 7. Each test changes its own
// copy.
TallyWidgetDados registro() {
  TallyWidgetDados d;
  d.idioma = "pt";
  d.hojeMin = 75;
  d.metaMin = 120;
  d.streak = 7;
  return d;
}

}  // namespace

TEST_F(DesenhoPeloPrograma, SmallWidgetForARunningAPausedAndTodaysGoal) {
  TallyWidgetDados rodando = registro();
  // Running: started 5 minutes ago, ending in 20, on cycle 2 of 4.
  rodando.atualizado = agora;
  rodando.focoInicio = agora - 5 * 60000.0;
  rodando.focoFim = agora + 20 * 60000.0;
  rodando.focoFase = "foco";
  rodando.ciclo = 2;
  rodando.ciclos = 4;

  TallyWidgetDados pausado = registro();
  // Paused in the break phase, with 187 left of a total of 300.
  pausado.focoPausado = true;
  pausado.focoFase = "pausa";
  pausado.focoResto = 187;
  pausado.focoTotal = 300;

  // With no focus fields set, the record shows only today's goal.
  TallyWidgetDados meta = registro();

  for (auto [d, nome] : {std::pair{rodando, "rodando"}, std::pair{pausado, "pausado"}, std::pair{meta, "meta"}}) {
    SCOPED_TRACE(nome);
    auto claro = desenhar(d, nome);
    ASSERT_TRUE(claro);
    // 170 points square at two pixels a point, the paper background beside the dial.
    EXPECT_EQ(claro->pixelWidth(), 340);
    EXPECT_EQ(claro->pixelHeight(), 340);
    // Pixel (8, 170) is at the left edge, halfway down the 340-pixel picture.
    esperarCor(claro->pixelAt(8, 170), papel);
    esperarCor(claro->pixelAt(0, 0), gfx::Color::clear());  // outside the rounded corner

    // Dark: the green gradient, lighter at the top than at the bottom.
    auto escuro = desenhar(d, std::string(nome) + "-escuro", "--scheme dark");
    ASSERT_TRUE(escuro);
    EXPECT_EQ(escuro->pixelWidth(), 340);
    // Rows 6 and 333 lie just inside the top and bottom of the 340-pixel picture.
    gfx::Color topo = escuro->pixelAt(170, 6), base = escuro->pixelAt(170, 333);
    EXPECT_NEAR(topo.green, fundoEscuroTopo.green, 0.03);
    EXPECT_NEAR(base.green, fundoEscuroBase.green, 0.03);
  }

  // Tinted by the desktop: drawn over its backdrop rather than on the widget's own background.
  auto acentuado = desenhar(meta, "meta-acentuado", "--mode accented");
  ASSERT_TRUE(acentuado);
  EXPECT_EQ(acentuado->pixelWidth(), 340);
  // In accented mode the background is no longer paper: red moves by more than 0.3.
  EXPECT_GT(std::abs(acentuado->pixelAt(8, 170).red - papel.red), 0.3);
}

TEST_F(DesenhoPeloPrograma, TheEntryAtAGivenDate) {
  TallyWidgetDados d = registro();
  d.atualizado = agora;
  d.focoInicio = agora - 5 * 60000.0;
  d.focoFim = agora + 20 * 60000.0;
  d.focoFase = "foco";
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  platform::fs::path png = saidas.path() / "depois.png";
  char at[32];
  // "%.0f" prints the millisecond time without decimals. For example, 1700000000000 plus 600000
  // prints as "1700000600000", ten minutes on.
  std::snprintf(at, sizeof at, "%.0f", agora + 10 * 60000.0);
  Saida s = rodar("render --family small --at " + std::string(at) + " --out '" + png.string() + "'");
  // Unlike `desenhar`, this only requires exit status 0; output on the pipe is allowed.
  ASSERT_EQ(s.status, 0) << s.texto;
  auto img = gfx::Image::readPNG(png);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 340);
}

TEST_F(DesenhoPeloPrograma, EveryFamilyInBothSchemes) {
  struct Familia {
    const char* nome;
    int largura, altura;  // pixels
    gfx::Color claro;
    bool gradienteNoEscuro;
  } familias[] = {{"small", 340, 340, papel, true},
                  {"medium", 728, 340, papel, true},
                  // The large widget keeps its cream in the dark too.
                  {"large", 728, 764, paleta::creme, false}};
  TallyWidgetDados d = registro();
  // Minutes for each of the seven days, plus a night scene with a moon and a particle kind, so the
  // larger families have something to lay out.
  d.semana = {30, 0, 75, 48, 110, 64, 75};
  d.chacara = "Minha chácara";
  CenaClima noite;
  noite.ceu = {"#8fc3ea", "#f6f1dc"};
  noite.ceuEscuro = {"#0e1a33", "#4a5878"};
  noite.noite = true;
  noite.lua = "#f2eccc";
  noite.particula = "vagalume";
  d.cena = noite;
  TallyWidgetDados fora = registro();
  fora.semConta = true;

  for (const Familia& f : familias) {
    for (const char* esquema : {"light", "dark"}) {
      SCOPED_TRACE(std::string(f.nome) + " " + esquema);
      const std::string opcoes = std::string("--family ") + f.nome + " --scheme " + esquema;
      auto img = desenhar(d, std::string(f.nome) + "-" + esquema, opcoes);
      ASSERT_TRUE(img);
      EXPECT_EQ(img->pixelWidth(), f.largura);
      EXPECT_EQ(img->pixelHeight(), f.altura);
      const bool escuro = std::string(esquema) == "dark";
      // Dark families with a gradient are checked by the green of the top and bottom rows. Every
      // other case checks the left edge at mid-height against the light colour, which for the
      // large family is cream in both schemes.
      if (escuro && f.gradienteNoEscuro) {
        EXPECT_NEAR(img->pixelAt(f.largura / 2, 3).green, fundoEscuroTopo.green, 0.03);
        EXPECT_NEAR(img->pixelAt(f.largura / 2, f.altura - 4).green, fundoEscuroBase.green, 0.03);
      } else {
        esperarCor(img->pixelAt(6, f.altura / 2), f.claro);
      }

      // Signed out: the sign-in view, never a dial, whatever the family.
      auto semConta = desenhar(fora, std::string(f.nome) + "-" + esquema + "-sem-conta", opcoes);
      ASSERT_TRUE(semConta);
      EXPECT_EQ(semConta->pixelWidth(), f.largura);
    }
  }
}

TEST_F(DesenhoPeloPrograma, TheDialReachesIntoTheMarginsUnclipped) {
  // The small dial is 156 across in 138 of content: its outermost ticks lie 8 from the edge, drawn whole.
  TallyWidgetDados d = registro();
  auto img = desenhar(d, "marcas");
  ASSERT_TRUE(img);
  // Column 170 is the centre of the 340-pixel picture. The tick must be clearly darker in green
  // than paper.
  gfx::Color marca = img->pixelAt(170, 20);  // tick 0, 10 points down at the top centre
  EXPECT_LT(marca.green, papel.green - 0.15);
  esperarCor(img->pixelAt(170, 8), papel);  // above it, the paper

  TallyWidgetDados fora = d;
  fora.semConta = true;
  auto semConta = desenhar(fora, "marcas-sem-conta");
  ASSERT_TRUE(semConta);
  // Signed out, the same point is plain paper, so no tick is drawn there.
  esperarCor(semConta->pixelAt(170, 20), papel);
}
