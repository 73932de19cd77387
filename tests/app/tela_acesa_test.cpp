// The keep-awake plugin: the idle timer, its 10 s re-assertion and the process activity, kept in line
// with the page's request.
#include <gtest/gtest.h>

#include "app/plugins/tela_acesa_plugin.hpp"
#include "platform/foundation/process_activity.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"

namespace ui = platform::ui;
using app_testing::AppTest;
using platform::Json;

namespace {

// Fixture for the keep-awake plugin. Each test starts with the controller loaded and the main
// queue drained, so the plugin is already registered on the bridge.
class TelaAcesaTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    carregar();
    rodar();
  }
  // This downcast returns null when the instance registered as "KeepAwake" is of another class, so
  // ASSERT_TRUE(plugin()) also checks the plugin's type.
  std::shared_ptr<tally::TallyTelaAcesaPlugin> plugin() const {
    return std::dynamic_pointer_cast<tally::TallyTelaAcesaPlugin>(controlador->bridge()->plugin("KeepAwake"));
  }
  // Source of call ids, so each pedir call reads its own slot in respostas. It starts at 0 for
  // every test because each test gets a fresh fixture.
  int n = 0;
  // Sends one call and drains the main queue, then expects exactly one resolved answer. If nothing
  // came back it returns the string "unanswered", so the caller's comparison fails instead of
  // indexing an empty list.
  Json pedir(const std::string& metodo) {
    int id = ++n;
    chamar("KeepAwake", metodo, Json::object(), id);
    rodar();
    EXPECT_EQ(respostas[id].size(), 1u) << metodo;
    EXPECT_TRUE(!respostas[id].empty() && respostas[id][0].resolved);
    return respostas[id].empty() ? Json("unanswered") : respostas[id][0].value;
  }
  // Counts the process activities in force that carry this plugin's reason string. It also checks
  // that each one was begun with exactly the options value 1ull << 40.
  static std::size_t atividades() {
    std::size_t n = 0;
    for (const auto& a : platform::activitiesInForce())
      if (a.reason == "Tallyhop: tela sempre acesa") {
        EXPECT_EQ(a.options, 1ull << 40);
        ++n;
      }
    return n;
  }
};

// Two keepAwake calls in a row must not stack: the result is one activity and one extra pending
// timer. allowSleep then returns the timer count to the snapshot and leaves vigia null.
TEST_F(TelaAcesaTest, KeepAwakeHoldsOneTimerAndOneActivityUntilAllowSleep) {
  ASSERT_TRUE(plugin());
  EXPECT_EQ(pedir("isKeptAwake"), (Json{{"isKeptAwake", false}}));

  // Taking a snapshot makes the count independent of timers that the fixture itself schedules.
  auto timersAntes = platform::RunLoop::main().pendingTimers();
  EXPECT_EQ(pedir("keepAwake"), Json());
  EXPECT_EQ(pedir("keepAwake"), Json());
  EXPECT_TRUE(ui::isIdleTimerDisabled());
  EXPECT_EQ(atividades(), 1u);
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), timersAntes + 1);
  EXPECT_EQ(pedir("isKeptAwake"), (Json{{"isKeptAwake", true}}));

  EXPECT_EQ(pedir("allowSleep"), Json());
  EXPECT_FALSE(ui::isIdleTimerDisabled());
  EXPECT_EQ(atividades(), 0u);
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), timersAntes);
  EXPECT_EQ(pedir("isKeptAwake"), (Json{{"isKeptAwake", false}}));
  EXPECT_FALSE(plugin()->vigia);
}

// Records the idle-timer state at the moment the answer arrives. No answer may come before rodar,
// and when it does come the timer must already be off.
TEST_F(TelaAcesaTest, KeepAwakeAnswersOnlyAfterItsMainQueueWork) {
  std::vector<bool> acesaAoResponder;
  controlador->bridge()->call(1, "KeepAwake", "keepAwake", Json::object(),
                              platform::FrameInfo{true, platform::appOrigin()},
                              [&](const platform::CallAnswer&) { acesaAoResponder.push_back(ui::isIdleTimerDisabled()); });
  EXPECT_TRUE(acesaAoResponder.empty()) << "answered before the main queue ran";
  rodar();
  EXPECT_EQ(acesaAoResponder, std::vector<bool>{true});
  EXPECT_EQ(atividades(), 1u);
}

// The re-assertion period is 10 s: at 9.9 s the external change still stands, and at 10.0 s it is
// undone. Activation undoes it at once, without draining the queue.
TEST_F(TelaAcesaTest, TheIdleTimerIsSwitchedOffAgainWithinTenSecondsOrOnActivation) {
  pedir("keepAwake");
  ui::setIdleTimerDisabled(false);  // someone switched it back on
  clock.advance(9.9);
  EXPECT_FALSE(ui::isIdleTimerDisabled());
  clock.advance(0.1);
  EXPECT_TRUE(ui::isIdleTimerDisabled());

  ui::setIdleTimerDisabled(false);
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_TRUE(ui::isIdleTimerDisabled());
  EXPECT_EQ(atividades(), 1u);

  // Once sleep is allowed, neither the timer nor activation switch it off.
  pedir("allowSleep");
  // This is three full periods, so an uncancelled timer would have fired by now.
  clock.advance(30);
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(ui::isIdleTimerDisabled());
}

// allowSleep turns the idle timer back on even when keepAwake was never called.
TEST_F(TelaAcesaTest, AllowSleepAloneSwitchesTheIdleTimerBackOn) {
  ui::setIdleTimerDisabled(true);
  EXPECT_EQ(pedir("allowSleep"), Json());
  EXPECT_FALSE(ui::isIdleTimerDisabled());
  EXPECT_EQ(atividades(), 0u);
}

// No rodar here: isSupported must resolve synchronously, during the call itself.
TEST_F(TelaAcesaTest, IsSupportedAnswersAtOnce) {
  chamar("KeepAwake", "isSupported", Json::object(), 7);
  ASSERT_EQ(respostas[7].size(), 1u);
  EXPECT_EQ(respostas[7][0].value, (Json{{"isSupported", true}}));
}

// Another class registered under the same JavaScript name does not displace the app's instance,
// which still answers true. The registration is removed at the end so later tests are unaffected.
TEST_F(TelaAcesaTest, TheRegisteredInstanceAnswersOverAnotherKeepAwakePlugin) {
  struct Outro : platform::Plugin {
    Outro(std::weak_ptr<platform::Bridge> b, std::string id, std::string nome)
        : platform::Plugin(std::move(b), std::move(id), std::move(nome)) {
      setMethods({{"isSupported", platform::PluginReturnType::Promise, [](const platform::PluginCallRef& c) {
                     c->resolve(Json{{"isSupported", false}});
                   }}});
    }
  };
  platform::PluginClassRegistration<Outro> registro("KeepAwakePlugin", "KeepAwake");
  carregar();
  EXPECT_EQ(controlador->bridge()->plugin("KeepAwake")->identifier(), "TallyTelaAcesaPlugin");
  chamar("KeepAwake", "isSupported", Json::object(), 8);
  EXPECT_EQ(respostas[8].at(0).value, (Json{{"isSupported", true}}));
  platform::PluginRegistrar::remove("KeepAwakePlugin");
}

// Destroying the controller and draining the queue must also cancel the re-assertion timer.
TEST_F(TelaAcesaTest, TheTimerEndsWithThePlugin) {
  auto timersAntes = platform::RunLoop::main().pendingTimers();
  pedir("keepAwake");
  controlador.reset();
  rodar();
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), timersAntes);
}

}  // namespace
