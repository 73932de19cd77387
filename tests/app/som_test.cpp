// The sound plugin: the audio session switched on and off on its own queue, left alone during a call.
#include <gtest/gtest.h>

#include "app/plugins/som_plugin.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/media/audio_session.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"

namespace av = platform::av;
using app_testing::AppTest;
using platform::Json;

namespace {

// The shared audio session is reset before the plugin loads and again at teardown, so no state set
// here reaches other tests.
class SomTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sessao().resetForTesting();
    carregar();
  }
  void TearDown() override {
    sessao().resetForTesting();
    AppTest::TearDown();
  }
  static av::AudioSession& sessao() { return av::AudioSession::shared(); }
  // Calls som and waits for the queue to have done its work.
  Json som(Json opcoes, int id) {
    chamar("TallySom", "som", std::move(opcoes), id);
    // The plugin's queue runs work in order, so an empty sync block returns only after the call
    // has been handled.
    tally::filaDoSom().sync([] {});
    EXPECT_EQ(respostas[id].size(), 1u);
    // Gives a null Json when no answer arrived, so the case fails on its expectations instead of
    // crashing.
    return respostas[id].empty() ? Json() : respostas[id][0].value;
  }
  // Gives an empty string when nothing has been logged.
  std::string ultimaLinha() { return logs.messages().empty() ? "" : logs.messages().back(); }
};

TEST_F(SomTest, RegisteredNextToTheOtherPlugins) {
  auto p = controlador->bridge()->plugin("TallySom");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->identifier(), "TallySomPlugin");
  ASSERT_EQ(p->methods().size(), 1u);
  EXPECT_EQ(p->methods()[0].name, "som");
  // The plugin's work runs on a queue labelled tally.som.
  EXPECT_EQ(tally::filaDoSom().label(), "tally.som");
}

TEST_F(SomTest, OnOffAndMixing) {
  struct Caso {
    Json opcoes;
    const char* categoria;
    std::uint64_t opcoesDaCategoria;
    bool ativa;
    const char* linha;
  };
  // Only the boolean true for ligado switches the session on; a missing key or the number 1
  // switches it off. Only the boolean false for misturar drops mixWithOthers; the string "nao"
  // keeps it. The category stays Playback in every case.
  const Caso casos[] = {
      {Json{{"ligado", true}}, av::kCategoryPlayback, av::kOptionMixWithOthers, true,
       "som: liga · categoria AVAudioSessionCategoryPlayback · mistura 1 · outro áudio 0"},
      {Json{{"ligado", true}, {"misturar", false}}, av::kCategoryPlayback, 0, true,
       "som: liga · categoria AVAudioSessionCategoryPlayback · mistura 0 · outro áudio 0"},
      {Json{{"ligado", true}, {"misturar", "nao"}}, av::kCategoryPlayback, av::kOptionMixWithOthers, true,
       "som: liga · categoria AVAudioSessionCategoryPlayback · mistura 1 · outro áudio 0"},
      {Json::object(), av::kCategoryPlayback, av::kOptionMixWithOthers, false,
       "som: desliga · categoria AVAudioSessionCategoryPlayback · mistura 1 · outro áudio 0"},
      {Json{{"ligado", 1}}, av::kCategoryPlayback, av::kOptionMixWithOthers, false,
       "som: desliga · categoria AVAudioSessionCategoryPlayback · mistura 1 · outro áudio 0"},
  };
  int id = 0;
  for (const auto& c : casos) {
    EXPECT_EQ(som(c.opcoes, ++id), (Json{{"ok", true}})) << c.opcoes.dump();
    EXPECT_EQ(sessao().category(), c.categoria);
    EXPECT_EQ(sessao().mode(), av::kModeDefault);
    EXPECT_EQ(sessao().categoryOptions(), c.opcoesDaCategoria) << c.opcoes.dump();
    EXPECT_EQ(sessao().isActive(), c.ativa) << c.opcoes.dump();
    EXPECT_EQ(ultimaLinha(), c.linha);
  }
  // Switching off asks the session to notify other audio.
  EXPECT_EQ(sessao().lastDeactivationOptions(), av::kNotifyOthersOnDeactivation);
  sessao().setOtherAudioPlaying(true);
  som(Json{{"ligado", false}}, ++id);
  // With other audio playing, the line shows "outro áudio 1".
  EXPECT_EQ(ultimaLinha(), "som: desliga · categoria AVAudioSessionCategoryPlayback · mistura 1 · outro áudio 1");
}

