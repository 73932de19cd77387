// The widget hand-over: credential, pictures and record written for the widget, reloads only when the
// widget would show something new, and sign-out clearing it all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/defaults.hpp"
#include "platform/security/keychain.hpp"
#include "platform/ui/widget_center.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/servidor.hpp"

namespace fs = std::filesystem;
namespace rt = platform::rt;
using app_testing::AppTest;
using platform::Json;

namespace {

// "\x89PNG\r\n\x1a\n" and two more bytes.
const std::string kPng = "data:image/png;base64,iVBORw0KGgoAAA==";
// kPng2 differs from kPng only in its last base64 group, and the hand-over stores it as the PNG
// signature followed by 0x00 0x01 (checked below). The tests use it as a new picture text that
// still looks like a PNG.
const std::string kPng2 = "data:image/png;base64,iVBORw0KGgoAAQ==";

class EntregaTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The plug-in is loaded and its queued work is run before any test calls it.
    carregar();
    rodar();
  }
  // This supplies call ids. Each pedir takes the next one, so answers kept in `respostas` by id
  // never mix between calls.
  int n = 0;
  // Calls a hand-over method and gives its answer (these answer at once).
  platform::CallAnswer pedir(const std::string& metodo, Json opcoes) {
    // The hand-over methods answer during chamar, so exactly one answer must already be there.
    // With none, the test gets an unresolved "unanswered" answer instead of reading an empty
    // vector.
    int id = ++n;
    chamar("TallyNativo", metodo, std::move(opcoes), id);
    EXPECT_EQ(respostas[id].size(), 1u) << metodo;
    if (respostas[id].empty()) return platform::CallAnswer{false, Json(), "unanswered", std::nullopt};
    return respostas[id][0];
  }
  // The count is cumulative for the process. The tests compare either totals after SetUp or
  // differences taken around a call.
  std::uint64_t recargas() const { return platform::widgetTimelineReloadCount(); }
  // This dereferences the optional without checking, so it assumes the group folder can be
  // resolved in the test home.
  fs::path grupo(const std::string& nome) { return *tally::urlNoGrupo(nome); }
  std::string ler(const std::string& nome) { return testing_support::readText(grupo(nome)); }
  std::optional<std::string> suiteWidget() {
    // The suite copy is stored as data under kChaveWidget and turned back into text, so it can be
    // compared byte for byte with widget.json.
    auto d = platform::UserDefaults::suite(tally::kGrupo)->data(tally::kChaveWidget);
    return d ? std::optional(platform::json::toString(*d)) : std::nullopt;
  }
  // The credential item's file (its inode changes with every write).
  std::optional<ino_t> inodeDaCredencial() {
    // This returns the first ".item" file found, so it relies on the credential being the only
    // item in the keychain folder. The same inode means the item was not rewritten.
    for (const auto& e : fs::directory_iterator(platform::homeFolder() / "keychain")) {
      struct stat st {};
      if (e.path().extension() == ".item" && ::stat(e.path().c_str(), &st) == 0) return st.st_ino;
    }
    return std::nullopt;
  }
  Json estadoWatch() {
    // This reads the watch state through comEstado, which hands the plug-in's state to the lambda;
    // the Json returned is what the test inspects.
    return nativo()->comEstado([](auto& e) { return e.estadoWatch; });
  }
};

