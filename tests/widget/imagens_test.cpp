#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/graphics/canvas.hpp"
#include "tests/support/test_support.hpp"
#include "widget/imagens.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

constexpr gfx::Color kVermelho{1, 0, 0, 1};
constexpr gfx::Color kAzul{0, 0, 1, 1};
constexpr gfx::Color kTopoDoCard{0.93, 0.95, 0.89, 1};
constexpr gfx::Color kBaseDoCard{0.87, 0.91, 0.79, 1};

Imagem cheia(int w, int h, gfx::Color cor) {
  gfx::Canvas c({double(w), double(h)});
  c.fillRect({0, 0, double(w), double(h)}, cor);
  return c.makeImage();
}

void expectCor(gfx::Color c, gfx::Color want, double tol = 0.01) {
  EXPECT_NEAR(c.red, want.red, tol);
  EXPECT_NEAR(c.green, want.green, tol);
  EXPECT_NEAR(c.blue, want.blue, tol);
  EXPECT_NEAR(c.alpha, want.alpha, tol);
}

// A fresh process as far as the images are concerned, in a private home.
class ImagensDoGrupo : public ::testing::Test {
 protected:
  void SetUp() override { detail::esquecerImagensDoGrupo(); }
  void TearDown() override { detail::esquecerImagensDoGrupo(); }

