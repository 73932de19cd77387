// Screenshot mode inside the process: when it starts, what it leaves behind, and folders it cannot use.
#include "platform/foundation/defaults.hpp"
#include "platform/graphics/image.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

namespace fs = std::filesystem;

std::size_t arquivos(const fs::path& pasta) {
  std::error_code ec;
  std::size_t n = 0;
  // The error code makes a missing folder count as zero instead of throwing.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta, ec)) ++n;
  return n;
}

TEST_F(BarraTest, TheRunStartsSixSecondsAfterInitAndLeavesTheSampleState) {
  fs::path pasta = home.path() / "fotos";
  platform::UserDefaults::standard().set("macPrints", pasta.string());
  iniciar();
  rodar();
  barra->setEst({{"semConta", true}});
  // 5.9 s after init nothing is written; the further 0.2 s makes 6.1 s, past the start.
  clock.advance(5.9);
  EXPECT_FALSE(fs::exists(pasta));
  clock.advance(0.2);
  EXPECT_EQ(arquivos(pasta), 48u);
  // The run ends in its sample state, replacing the signed-out state set before it.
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

TEST_F(BarraTest, TheNotchFormFollowsTheScreensAndIsTheCapsuleWithoutANotch) {
  iniciar();
  auto png = [](const fs::path& f) {
    auto i = platform::graphics::Image::readPNG(f);
    EXPECT_TRUE(i) << f;
    // An unreadable file falls back to a blank 1 × 1 image, so the remaining checks still run.
    return i.value_or(platform::graphics::Image::blank(1, 1));
  };
  // No notched screen: the notch form draws exactly the no-notch pictures.
  fs::path sem = home.path() / "sem";
  barra->prints(sem.string());
  // Without a notched screen, the notch form's files match the capsule's byte for byte.
  EXPECT_EQ(testing_support::readText(sem / "notch-fechado-v2.png"), testing_support::readText(sem / "notch-pilula-v2.png"));
  EXPECT_EQ(testing_support::readText(sem / "notch-aberto-v2.png"),
            testing_support::readText(sem / "notch-pilula-aberta-v2.png"));
  EXPECT_EQ(png(sem / "notch-fechado-v2.png").pixelAt(0, 0).alpha, 0) << "four round corners";

  // A notched screen from the environment: the shape hangs from the top edge, its top corners square.
  setenv("TALLYHOP_SCREEN", "1512x982,notch=185x32", 1);
  ui::Screen::setScreens({});
  fs::path com = home.path() / "com";
  barra->prints(com.string());
  // The variable is removed and the screens cleared right after the run, so later drawing sees a
  // plain screen again.
  unsetenv("TALLYHOP_SCREEN");
  ui::Screen::setScreens({});
  // Closed 634 × 64 and open 840 × 328 pixels: both top corners opaque black, both bottom corners
  // transparent.
  for (auto [nome, w, h] : {std::tuple{"notch-fechado-v2.png", 634, 64}, {"notch-aberto-v2.png", 840, 328}}) {
    auto i = png(com / nome);
    EXPECT_EQ(i.pixelWidth(), w) << nome;
    EXPECT_EQ(i.pixelHeight(), h) << nome;
    EXPECT_EQ(i.pixelAt(0, 0), platform::graphics::Color::black()) << nome;
    EXPECT_EQ(i.pixelAt(w - 1, 0), platform::graphics::Color::black()) << nome;
    EXPECT_EQ(i.pixelAt(0, h - 1).alpha, 0) << nome;
    EXPECT_EQ(i.pixelAt(w - 1, h - 1).alpha, 0) << nome;
  }
  EXPECT_EQ(png(com / "notch-pilula-v2.png").pixelWidth(), 336);
}

TEST_F(BarraTest, AFolderThatCannotBeWrittenGivesOneLineAndNoFiles) {
  iniciar();
  testing_support::writeText(home.path() / "arquivo", "x");
  // A path under a regular file cannot be made, nor can the empty path.
  for (const std::string& pasta : {(home.path() / "arquivo" / "sub").string(), std::string()}) {
    logs.clear();
    barra->prints(pasta);
    // Each gives one start line and one "sem escrita" line; the state stays foco, and the file in
    // the way is untouched.
    EXPECT_EQ(logs.count("[TallyMenuBar] prints: sem escrita em " + pasta), 1u) << pasta;
    EXPECT_EQ(logs.count("[TallyMenuBar] prints em " + pasta + " (fonte MontserratThin-SemiBold)"), 1u);
    EXPECT_EQ(barra->fase(), "foco");
  }
  EXPECT_EQ(testing_support::readText(home.path() / "arquivo"), "x");
}

}  // namespace
}  // namespace menubar_testing
