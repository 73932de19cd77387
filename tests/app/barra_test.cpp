// The menu-bar plug-in bridge, against a real plug-in bundle built for the tests that records what it
// receives, and against a plug-ins folder where the bundle is missing or cannot be loaded.
#include <gtest/gtest.h>

#include "platform/foundation/defaults.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"

namespace rt = platform::rt;
using app_testing::AppTest;
using platform::Json;
namespace fs = std::filesystem;

namespace {

class BarraTest : public AppTest {
 protected:
  // Asks the plug-in for its record of received messages; with no plug-in loaded, or an answer
  // that is not JSON, it gives an empty array.
  Json recebidos() {
    auto barra = tally::pluginDaBarra();
    rt::Value v = barra ? barra->perform("recebidos") : rt::Value();
    return v.json() ? *v.json() : Json::array();
  }
  // The calls are answered from the main queue, not before.
  void chamarERodar(const std::string& metodo, Json opcoes, int id) {
    chamar("TallyNativo", metodo, std::move(opcoes), id);
    EXPECT_TRUE(respostas[id].empty()) << metodo;
    rodar();
    ASSERT_EQ(respostas[id].size(), 1u) << metodo;
  }
  // A rejection carries the given message and no code.
  void esperarRejeicao(int id, const std::string& texto) {
    ASSERT_EQ(respostas[id].size(), 1u);
    EXPECT_FALSE(respostas[id][0].resolved);
    EXPECT_EQ(respostas[id][0].message, texto);
    EXPECT_FALSE(respostas[id][0].code);
  }
  void esperarResolvido(int id, const Json& valor) {
    ASSERT_EQ(respostas[id].size(), 1u);
    EXPECT_TRUE(respostas[id][0].resolved);
    EXPECT_EQ(respostas[id][0].value, valor);
  }
};

TEST_F(BarraTest, WithoutAUsablePlugInEveryCallAnswersAsAbsent) {
  const std::function<void(const fs::path&)> pastas[] = {
      [](const fs::path&) {},  // no plug-ins folder at all
      [](const fs::path& p) {  // a bundle whose code is missing
        testing_support::writeText(
            p / "TallyMenuBar.bundle" / "Contents" / "Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
            "<string>TallyMenuBar</string><key>NSPrincipalClass</key><string>TallyMenuBar</string>"
            "</dict></plist>");
      },
      [](const fs::path& p) {  // "code" that is not a shared object
        testing_support::writeText(p / "TallyMenuBar.bundle" / "Contents" / "Info.plist",
                                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                                   "<string>TallyMenuBar</string><key>TallyPrincipalFactory</key><string>F</string>"
                                   "</dict></plist>");
        testing_support::writeText(p / "TallyMenuBar.bundle" / "Contents" / "MacOS" / "TallyMenuBar", "not elf");
      },
  };
  for (const auto& preparar : pastas) {
    // The plug-in is forgotten and the folder rebuilt, so each setup is loaded from scratch.
    tally::esquecerPluginDaBarraParaTestes();
    fs::remove_all(app() / "Contents" / "PlugIns");
    preparar(app() / "Contents" / "PlugIns");
    logs.clear();
    // Cleared because the same ids 1 to 4 are reused for each folder.
    respostas.clear();
    carregar();
    rodar();  // the load step's preload
    // The failed load is logged exactly once, and that line is at Error level.
    EXPECT_EQ(logs.count("TallyMenuBar.bundle não carregou"), 1u);
    for (const auto& l : logs.lines()) {
      if (l.message == "TallyMenuBar.bundle não carregou") {
        EXPECT_EQ(l.level, platform::LogLevel::Error);
      }
    }

    chamarERodar("barraMac", Json{{"fase", "foco"}}, 1);
    chamarERodar("opcoesMac", Json{{"barra", false}}, 2);
    chamarERodar("videoMac", Json{{"codigo", "c"}, {"token", "t"}}, 3);
    chamarERodar("videoMac", Json::object(), 4);
    // Without a plug-in, each method has its own answer: barraMac resolves null, opcoesMac
    // resolves {}, and videoMac rejects.
    esperarResolvido(1, Json());
    esperarResolvido(2, Json::object());
    esperarRejeicao(3, "sem Tallyhop Vídeo");
    esperarRejeicao(4, "sem Tallyhop Vídeo");
    EXPECT_FALSE(tally::pluginDaBarra());
    // Tried once: no second attempt, no second line.
    EXPECT_EQ(logs.count("TallyMenuBar.bundle não carregou"), 1u);
  }
}

TEST_F(BarraTest, MessagesReachThePlugInUnchangedOnTheMainThread) {
  comBarra();
  carregar();
  rodar();  // the load step loads the plug-in
  auto barra = tally::pluginDaBarra();
  ASSERT_TRUE(barra);
  EXPECT_EQ(barra->className(), "TallyMenuBar");
  // A second lookup returns the same plug-in object, not a fresh load.
  EXPECT_EQ(tally::pluginDaBarra(), barra);
  EXPECT_EQ(logs.count("TallyMenuBar.bundle não carregou"), 0u);

  // Nested arrays, a large number and a data URL all reach the plug-in unchanged.
  Json estado{{"fase", "foco"}, {"fim", 1.7e12}, {"plantaPng", "data:image/png;base64,AAAA"}, {"x", {1, 2}}};
  chamarERodar("barraMac", estado, 1);
  esperarResolvido(1, Json());

  Json r = recebidos();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["sel"], "init");
  // The state arrives as the argument of "atualizar:", and "principal" records that it arrived on
  // the main thread.
  EXPECT_EQ(r[1], (Json{{"sel", "atualizar:"}, {"arg", estado}, {"principal", true}}));
}