  fs::path noGrupo(const std::string& nome) { return *platform::containerForGroup(kGrupo) / nome; }
  // A real PNG of one colour, dated `quando` seconds after an arbitrary fixed moment.
  fs::path gravarPNG(const std::string& nome, int w, int h, gfx::Color cor, int quando) {
    fs::path p = noGrupo(nome);
    EXPECT_TRUE(cheia(w, h, cor).writePNG(p));
    datar(p, quando);
    return p;
  }
  void gravarBytes(const std::string& nome, const std::string& bytes, int quando) {
    fs::path p = noGrupo(nome);
    ASSERT_TRUE(platform::writeFileAtomically(p, bytes));
    datar(p, quando);
  }
  static void datar(const fs::path& p, int quando) {
    fs::last_write_time(p, DataDeModificacao(std::chrono::seconds(1'700'000'000 + quando)));
  }
  static DataDeModificacao data(int quando) { return DataDeModificacao(std::chrono::seconds(quando)); }

  testing_support::ScopedHome home;
};

// A loader that counts its runs and gives an image `largura` pixels wide, so results can be told apart.
struct Carregador {
  int vezes = 0;
  std::function<std::optional<Imagem>()> dando(int largura) {
    return [this, largura]() -> std::optional<Imagem> {
      ++vezes;
      return Imagem::blank(largura, 1);
    };
  }
  std::function<std::optional<Imagem>()> nada() {
    return [this]() -> std::optional<Imagem> {
      ++vezes;
      return std::nullopt;
    };
  }
};

TEST(ChaveDaImagem, NameWidthAndFlag) {
  struct Caso {
    std::optional<double> largura;
    bool refazer;
    const char* chave;
  } casos[] = {
      {330, false, "planta.png|330.0|false"},        {330, true, "planta.png|330.0|true"},
      {std::nullopt, false, "planta.png|0.0|false"}, {0.0, false, "planta.png|0.0|false"},
      {45.5, false, "planta.png|45.5|false"},        {0.1, true, "planta.png|0.1|true"},
      {1e-7, false, "planta.png|0.0000001|false"},   {1e21, false, "planta.png|1000000000000000000000.0|false"},
  };
  for (const Caso& c : casos) EXPECT_EQ(chaveDaImagem("planta.png", c.largura, c.refazer), c.chave);

  // Widths that differ in the last bit get keys of their own, and each reads back as its width.
  for (double w : {0.3 * 137, 0.1 + 0.2, 48.599999999999994}) {
    std::string chave = chaveDaImagem("x", w, false);
    std::string texto = chave.substr(2, chave.size() - 2 - 6);
    double lida = 0;
    std::from_chars(texto.data(), texto.data() + texto.size(), lida);
    EXPECT_EQ(lida, w) << chave;
  }
  EXPECT_NE(chaveDaImagem("x", 0.1 + 0.2, false), chaveDaImagem("x", 0.3, false));
}

TEST_F(ImagensDoGrupo, CacheServesAnEntryOnlyForItsDate) {
  Carregador l;
  EXPECT_EQ(imagemEmCache("a", data(1), l.dando(10))->pixelWidth(), 10);
  EXPECT_EQ(imagemEmCache("a", data(1), l.dando(11))->pixelWidth(), 10);  // hit
  EXPECT_EQ(l.vezes, 1);
  EXPECT_EQ(imagemEmCache("a", data(2), l.dando(12))->pixelWidth(), 12);  // new date: loaded, replaced
  EXPECT_EQ(imagemEmCache("a", data(1), l.dando(13))->pixelWidth(), 13);  // the old date is gone too
  EXPECT_EQ(l.vezes, 3);

  // A loader that gives nothing leaves the entry in place for its own date.
  EXPECT_FALSE(imagemEmCache("a", data(5), l.nada()));
  EXPECT_EQ(imagemEmCache("a", data(1), l.dando(14))->pixelWidth(), 13);
  EXPECT_FALSE(imagemEmCache("b", data(1), l.nada()));
  EXPECT_EQ(imagemEmCache("b", data(1), l.dando(15))->pixelWidth(), 15);
  EXPECT_EQ(l.vezes, 6);
}

TEST_F(ImagensDoGrupo, CacheIsEmptiedWholeOnInsertionAtSixteen) {
  Carregador l;
  for (int i = 0; i < 16; ++i) imagemEmCache("k" + std::to_string(i), data(0), l.dando(i + 1));
  for (int i = 0; i < 16; ++i) imagemEmCache("k" + std::to_string(i), data(0), l.dando(99));
  ASSERT_EQ(l.vezes, 16);

  // A failed load into the full cache does not empty it.
  EXPECT_FALSE(imagemEmCache("k16", data(0), l.nada()));
  EXPECT_EQ(imagemEmCache("k0", data(0), l.dando(99))->pixelWidth(), 1);

  // The 17th key: the cache is emptied and then holds only that entry.
  EXPECT_EQ(imagemEmCache("k16", data(0), l.dando(17))->pixelWidth(), 17);
  EXPECT_EQ(imagemEmCache("k16", data(0), l.dando(99))->pixelWidth(), 17);
  EXPECT_EQ(imagemEmCache("k0", data(0), l.dando(50))->pixelWidth(), 50);
  EXPECT_EQ(imagemEmCache("k15", data(0), l.dando(51))->pixelWidth(), 51);
}

TEST_F(ImagensDoGrupo, ReplacingAnEntryInAFullCacheAlsoEmptiesIt) {
  Carregador l;
  for (int i = 0; i < 16; ++i) imagemEmCache("k" + std::to_string(i), data(0), l.dando(i + 1));
  EXPECT_EQ(imagemEmCache("k5", data(1), l.dando(60))->pixelWidth(), 60);
  EXPECT_EQ(imagemEmCache("k5", data(1), l.dando(99))->pixelWidth(), 60);
  EXPECT_EQ(imagemEmCache("k0", data(0), l.dando(61))->pixelWidth(), 61);
}

TEST_F(ImagensDoGrupo, OneVersionIsLoadedOnceAcrossThreads) {
  std::atomic<int> vezes{0};
  std::atomic<bool> partir{false};
  std::atomic<int> comImagem{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      while (!partir) std::this_thread::yield();
      auto img = imagemEmCache("p", data(0), [&]() -> std::optional<Imagem> {
        ++vezes;
        return Imagem::blank(4, 4);
      });
      if (img) ++comImagem;
    });
  partir = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(vezes, 1);
  EXPECT_EQ(comImagem, 8);
}

TEST_F(ImagensDoGrupo, UnchangedFileIsNotReadAgainAndAReplacedOneIs) {
  gravarPNG("planta.png", 30, 20, kVermelho, 0);
  auto primeira = imagemDoGrupo("planta.png", std::nullopt, false);
  ASSERT_TRUE(primeira);
  expectCor(primeira->pixelAt(5, 5), kVermelho);

  // Contents spoiled under the same date: still served, so the contents were not read.
  gravarBytes("planta.png", "not a picture", 0);
  auto segunda = imagemDoGrupo("planta.png", std::nullopt, false);
  ASSERT_TRUE(segunda);
  expectCor(segunda->pixelAt(5, 5), kVermelho);

  // A new date makes it read again: the spoiled file gives nothing, and the old entry stays for its date.
  datar(noGrupo("planta.png"), 1);
  EXPECT_FALSE(imagemDoGrupo("planta.png", std::nullopt, false));
  datar(noGrupo("planta.png"), 0);
  EXPECT_TRUE(imagemDoGrupo("planta.png", std::nullopt, false));

  // The main application writes a new picture: decoded at once.
  gravarPNG("planta.png", 30, 20, kAzul, 2);
  auto terceira = imagemDoGrupo("planta.png", std::nullopt, false);
  ASSERT_TRUE(terceira);
  expectCor(terceira->pixelAt(5, 5), kAzul);
}

TEST_F(ImagensDoGrupo, EachWidthAndFlagHasItsOwnEntryAndSize) {
  gravarPNG("terreno.png", 300, 120, kVermelho, 0);
  struct Caso {
    std::optional<double> largura;
    bool refazer;
    gfx::Size tamanho;
  } casos[] = {
      {std::nullopt, false, {300, 120}},  // full size
      {50, false, {100, 40}},             // twice the width, aspect kept
      {25, false, {50, 20}},
      {50, true, {116, 56}},     // the 100 x 40 thumbnail on its card
      {0.0, false, {300, 120}},  // no thumbnail can be made: the full picture
      {-3, false, {300, 120}},
      {1e9, false, {300, 120}},
  };
  for (const Caso& c : casos) {
    auto img = imagemDoGrupo("terreno.png", c.largura, c.refazer);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), c.tamanho) << c.largura.value_or(-1) << " " << c.refazer;
  }
  // All of them were kept apart: with the contents spoiled under the same date each is still served.
  gravarBytes("terreno.png", "spoiled", 0);
  for (const Caso& c : casos) {
    auto img = imagemDoGrupo("terreno.png", c.largura, c.refazer);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), c.tamanho);
  }
}

