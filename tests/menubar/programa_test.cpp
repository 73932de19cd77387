// The real application with the real plug-in bundle, spoken to as its page.
#include <gtest/gtest.h>

#include "tests/menubar/pagina.hpp"
#include "tests/support/test_support.hpp"

namespace menubar_testing {
namespace {

using platform::Json;

Json chamada(int id, const char* metodo, Json opcoes) {
  return {{"call", id}, {"plugin", "TallyNativo"}, {"method", metodo}, {"options", std::move(opcoes)}};
}

TEST(MenubarPrograma, ThePageReachesTheRealPlugInThroughTheApplication) {
  testing_support::TempDir home;
  Pagina p;
  // The argument domain wins over what the plug-in registers.
  ASSERT_TRUE(p.iniciar(home.path().string(), {"-macNotchSempre", "NO"}));
  p.escrever(chamada(1, "barraMac", {{"fase", "foco"}, {"fim", 4.1e12}, {"plantaPng", "data:image/png;base64,AAAA"}}));
  p.escrever(chamada(2, "opcoesMac", {{"barra", false}}));
  p.escrever(chamada(3, "videoMac", {{"codigo", "c"}}));
  auto r1 = p.resposta(1), r2 = p.resposta(2), r3 = p.resposta(3);
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_FALSE(r1->contains("reject")) << *r1;
  EXPECT_EQ((*r2)["resolve"],
            (Json{{"macBarra", false}, {"macNotch", true}, {"macBarraTempo", true}, {"macNotchSempre", false}}));
  EXPECT_EQ((*r3)["reject"], "dados");
  // Stored in the application's own defaults.
  EXPECT_EQ(testing_support::readText(home.path() / "defaults" / "com.tallyhop.app" / "macBarra.json"), "false");
  p.fechar();
  EXPECT_EQ(p.esperarFim(20), 0);
}

}  // namespace
}  // namespace menubar_testing
