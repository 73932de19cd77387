/*
 * Checks the widget store: lerDados reads the group's widget.json, uses the group's defaults suite
 * only when that file cannot be read, and otherwise returns the signed-out default whose idioma
 * comes from the preferred languages. gravarDados writes file and suite by a rule per Gravador,
 * urlNoGrupo and urlDoWidgetJson resolve group paths, and lerDadosDoArquivo ignores the suite.
 * Each test gets a private home from ScopedHome and pinned languages from Idiomas.
 */
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/defaults.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"

using namespace tally;
using testing_support::readText;
using testing_support::writeText;

namespace {

// The override holds the address of lista_, so the pinned languages last only while this object
// lives.
class Idiomas {
 public:
  explicit Idiomas(std::vector<std::string> l) : lista_(std::move(l)) {
    platform::setPreferredLanguagesOverride(&lista_);
  }
  ~Idiomas() { platform::setPreferredLanguagesOverride(nullptr); }

 private:
  std::vector<std::string> lista_;
};

class Armazem : public ::testing::Test {
 protected:
  platform::fs::path raiz() const { return home.path() / "home"; }
  platform::fs::path arquivo() const { return raiz() / "group" / std::string(kGrupo) / "widget.json"; }
  std::shared_ptr<platform::UserDefaults> suite() { return platform::UserDefaults::suite(kGrupo); }
  // Stores the text's bytes under kChaveWidget in the group suite, where lerDados looks second.
  void naSuite(const std::string& s) { suite()->setData(kChaveWidget, platform::json::toBytes(s)); }
  std::optional<std::string> daSuite() {
    auto d = suite()->data(kChaveWidget);
    return d ? std::optional(platform::json::toString(*d)) : std::nullopt;
  }

  testing_support::ScopedHome home;
  // French first, so the signed-out record here has idioma fr, while any decoded record keeps the
  // pt default.
  Idiomas idiomas{{"fr-CA", "pt-BR"}};
};

}  // namespace