TEST_F(ImagensDoGrupo, FilesThatGiveNoPictureLeaveTheCacheAlone) {
  Carregador l;
  for (int i = 0; i < 16; ++i) imagemEmCache("k" + std::to_string(i), data(0), l.dando(1));

  std::string png = *cheia(8, 8, kAzul).encodePNG();
  gravarBytes("corrompida.png", "\x89PNG\r\n\x1a\n but nothing after", 0);
  gravarBytes("cortada.png", png.substr(0, png.size() - 20), 0);
  gravarBytes("vazia.png", "", 0);
  gravarPNG("enorme.png", 8200, 1, kAzul, 0);  // wider than any picture is decoded
  fs::create_directories(noGrupo("pasta.png"));
  gravarPNG("fora.png", 8, 8, kAzul, 0);
  for (const char* nome : {"ausente.png", "corrompida.png", "cortada.png", "vazia.png", "enorme.png", "pasta.png",
                           "../Z7W3Q9K2R5.com.tallyhop/fora.png", "", ".."}) {
    EXPECT_FALSE(imagemDoGrupo(nome, 50, false)) << nome;
    EXPECT_FALSE(imagemDoGrupo(nome, std::nullopt, true)) << nome;
  }
  for (int i = 0; i < 16; ++i) imagemEmCache("k" + std::to_string(i), data(0), l.dando(1));
  EXPECT_EQ(l.vezes, 16);
}

TEST_F(ImagensDoGrupo, ContainerIsAskedForOnceAndKept) {
  testing_support::TempDir outro;
  fs::path arquivo = outro.path() / "arquivo";
  testing_support::writeText(arquivo, "x");

  // No container at first use (the home is under a file): none for the rest of the process.
  platform::setHomeOverride(arquivo / "home");
  EXPECT_FALSE(imagemDoGrupo("planta.png", 50, false));
  platform::setHomeOverride(home.path() / "home");
  gravarPNG("planta.png", 30, 20, kVermelho, 0);
  EXPECT_FALSE(imagemDoGrupo("planta.png", 50, false));

  // Found at first use: that folder stays in use when the home moves.
  detail::esquecerImagensDoGrupo();
  EXPECT_TRUE(imagemDoGrupo("planta.png", std::nullopt, false));
  platform::setHomeOverride(outro.path() / "home");
  EXPECT_TRUE(imagemDoGrupo("planta.png", 50, false));
  platform::setHomeOverride(home.path() / "home");
}

TEST(RefazerImagem, PictureCentredOnAGradientCard) {
  struct Caso {
    int w, h;
    gfx::Size card;
    double x;  // left edge of the picture on the card
  } casos[] = {
      {100, 40, {116, 56}, 8},      // 100 + 16 is wider than 1.75 x 56 = 98
      {40, 100, {203, 116}, 81.5},  // at least 1.75 x 116 wide
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.w);
    Imagem card = refazerImagem(cheia(c.w, c.h, kVermelho));
    ASSERT_FALSE(card.isEmpty());
    EXPECT_EQ(card.size(), c.card);
    int x0 = int(std::ceil(c.x)), x1 = int(std::floor(c.x + c.w)) - 1;
    // The picture fills its rectangle and nothing else: 8 above, 8 below.
    for (auto [x, y] : {std::pair{x0, 8}, {x1, 8}, {x0, 8 + c.h - 1}, {x1, 8 + c.h - 1}})
      expectCor(card.pixelAt(x, y), kVermelho);
    for (auto [x, y] : {std::pair{x0, 7}, {x0, 8 + c.h}, {int(c.x) - 1, 20}, {x1 + 2, 20}}) {
      gfx::Color p = card.pixelAt(x, y);
      EXPECT_LT(p.red, 0.95) << x << "," << y;
      EXPECT_GT(p.green, 0.9) << x << "," << y;
    }
    // The gradient runs from the top edge to the bottom edge, opaque everywhere.
    expectCor(card.pixelAt(0, 0), kTopoDoCard);
    expectCor(card.pixelAt(0, int(c.card.height) - 1), kBaseDoCard);
    gfx::Color meio = card.pixelAt(2, int(c.card.height) / 2);
    EXPECT_NEAR(meio.green, (kTopoDoCard.green + kBaseDoCard.green) / 2, 0.01);
    EXPECT_NEAR(card.pixelAt(int(c.card.width) - 1, int(c.card.height) - 1).alpha, 1, 1e-9);
  }
}

TEST(RefazerImagem, EmptyPictureGivesABareCardAndAHugeOneNone) {
  Imagem vazia = refazerImagem(Imagem());
  EXPECT_EQ(vazia.size(), (gfx::Size{28, 16}));
  expectCor(vazia.pixelAt(14, 0), kTopoDoCard);
  // 16000 high would need a card 28000 wide: more than can be drawn.
  EXPECT_TRUE(refazerImagem(Imagem::blank(10, 16000)).isEmpty());
}

}  // namespace
