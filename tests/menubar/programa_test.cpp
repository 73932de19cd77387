// The real application with the real plug-in bundle, spoken to as its page.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/graphics/image.hpp"

#include "tests/menubar/fixture.hpp"
#include "tests/menubar/pagina.hpp"
#include "tests/support/test_support.hpp"

namespace menubar_testing {
namespace {

using platform::Json;
namespace fs = std::filesystem;

// A request to the TallyNativo plug-in, answered under the same id.
Json chamada(int id, const char* metodo, Json opcoes) {
  return {{"call", id}, {"plugin", "TallyNativo"}, {"method", metodo}, {"options", std::move(opcoes)}};
}

TEST(MenubarPrograma, ThePageReachesTheRealPlugInThroughTheApplication) {
  testing_support::TempDir home;
  testing_support::Program p;
  // The argument domain wins over what the plug-in registers.
  ASSERT_TRUE(iniciarApp(p, home.path().string(), {"-macNotchSempre", "NO"}));
  // All three calls go out before any answer is read; answers are matched by id. The bad PNG text
  // still lets barraMac resolve.
  p.send(chamada(1, "barraMac", {{"fase", "foco"}, {"fim", 4.1e12}, {"plantaPng", "data:image/png;base64,AAAA"}}));
  p.send(chamada(2, "opcoesMac", {{"barra", false}}));
  p.send(chamada(3, "videoMac", {{"codigo", "c"}}));
  auto r1 = p.answer(1), r2 = p.answer(2), r3 = p.answer(3);
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_FALSE(r1->contains("reject")) << *r1;
  EXPECT_EQ((*r2)["resolve"],
            (Json{{"macBarra", false}, {"macNotch", true}, {"macBarraTempo", true}, {"macNotchSempre", false}}));
  // A video request with no token is rejected with "dados".
  EXPECT_EQ((*r3)["reject"], "dados");
  // Stored in the application's own defaults.
  EXPECT_EQ(testing_support::readText(home.path() / "defaults" / "com.tallyhop.app" / "macBarra.json"), "false");
  // Closing the page's input ends the program, which should exit with 0.
  p.closeInput();
  EXPECT_EQ(p.waitForExit(20), 0);
}

}  // namespace
}  // namespace menubar_testing

namespace menubar_testing {
namespace {

// The menu text of the idle state.
const std::string kMenuParado = std::string("[cabeçalho] Nenhum foco agora\n———\n  Começar foco · 25 min  ‹9×11›\n———\n"
                                             "  Hoje 0 min de 6h  ·  Zurod 88 dias  ‹11×11›\n———\n") +
                                 kFimPt;

TEST(MenubarPrograma, ScreenshotModeWritesItsFilesFromTheRealProgram) {
  testing_support::TempDir home;
  // Two folder levels that do not exist yet.
  fs::path pasta = home.path() / "prints" / "novas";  // made when missing
  testing_support::Program p;
  ASSERT_TRUE(iniciarApp(p, home.path().string(), {"-macPrints", pasta.string()}, {"LANGUAGE=pt_BR", "TZ=UTC"}));
  // The run starts 6 s after the plug-in; the input stays open until it is over.
  const std::set<std::string> nomes = {
      "menubar-escuro-v2.png", "menubar-claro-v2.png", "menubar-cabecalho-escuro-v3.png",
      "menubar-cabecalho-claro-v3.png", "menubar-menu-v3.txt", "menubar-menu-parado-v3.txt",
      "menubar-cabecalho-parado-v3.png", "notch-fechado-v2.png", "notch-aberto-v2.png", "notch-pilula-v2.png",
      "notch-pilula-aberta-v2.png", "menubar-pausado-v2.png", "notch-aberto-pausado-v2.png", "menubar-pausa-v2.png",
      "notch-aberto-pausa-v2.png", "menubar-cabecalho-pausa-v2.png", "notch-fechado-pausa-v3.png",
      "notch-fechado-pausado-v3.png", "notch-fechado-longa-v3.png", "notch-aberto-longa-v3.png",
      "notch-fechado-livre-v3.png", "notch-aberto-livre-v3.png", "notch-fechado-parado-v3.png",
      "notch-aberto-parado-v3.png", "notch-pilula-aberta-parado-v3.png", "menubar-escuro-convidado.png",
      "menubar-cabecalho-convidado.png", "menubar-cabecalho-claro-convidado.png", "menubar-menu-convidado-v3.txt",
      "notch-fechado-convidado.png", "notch-aberto-convidado.png", "notch-pilula-aberta-convidado.png",
      "menubar-menu-outro.txt", "menubar-escuro-outro.png", "menubar-cabecalho-outro-escuro.png",
      "menubar-cabecalho-outro-claro.png", "notch-fechado-outro.png", "notch-aberto-outro.png",
      "notch-pilula-aberta-outro.png", "notch-aberto-outro-pausado.png", "notch-aberto-outro-cronometro.png",
      "menubar-menu-outro-sala.txt", "notch-aberto-outro-sala.png", "menubar-cabecalho-outro-sala.png",
      "notch-aberto-outro-sala-pausada.png", "menubar-cabecalho-outro-sala-pausada.png",
      "menubar-menu-anfitriao.txt", "notch-aberto-anfitriao-v2.png"};
  ASSERT_EQ(nomes.size(), 48u);
  auto achados = [&] {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pasta, ec)) out.insert(e.path().filename().string());
    return out;
  };
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Checks about once a second, up to 60 s, until all 48 files exist; it stops early if the
  // program exits.
  while (achados().size() < 48 && std::chrono::steady_clock::now() < limite)
    if (p.waitForExit(1) != -1) break;
  p.closeInput();
  EXPECT_EQ(p.waitForExit(20), 0);
  EXPECT_EQ(achados(), nomes);