TEST_F(SomTest, ASessionInACallIsLeftAlone) {
  // A PlayAndRecord session counts as a call: both on and off answer ok false and change neither
  // category nor activity.
  sessao().forceCategory(av::kCategoryPlayAndRecord);
  sessao().setActive(true);
  for (int id : {1, 2}) {
    EXPECT_EQ(som(Json{{"ligado", id == 1}}, id), (Json{{"ok", false}}));
    EXPECT_EQ(ultimaLinha(), "som: chamada ativa, sessão mantida");
  }
  EXPECT_EQ(sessao().category(), av::kCategoryPlayAndRecord);
  EXPECT_TRUE(sessao().isActive());
}

TEST_F(SomTest, AFailedStepIsLoggedAndNotReportedAsSuccess) {
  // After a failed category the answer is false and there is no activation. The error line comes
  // just before the summary, and the summary shows the session as it really is: still SoloAmbient
  // with no mixing.
  sessao().failNextSetCategory("categoria recusada");
  EXPECT_EQ(som(Json{{"ligado", true}}, 1), (Json{{"ok", false}}));
  EXPECT_FALSE(sessao().isActive()) << "no activation after a failed category";
  auto linhas = logs.lines();
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_EQ(linhas[linhas.size() - 2].message, "som: erro categoria recusada");
  EXPECT_EQ(linhas[linhas.size() - 2].level, platform::LogLevel::Error);
  EXPECT_EQ(ultimaLinha(), "som: liga · categoria AVAudioSessionCategorySoloAmbient · mistura 0 · outro áudio 0");

  // The failure applies only once: the same request after it answers ok true.
  sessao().failNextSetActive("sem saída de áudio");
  EXPECT_EQ(som(Json{{"ligado", true}}, 2), (Json{{"ok", false}}));
  EXPECT_TRUE(logs.contains("som: erro sem saída de áudio"));
  EXPECT_EQ(som(Json{{"ligado", true}}, 3), (Json{{"ok", true}}));
}

TEST_F(SomTest, CallsRunInOrderOffTheCallingThread) {
  std::string fila;
  // Called through the bridge directly, so the answer callback can record which queue it runs on.
  controlador->bridge()->call(1, "TallySom", "som", Json{{"ligado", true}}, {true, platform::appOrigin()},
                              [&](const platform::CallAnswer& a) {
                                fila = platform::currentQueueLabel();
                                respostas[1].push_back(a);
                              });
  chamar("TallySom", "som", Json{{"ligado", false}}, 2);
  // The second call is queued behind the first, so one sync waits for both.
  tally::filaDoSom().sync([] {});
  ASSERT_EQ(respostas[1].size(), 1u);
  ASSERT_EQ(respostas[2].size(), 1u);
  EXPECT_EQ(fila, "tally.som");
  EXPECT_FALSE(sessao().isActive()) << "on, then off";
  auto linhas = logs.messages();
  // rfind with position 0 checks that the line starts with the prefix.
  auto liga = std::find_if(linhas.begin(), linhas.end(), [](const std::string& l) { return l.rfind("som: liga", 0) == 0; });
  auto desliga =
      std::find_if(linhas.begin(), linhas.end(), [](const std::string& l) { return l.rfind("som: desliga", 0) == 0; });
  // The "liga" line comes before the "desliga" line, so the calls ran in the order they were made.
  EXPECT_LT(liga, desliga);
}

}  // namespace
