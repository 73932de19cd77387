// Screenshot mode inside the process: when it starts, what it leaves behind, and folders it cannot use.
#include "platform/foundation/defaults.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

namespace fs = std::filesystem;

std::size_t arquivos(const fs::path& pasta) {
  std::error_code ec;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta, ec)) ++n;
  return n;
}

TEST_F(BarraTest, TheRunStartsSixSecondsAfterInitAndLeavesTheSampleState) {
  fs::path pasta = home.path() / "fotos";
  platform::UserDefaults::standard().set("macPrints", pasta.string());
  iniciar();
  rodar();
  barra->setEst({{"semConta", true}});
  clock.advance(5.9);
  EXPECT_FALSE(fs::exists(pasta));
  clock.advance(0.2);
  EXPECT_EQ(arquivos(pasta), 48u);
  EXPECT_EQ(barra->fase(), "foco");
  EXPECT_EQ(barra->num("streak"), 88);
  EXPECT_FALSE(barra->cabecalho);
  EXPECT_TRUE(logs.contains("[TallyMenuBar] prints em " + pasta.string() + " (fonte MontserratThin-SemiBold)"));

  // A second run replaces every file, leaving no temporary ones behind.
  fs::resize_file(pasta / "notch-aberto-v2.png", 0);
  barra->prints(pasta.string());
  EXPECT_EQ(arquivos(pasta), 48u);
  EXPECT_GT(fs::file_size(pasta / "notch-aberto-v2.png"), 1000u);
}

TEST_F(BarraTest, AFolderThatCannotBeWrittenGivesOneLineAndNoFiles) {
  iniciar();
  testing_support::writeText(home.path() / "arquivo", "x");
  for (const std::string& pasta : {(home.path() / "arquivo" / "sub").string(), std::string()}) {
    logs.clear();
    barra->prints(pasta);
    EXPECT_EQ(logs.count("[TallyMenuBar] prints: sem escrita em " + pasta), 1u) << pasta;
    EXPECT_EQ(logs.count("[TallyMenuBar] prints em " + pasta + " (fonte MontserratThin-SemiBold)"), 1u);
    EXPECT_EQ(barra->fase(), "foco");
  }
  EXPECT_EQ(testing_support::readText(home.path() / "arquivo"), "x");
}

}  // namespace
}  // namespace menubar_testing