TEST_F(BarraTest, OptionsAreAnsweredWithThePlugInsDictionary) {
  comBarra();
  carregar();
  chamarERodar("opcoesMac", Json{{"barra", false}}, 1);
  esperarResolvido(1,
                   (Json{{"macBarra", false}, {"macNotch", true}, {"macBarraTempo", true}, {"macNotchSempre", true}}));
  // The options reach the plug-in exactly as the page sent them.
  EXPECT_EQ(recebidos().back()["arg"], (Json{{"barra", false}}));

  // Anything but a dictionary comes back as {}.
  int id = 2;
  for (const Json& resposta : {Json("sim"), Json(), Json::array({1}), Json(true)}) {
    // The test plug-in answers with whatever "__resposta" holds, so each non-dictionary answer can
    // be tried in turn.
    chamarERodar("opcoesMac", Json{{"__resposta", resposta}}, id);
    esperarResolvido(id++, Json::object());
  }
}

TEST_F(BarraTest, VideoAnswersBecomeResolveOrReject) {
  comBarra();
  carregar();
  chamarERodar("videoMac", Json{{"token", "t"}, {"tema", "escuro"}}, 1);
  // Without "codigo" the call is refused with "dados".
  esperarRejeicao(1, "dados");
  chamarERodar("videoMac", Json{{"codigo", "abc"}, {"token", "t"}}, 2);
  esperarResolvido(2, Json());

  // Only a boolean true in "ok" resolves; otherwise a string "erro" becomes the rejection message,
  // and anything else gives "sem Tallyhop Vídeo".
  const std::pair<Json, const char*> casos[] = {
      {Json{{"ok", false}, {"erro", "escrita"}}, "escrita"},
      {Json{{"ok", "true"}, {"erro", "fechado"}}, "fechado"},
      {Json{{"ok", false}}, "sem Tallyhop Vídeo"},
      {Json{{"ok", 1}, {"erro", 2}}, "sem Tallyhop Vídeo"},
      {Json("ok"), "sem Tallyhop Vídeo"},
      {Json(), "sem Tallyhop Vídeo"},
  };
  int id = 3;
  for (const auto& [resposta, texto] : casos) {
    chamarERodar("videoMac", Json{{"__resposta", resposta}}, id);
    esperarRejeicao(id++, texto);
  }
  chamarERodar("videoMac", Json{{"__resposta", {{"ok", true}, {"erro", "x"}}}}, id);
  // With ok true, "erro" is ignored and the call resolves.
  esperarResolvido(id, Json());
}

TEST_F(BarraTest, CallsAreAnsweredInTheOrderTheyCame) {
  comBarra();
  carregar();
  std::vector<int> ordem;
  auto frame = platform::FrameInfo{true, platform::appOrigin()};
  // All three calls are queued before the loop runs once, so the answers' order comes from the
  // main queue.
  for (int id = 1; id <= 3; ++id)
    controlador->bridge()->call(id, "TallyNativo", id == 2 ? "opcoesMac" : "barraMac", Json{{"n", id}}, frame,
                                [&ordem, id](const platform::CallAnswer&) { ordem.push_back(id); });
  rodar();
  EXPECT_EQ(ordem, (std::vector<int>{1, 2, 3}));
  Json r = recebidos();
  // The init message plus one per call; the second call reached the plug-in as "opcoes:".
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1]["arg"]["n"], 1);
  EXPECT_EQ(r[2]["sel"], "opcoes:");
  EXPECT_EQ(r[3]["arg"]["n"], 3);
}

}  // namespace