  for (const auto& nome : nomes) {
    if (nome.ends_with(".txt")) continue;
    auto png = platform::graphics::Image::readPNG(pasta / nome);
    ASSERT_TRUE(png) << nome;
    std::pair<int, int> tamanho{png->pixelWidth(), png->pixelHeight()};
    // Header cards are 624 × 228 pixels; the other strips are 60 pixels high and wider than 150
    // pixels.
    if (nome.rfind("menubar-cabecalho", 0) == 0) {
      EXPECT_EQ(tamanho, (std::pair{624, 228})) << nome;
    } else if (nome.rfind("menubar-", 0) == 0) {
      EXPECT_EQ(tamanho.second, 60) << nome;
      // The strip is 46 points wider than its title; without one it is 92 × 60 pixels.
      if (nome == "menubar-escuro-outro.png")
        EXPECT_EQ(tamanho.first, 92);
      else
        EXPECT_GT(tamanho.first, 150) << nome;
    } else {
      // Both forms: the headless screen has no notch, so the notch form is the capsule too.
      bool aberto = nome.find("aberto") != std::string::npos || nome.find("aberta") != std::string::npos;
      // With no notch, open panels are 840 × 276 pixels and closed ones 336 × 56.
      auto esperado = aberto ? std::pair{840, 276} : std::pair{336, 56};
      EXPECT_EQ(tamanho, esperado) << nome;
    }
  }
  EXPECT_EQ(testing_support::readText(pasta / "menubar-menu-parado-v3.txt"), kMenuParado);
  std::string convidado = testing_support::readText(pasta / "menubar-menu-convidado-v3.txt");
  auto nl = convidado.find('\n');
  EXPECT_TRUE(convidado.starts_with("[cabeçalho] Foco · 18:")) << convidado;
  EXPECT_TRUE(convidado.substr(0, nl).ends_with(" · Sala de Zorvela · o anfitrião controla o tempo")) << convidado;
  // The guest's menu after its header must equal the idle menu from the "Hoje" section on, with no
  // "Começar foco" line.
  std::string resto = kMenuParado;
  resto = resto.substr(resto.find("———\n  Hoje"));
  EXPECT_EQ(convidado.substr(nl + 1), resto) << "a guest gets no session action";
}

}  // namespace
}  // namespace menubar_testing