TEST_F(EntregaTest, WidgetWritesCredentialPicturesAndRecordAndReloadsOnce) {
  // The record carries a field the app does not know and a semConta that is text. These check that
  // the file keeps everything while the watch keeps only known, well-typed fields.
  Json dados{
      {"idioma", "es"},    {"hojeMin", 42},       {"metaMin", 90}, {"semana", {1, 2}}, {"desconhecido", {{"a", 1}}},
      {"semConta", "nao"}, {"atualizado", 1.7e12}};
  // One call sets the credential, five pictures and the record, and the check below expects a
  // single reload for all of them.
  auto r = pedir("widget", Json{{"token", "tok"},
                                {"base", "https://tallyhop.com"},
                                {"chacaraPng", kPng},
                                {"cidadePng", kPng},
                                {"terrenoPng", kPng},
                                {"plantaPng", kPng},
                                {"plantaAdultaPng", kPng2},
                                {"dados", dados}});
  EXPECT_TRUE(r.resolved);
  EXPECT_TRUE(r.value.is_null());

  auto cred = tally::lerCredencial();
  ASSERT_TRUE(cred);
  EXPECT_EQ(*cred, (tally::CredencialDoWidget{{"base", "https://tallyhop.com"}, {"token", "tok"}}));
  // The length is given explicitly because the bytes contain NULs; a plain literal would stop at
  // the first \0.
  std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  for (const char* nome : {"chacara.png", "cidade.png", "terreno.png", "planta.png"}) EXPECT_EQ(ler(nome), png) << nome;
  EXPECT_EQ(ler("planta-adulta.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  // The page's object as it came, unknown fields included, in the file and the suite.
  EXPECT_EQ(ler("widget.json"), platform::json::dump(dados));
  EXPECT_EQ(suiteWidget(), ler("widget.json"));
  // Five picture writes and a record write in one call still fold into one reload.
  EXPECT_EQ(recargas(), 1u);

  // The watch mirrors the record's fields; a semConta that is not a Bool reads as false.
  Json w = estadoWatch();
  EXPECT_EQ(w["idioma"], "es");
  EXPECT_EQ(w["hojeMin"], 42);
  EXPECT_EQ(w["semana"], Json({1, 2}));
  EXPECT_EQ(w["semConta"], false);
  EXPECT_FALSE(w.contains("desconhecido"));
  // Fields the record lacks, such as hojeIdx, are not added to the watch state.
  EXPECT_FALSE(w.contains("hojeIdx"));

  // Same pictures, a record that differs only in `atualizado`: written again, no reload.
  dados["atualizado"] = 1.8e12;
  // `atualizado` is left out of the comparison form (see ComparisonFormAndChangeRule), so only the
  // file changes.
  pedir("widget", Json{{"chacaraPng", kPng}, {"plantaPng", kPng}, {"dados", dados}});
  EXPECT_EQ(ler("widget.json"), platform::json::dump(dados));
  EXPECT_EQ(recargas(), 1u);

  // A picture deleted by someone else is written again, and that reloads.
  fs::remove(grupo("chacara.png"));
  pedir("widget", Json{{"chacaraPng", kPng}});
  EXPECT_EQ(ler("chacara.png"), png);
  EXPECT_EQ(recargas(), 2u);
  // A new picture text reloads too.
  pedir("atividade", Json{{"plantaPng", kPng2}});
  EXPECT_EQ(ler("planta.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  EXPECT_EQ(recargas(), 3u);
}

TEST_F(EntregaTest, PicturesThatAreNotBase64AreSkippedAndTheRestGoesOn) {
  std::string semPng = "data:text/plain;base64,b2k=";                // not a PNG: stored all the same
  // Each bad picture shows one reject case: no "base64," prefix, a line break, a character outside
  // base64, and a number instead of text.
  auto r = pedir("widget", Json{{"chacaraPng", "iVBORw0KGgoAAA=="},  // no "base64,"
                                {"cidadePng", "data:image/png;base64,iVBORw0K\nGgoAAA=="},  // a line break
                                {"terrenoPng", "data:image/png;base64,iVBORw0KGgo*AA="},
                                {"plantaPng", 7},
                                {"plantaAdultaPng", semPng}});
  EXPECT_TRUE(r.resolved);
  for (const char* nome : {"chacara.png", "cidade.png", "terreno.png", "planta.png"})
    EXPECT_FALSE(fs::exists(grupo(nome))) << nome;
  // The text is decoded and stored even though its media type is text/plain; the test expects the
  // bytes "oi".
  EXPECT_EQ(ler("planta-adulta.png"), "oi");
  EXPECT_EQ(recargas(), 1u);
  // No `dados` was given, so no record file is created; the single reload comes from the one
  // stored picture.
  EXPECT_FALSE(fs::exists(grupo("widget.json")));

  // What was stored before stays when a later text is bad.
  pedir("widget", Json{{"plantaAdultaPng", "data:image/png;base64,@@@@"}});
  EXPECT_EQ(ler("planta-adulta.png"), "oi");
  auto a = pedir("atividade", Json{{"plantaPng", "nada"}});
  // "atividade" answers {"ok": false} when its picture text is bad, while "widget" still resolves
  // with null.
  EXPECT_EQ(a.value, (Json{{"ok", false}}));
  EXPECT_EQ(recargas(), 1u);
}

TEST_F(EntregaTest, ReloadOnlyWhenTheRecordChangedBeyondARunningPhase) {
  double agora = clock.nowMs();
  // This is a running focus phase whose end is ten minutes ahead, the state in which the
  // minute-like fields are ignored.
  Json base{{"focoFase", "foco"}, {"focoFim", agora + 600'000}, {"hojeMin", 10}, {"pct", 5}, {"streak", 2}};
  pedir("widget", Json{{"dados", base}});
  EXPECT_EQ(recargas(), 1u);

  struct Caso {
    const char* nome;
    std::function<void(Json&)> mudar;
    bool recarrega;
  };
  const Caso casos[] = {
      {"running: minutes, week, days, percent",
       [](Json& d) {
         d["hojeMin"] = 11;
         d["semanaMin"] = 70;
         d["semana"] = {1};
         d["dias"] = {{"2023-11-14", 11}};
         d["pct"] = 6;
       },
       false},
      {"running: another field", [](Json& d) { d["streak"] = 3; }, true},
      {"paused",
       [](Json& d) {
         d["focoPausado"] = true;
         d["hojeMin"] = 12;
       },
       true},
      {"paused, then minutes",
       [](Json& d) {
         d["focoPausado"] = true;
         d["hojeMin"] = 13;
       },
       true},
      {"ending within a second",
       [agora](Json& d) {
         d["focoFim"] = agora + 1000;
         d["hojeMin"] = 14;
       },
       true},
      {"ending within a second, minutes again",
       [agora](Json& d) {
         d["focoFim"] = agora + 1000;
         d["hojeMin"] = 15;
       },
       true},
      {"finished",
       [](Json& d) {
         d["focoFase"] = "fim";
         d["hojeMin"] = 16;
       },
       true},
  };
  Json atual = base;
  for (const auto& c : casos) {
    Json d = base;
    // The streak is carried forward so that the case that raised it to 3 is not undone, with a
    // false reload, by the cases after it.
    d["streak"] = atual["streak"];
    c.mudar(d);
    auto antes = recargas();
    pedir("widget", Json{{"dados", d}});
    // Each case must add exactly one reload or none.
    EXPECT_EQ(recargas() - antes, c.recarrega ? 1u : 0u) << c.nome;
    atual = d;
  }

  // The refresh client rewrote widget.json: the same record reloads.
  testing_support::writeText(grupo("widget.json"), R"({"hojeMin":99})");
  auto antes = recargas();
  // The stored file no longer matches what was last sent, so the same record counts as new once
  // and rewrites the file.
  pedir("widget", Json{{"dados", atual}});
  EXPECT_EQ(recargas(), antes + 1);
  pedir("widget", Json{{"dados", atual}});
  EXPECT_EQ(recargas(), antes + 1);
}

TEST_F(EntregaTest, ComparisonFormAndChangeRule) {
  double agora = 1000;
  // Keys come out sorted and `atualizado` is dropped.
  EXPECT_EQ(tally::formaDeComparacao(Json{{"b", 1}, {"a", 2}, {"atualizado", 3}}, agora), R"({"a":2,"b":1})");
  EXPECT_EQ(
      tally::formaDeComparacao(Json{{"focoFase", "foco"}, {"focoFim", 2001}, {"hojeMin", 1}, {"dias", {}}}, agora),
      R"({"focoFase":"foco","focoFim":2001})");
  // A focoFim that is text rather than a number disables the running-phase dropping, so hojeMin
  // stays.
  EXPECT_EQ(tally::formaDeComparacao(Json{{"focoFase", "foco"}, {"focoFim", "3000"}, {"hojeMin", 1}}, agora),
            R"({"focoFase":"foco","focoFim":"3000","hojeMin":1})");
  // Likewise a focoFase that is not text keeps every field, pct included.
  EXPECT_EQ(tally::formaDeComparacao(Json{{"focoFase", 1}, {"focoFim", 3000}, {"pct", 1}}, agora),
            R"({"focoFase":1,"focoFim":3000,"pct":1})");

  using O = std::optional<std::string>;
  // The result is true whenever either first value is absent or the two differ, or when the second
  // values differ. Two absent second values count as equal.
  EXPECT_FALSE(tally::registroMudou(O("f"), O("a"), O("f"), O("a")));
  EXPECT_FALSE(tally::registroMudou(O("f"), std::nullopt, O("f"), std::nullopt));
  EXPECT_TRUE(tally::registroMudou(std::nullopt, O("a"), O("f"), O("a")));
  EXPECT_TRUE(tally::registroMudou(O("f"), O("a"), std::nullopt, O("a")));
  EXPECT_TRUE(tally::registroMudou(O("g"), O("a"), O("f"), O("a")));
  EXPECT_TRUE(tally::registroMudou(O("f"), O("b"), O("f"), O("a")));
  EXPECT_TRUE(tally::registroMudou(O("f"), std::nullopt, O("f"), O("a")));
}

TEST_F(EntregaTest, CredentialIsKeptReplacedOrDeleted) {
  pedir("widget", Json{{"token", "t1"}, {"base", "https://a"}});
  // The inode of the first write is the reference; later calls that must not write should leave it
  // unchanged.
  auto inode = inodeDaCredencial();
  ASSERT_TRUE(inode);

  // Without a token nothing is touched; the same pair is not written again.
  pedir("widget", Json{{"base", "https://b"}});
  pedir("widget", Json{{"token", "t1"}, {"base", "https://a"}});
  EXPECT_EQ(inodeDaCredencial(), inode);
  EXPECT_EQ(tally::lerCredencial()->at("base"), "https://a");

  pedir("widget", Json{{"token", "t2"}, {"base", "https://a"}});
  EXPECT_EQ(tally::lerCredencial()->at("token"), "t2");

  // An empty token, a missing base and an empty base each delete the credential. Every round first
  // stores t2 again so there is something to delete.
  for (const Json& opcoes :
       {Json{{"token", ""}, {"base", "https://a"}}, Json{{"token", "t3"}}, Json{{"token", "t3"}, {"base", ""}}}) {
    pedir("widget", Json{{"token", "t2"}, {"base", "https://a"}});
    ASSERT_TRUE(tally::lerCredencial());
    pedir("widget", opcoes);
    EXPECT_FALSE(tally::lerCredencial()) << opcoes;
  }
  // The token never reaches the log.
  for (const auto& m : logs.messages()) EXPECT_EQ(m.find("t2"), std::string::npos) << m;
}

TEST_F(EntregaTest, AKeychainFailureIsLoggedOncePerStatus) {
  pedir("widget", Json{{"token", "t0"}, {"base", "https://a"}});  // a success first: the last status is 0
  auto pasta = platform::homeFolder() / "keychain";
  // A plain file where the keychain folder should be makes the next writes fail with the same
  // status.
  fs::remove_all(pasta);
  testing_support::writeText(pasta, "not a folder");
  const std::string linha = "widget: token não gravado no Keychain do grupo (-36)";
  pedir("widget", Json{{"token", "t1"}, {"base", "https://a"}});
  pedir("widget", Json{{"token", "t2"}, {"base", "https://a"}});
  // Two failures with the same status give one log line.
  EXPECT_EQ(logs.count(linha), 1u);
  for (const auto& l : logs.lines()) {
    if (l.message == linha) {
      EXPECT_EQ(l.level, platform::LogLevel::Error);
    }
  }
  fs::remove(pasta);
  // A success resets the last status, so the next failure of the same kind is logged again (count
  // 2 below).
  pedir("widget", Json{{"token", "t3"}, {"base", "https://a"}});
  EXPECT_TRUE(tally::lerCredencial());
  fs::remove_all(pasta);
  testing_support::writeText(pasta, "not a folder");
  pedir("widget", Json{{"token", "t4"}, {"base", "https://a"}});
  EXPECT_EQ(logs.count(linha), 2u);
}

TEST_F(EntregaTest, AFailedWriteOfANewTokenLeavesNoOldOne) {
  pedir("widget", Json{{"token", "conta-a"}, {"base", "https://a"}});
  ASSERT_TRUE(tally::lerCredencial());
  // The keychain refuses the write for conta-b. The old conta-a item must be gone afterwards, not
  // kept.
  platform::keychain::setRefuseWritesForTesting(true);
  pedir("widget", Json{{"token", "conta-b"}, {"base", "https://a"}});
  platform::keychain::setRefuseWritesForTesting(false);
  EXPECT_FALSE(tally::lerCredencial()) << "the widget shows signed out rather than fetch with the old account";
  EXPECT_TRUE(logs.contains("widget: token não gravado no Keychain do grupo (-36)"));
  pedir("widget", Json{{"token", "conta-b"}, {"base", "https://a"}});
  EXPECT_TRUE(tally::lerCredencial());
}

TEST_F(EntregaTest, SignOutClearsEverythingAndTellsTheMenuBar) {
  // The app's PlugIns folder is removed before comBarra runs, and the cached menu-bar plug-in is
  // forgotten, so the one used below comes from that setup.
  fs::remove_all(app() / "Contents" / "PlugIns");
  comBarra();
  tally::esquecerPluginDaBarraParaTestes();
  pedir("widget", Json{{"token", "t"},
                       {"base", "https://a"},
                       {"chacaraPng", kPng},
                       {"cidadePng", kPng},
                       {"terrenoPng", kPng},
                       {"plantaPng", kPng},
                       {"plantaAdultaPng", kPng},
                       {"dados", {{"hojeMin", 1}}}});
  // A file with no known name in the group folder is removed too (checked below).
  testing_support::writeText(grupo("fora.json"), "{}");
  // Call id 900 stores a pending watch end; both it and the watch state set next must be reset by
  // the sign-out.
  chamar("TallyNativo", "watchFim", Json{{"min", 25}}, 900);
  nativo()->enviarEstadoWatch(Json{{"fase", "foco"}, {"hojeMin", 80}});
  auto recargasAntes = recargas();

  Json dados{{"idioma", "es"}, {"semConta", true}};
  auto r = pedir("limparForaDoApp", Json{{"dados", dados}, {"chacaraPng", kPng}});
  EXPECT_TRUE(r.resolved);
  EXPECT_TRUE(r.value.is_null());

  // The picture given with the call is written again after the clean-up: `ultimoPng` was emptied.
  EXPECT_TRUE(fs::exists(grupo("chacara.png")));
  for (const char* nome : {"cidade.png", "terreno.png", "planta.png", "planta-adulta.png", "fora.json"})
    EXPECT_FALSE(fs::exists(grupo(nome))) << nome;
  EXPECT_FALSE(tally::lerCredencial());
  EXPECT_EQ(ler("widget.json"), platform::json::dump(dados));
  // The whole clean-up plus the rewritten record cause exactly one reload.
  EXPECT_EQ(recargas(), recargasAntes + 1);

  // The watch state returns to its initial form, with only idioma and semConta taken from the
  // sign-out's `dados`.
  Json esperado = tally::estadoWatchInicial();
  esperado["idioma"] = "es";
  esperado["semConta"] = true;
  EXPECT_EQ(estadoWatch(), esperado);
  EXPECT_FALSE(nativo()->comEstado([](auto& e) { return e.fimWatch.has_value(); }));

  // The menu-bar plug-in hears of it on the main queue.
  rodar();
  rt::Value v = tally::pluginDaBarra()->perform("recebidos");
  ASSERT_TRUE(v.json());
  EXPECT_EQ(v.json()->back()["arg"], (Json{{"idioma", "es"}, {"semConta", true}}));
}

TEST_F(EntregaTest, SignOutWithoutDadosSpeaksPortugueseAndTheMenuBarReadsTheStateWhenItRuns) {
  comBarra();
  tally::esquecerPluginDaBarraParaTestes();
  pedir("limparForaDoApp", Json::object());
  // Without `dados` the language is "pt"; an empty idioma is kept as "" rather than replaced.
  EXPECT_EQ(estadoWatch()["idioma"], "pt");
  pedir("limparForaDoApp", Json{{"dados", {{"idioma", ""}}}});
  EXPECT_EQ(estadoWatch()["idioma"], "");
  rodar();
  rt::Value v = tally::pluginDaBarra()->perform("recebidos");
  ASSERT_TRUE(v.json());
  ASSERT_GE(v.json()->size(), 3u);
  // The menu bar's work runs after both calls, so the last two records both show the latest state
  // and not the state at call time.
  for (std::size_t i : {v.json()->size() - 2, v.json()->size() - 1})
    EXPECT_EQ((*v.json())[i]["arg"], (Json{{"idioma", ""}, {"semConta", true}}));
}

TEST_F(EntregaTest, EndingTheActivityAndThePushWriter) {
  nativo()->enviarEstadoWatch(Json{{"fase", "foco"}});
  // soEncerradas true leaves the watch phase alone; a non-Bool "sim" counts as false and clears
  // it.
  EXPECT_TRUE(pedir("encerrarAtividade", Json{{"soEncerradas", true}}).resolved);
  EXPECT_TRUE(estadoWatch().contains("fase"));
  EXPECT_TRUE(pedir("encerrarAtividade", Json{{"soEncerradas", "sim"}}).resolved);
  EXPECT_FALSE(estadoWatch().contains("fase"));

  auto& padrao = platform::UserDefaults::standard();
  pedir("pushAtividade", Json{{"ativo", true}, {"writer", "w1"}});
  EXPECT_EQ(padrao.string("tallyPushWriter"), "w1");
  // A call without a writer removes the stored one, and an `ativo` that is text ("true") also
  // clears it, so w3 is never stored.
  pedir("pushAtividade", Json{{"ativo", true}});
  EXPECT_FALSE(padrao.string("tallyPushWriter"));
  pedir("pushAtividade", Json{{"ativo", true}, {"writer", "w2"}});
  pedir("pushAtividade", Json{{"ativo", "true"}, {"writer", "w3"}});
  EXPECT_FALSE(padrao.string("tallyPushWriter"));
}

TEST_F(EntregaTest, AnUnwritableRecordFileStillLeavesTheSuiteCopy) {
  // Writing widget.json fails, yet the suite copy is written and the widget still reloads.
  fs::create_directories(grupo("widget.json"));  // a folder where the file should be
  pedir("widget", Json{{"dados", {{"hojeMin", 3}}}});
  EXPECT_EQ(suiteWidget(), R"({"hojeMin":3})");
  EXPECT_EQ(recargas(), 1u);
}

TEST_F(EntregaTest, PlantPicturesGoToTheWatchOnce) {
  pedir("widget", Json{{"plantaPng", kPng}});  // no watch yet: not offered
  // A supported, paired session with the watch app installed is activated; only then are plant
  // pictures offered.
  platform::WatchSession::setSupportedForTesting(true);
  auto& sessao = platform::WatchSession::defaultSession();
  sessao.setPairedForTesting(true);
  sessao.setWatchAppInstalledForTesting(true);
  sessao.activate();
  rodar();

  // The same text with the file in place is not written, so not offered either.
  pedir("widget", Json{{"plantaPng", kPng}, {"chacaraPng", kPng}});
  EXPECT_TRUE(sessao.fileTransfers().empty());
  fs::remove(grupo("planta.png"));
  pedir("widget", Json{{"plantaPng", kPng}});
  ASSERT_EQ(sessao.fileTransfers().size(), 1u);
  EXPECT_EQ(sessao.fileTransfers()[0].file, grupo("planta.png"));
  EXPECT_EQ(sessao.fileTransfers()[0].metadata, (Json{{"nome", "planta.png"}}));
  // Written again with the same text: the watch has it already.
  fs::remove(grupo("planta.png"));
  pedir("atividade", Json{{"plantaPng", kPng}});
  EXPECT_TRUE(fs::exists(grupo("planta.png")));
  EXPECT_EQ(sessao.fileTransfers().size(), 1u);

  // Three new texts, but only the two plant pictures are offered, in the order planta then
  // planta-adulta.
  pedir("widget", Json{{"plantaAdultaPng", kPng}, {"chacaraPng", kPng2}, {"plantaPng", kPng2}});
  ASSERT_EQ(sessao.fileTransfers().size(), 3u);
  EXPECT_EQ(sessao.fileTransfers()[1].metadata, (Json{{"nome", "planta.png"}}));
  EXPECT_EQ(sessao.fileTransfers()[2].metadata, (Json{{"nome", "planta-adulta.png"}}));
}

}  // namespace