// A readable file decides even when it fails to decode, giving the signed-out default rather than
// the suite copy; the suite is used only when the file or the container is missing. An empty
// object decodes to the defaults and is signed in.
TEST_F(Armazem, LoadFallsBackFromFileToSuiteToSignedOutDefault) {
  const std::string doArquivo = R"({"hojeMin":1})", daSuiteValida = R"({"hojeMin":2})";
  struct Caso {
    const char* nome;
    bool container;
    std::optional<std::string> arquivo, suite;
    std::int64_t hojeMin;
    bool semConta;
  } casos[] = {
      {"nothing anywhere", true, std::nullopt, std::nullopt, 0, true},
      {"no container, no suite value", false, std::nullopt, std::nullopt, 0, true},
      {"no container, suite value", false, std::nullopt, daSuiteValida, 2, false},
      {"file missing, suite value", true, std::nullopt, daSuiteValida, 2, false},
      {"both valid: the file wins", true, doArquivo, daSuiteValida, 1, false},
      {"file that does not decode does not fall back", true, "[1,2]", daSuiteValida, 0, true},
      {"file not JSON does not fall back", true, "{hojeMin:1}", daSuiteValida, 0, true},
      {"empty object is not the signed-out record", true, "{}", daSuiteValida, 0, false},
      {"suite value that does not decode", true, std::nullopt, "\"x\"", 0, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    testing_support::ScopedHome casa;  // a fresh home per case
    auto r = casa.path() / "home";
    // A plain file named group stops the container from existing.
    if (!c.container) writeText(r / "group", "x");
    if (c.arquivo) writeText(r / "group" / std::string(kGrupo) / "widget.json", *c.arquivo);
    if (c.suite) platform::UserDefaults::suite(kGrupo)->setData(kChaveWidget, platform::json::toBytes(*c.suite));
    TallyWidgetDados d = lerDados();
    EXPECT_EQ(d.hojeMin, c.hojeMin);
    EXPECT_EQ(d.semConta, c.semConta);
    EXPECT_EQ(d.metaMin, 120);
    EXPECT_EQ(d.idioma, c.semConta ? "fr" : "pt");
  }
}

// A folder at the file's path cannot be read as a file, so unlike an undecodable file this falls
// back to the suite.
TEST_F(Armazem, UnreadableFileFallsBackToTheSuite) {
  platform::fs::create_directories(arquivo());  // a folder where the file should be
  naSuite(R"({"streak":9})");
  EXPECT_EQ(lerDados().streak, 9);
}

// Whatever the file holds, lerDados returns a record and never the suite's hojeMin 2: bytes that
// decode sign in, the rest give the signed-out default; 200 nesting levels still decode.
TEST_F(Armazem, BadBytesGiveARecordNeverACrash) {
  naSuite(R"({"hojeMin":2})");
  const std::string fundo(100000, '[');
  struct Caso {
    const char* nome;
    std::string bytes;
    bool decodifica;
  } casos[] = {
      {"empty file", "", false},
      {"truncated", R"({"hojeMin":1)", false},
      {"NaN spelled as a number", R"({"atualizado":NaN})", false},
      {"NaN as text", R"({"atualizado":"NaN","hojeMin":"1e999"})", true},
      {"numbers beyond a double", R"({"hojeMin":1e999999})", false},
      {"numbers beyond 64 bits", R"({"hojeMin":1e300,"focoFim":1e308,"metaMin":123456789012345678901234567890})", true},
      {"invalid UTF-8", "{\"idioma\":\"\xff\xfe\"}", false},
      {"a NUL byte", std::string("{\"idioma\":\"a\0b\"}", 16), false},
      {"deep nesting", "{\"x\":" + fundo + std::string(100000, ']') + "}", false},
      {"unbalanced deep nesting", fundo, false},
      {"closes before opens", std::string(1000, ']') + fundo, false},
      {"nesting within the limit", "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"hojeMin\":3}", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    writeText(arquivo(), c.bytes);
    TallyWidgetDados d = lerDados();
    EXPECT_EQ(d.semConta, !c.decodifica);
    EXPECT_NE(d.hojeMin, 2);  // never the suite's copy
  }
  // Numbers past 64 bits leave their integer fields at the defaults, 0 and 120, while 1e308 fits a
  // double and is kept.
  writeText(arquivo(), R"({"hojeMin":1e300,"metaMin":123456789012345678901234567890,"focoFim":1e308})");
  TallyWidgetDados d = lerDados();
  EXPECT_EQ(d.hojeMin, 0);
  EXPECT_EQ(d.metaMin, 120);
  EXPECT_EQ(d.focoFim, 1e308);
}

// The signed-out idioma is the first preferred language up to its hyphen: es-419 gives es, a tag
// without a hyphen stays whole, and an empty list gives pt.
TEST_F(Armazem, LanguageOfTheSignedOutRecord) {
  struct Caso {
    std::vector<std::string> idiomas;
    const char* esperado;
  } casos[] = {{{}, "pt"},        {{"x"}, "x"},
               {{"pt-BR"}, "pt"}, {{"es-419", "en"}, "es"},
               {{"en"}, "en"},    {{"\xc3\xa9\xc3\xa9\xc3\xa9"}, "\xc3\xa9\xc3\xa9"}};
  for (const auto& c : casos) {
    Idiomas aqui(c.idiomas);
    EXPECT_EQ(lerDados().idioma, c.esperado);
  }
}

TEST_F(Armazem, PathsInTheGroup) {
  auto url = urlDoWidgetJson();
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, arquivo());
  EXPECT_EQ(urlNoGrupo("fora.json"), arquivo().parent_path() / "fora.json");
  // Names that climb out of the group folder, or are empty, resolve to no path.
  EXPECT_FALSE(urlNoGrupo("../widget.json"));
  EXPECT_FALSE(urlNoGrupo(""));
  testing_support::ScopedHome casa;
  writeText(casa.path() / "home" / "group", "x");
  EXPECT_FALSE(urlDoWidgetJson());
}

// With a container every writer stores the same bytes in both file and suite and returns true.
TEST_F(Armazem, SaveRulePerWriter) {
  const std::string bytes = R"({"hojeMin":7})";
  for (Gravador g : {Gravador::Resumo, Gravador::Pagina, Gravador::Acao}) {
    testing_support::ScopedHome casa;
    EXPECT_TRUE(gravarDados(bytes, g));
    EXPECT_EQ(readText(casa.path() / "home" / "group" / std::string(kGrupo) / "widget.json"), bytes);
    EXPECT_EQ(daSuite(), bytes);
  }
  // Without a container only the summary merge stores nothing at all.
  struct Caso {
    Gravador quem;
    bool naSuite;
  } casos[] = {{Gravador::Resumo, false}, {Gravador::Pagina, true}, {Gravador::Acao, true}};
  for (const auto& c : casos) {
    testing_support::ScopedHome casa;
    writeText(casa.path() / "home" / "group", "x");
    // Without a container every writer reports failure, and Resumo alone also leaves the suite
    // untouched.
    EXPECT_FALSE(gravarDados(bytes, c.quem));
    EXPECT_EQ(daSuite().has_value(), c.naSuite);
  }
}

TEST_F(Armazem, EncodedWriteReadsBackAndActionReadsTheFileOnly) {
  TallyWidgetDados d;
  d.hojeMin = 33;
  d.focoFase = "foco";
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  auto lido = lerDadosDoArquivo();
  ASSERT_TRUE(lido);
  EXPECT_EQ(codificarDados(*lido), codificarDados(d));

  platform::fs::remove(arquivo());
  EXPECT_FALSE(lerDadosDoArquivo());  // the suite copy is there, but this reader ignores it
  EXPECT_EQ(lerDados().hojeMin, 33);
  // A file holding JSON that is not an object reads as nothing too.
  writeText(arquivo(), "[]");
  EXPECT_FALSE(lerDadosDoArquivo());
}

// logNativo hands out one shared logger, the same object on every call, with a fixed subsystem and
// the category nativo.
TEST(LogNativo, OneLoggerOfTheNativeCode) {
  const platform::Logger& a = logNativo();
  EXPECT_EQ(&a, &logNativo());
  EXPECT_EQ(a.subsystem(), "com.tallyhop.app");
  EXPECT_EQ(a.category(), "nativo");
}
