/*
 * Tests the scene delegate that the app delegate attaches to each connecting window scene. It
 * makes and styles the one window, schedules a first placement on the main run loop a fifth of a
 * second later, and passes the connection, URLs and activities on to the proxy set with
 * definirProxyDaCena. Each test runs on ShellTest's freshly reset application, hooks and clock.
 * The last tests check that notification observers hold the delegate only weakly, and how TallyMsg
 * turns script message bodies into text.
 */
#include <gtest/gtest.h>

#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/screen.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using shell_testing::ShellTest;

namespace {

class SceneTest : public ShellTest {
 protected:
  // ShellTest::SetUp resets the application, so the AppDelegate must be installed after it, or
  // connectScene would not create a tally::SceneDelegate.
  void SetUp() override {
    ShellTest::SetUp();
    ui::Application::shared().setDelegate(
        std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
  }
  std::shared_ptr<ui::WindowScene> conectar() { return ui::Application::shared().connectScene(); }
  // Gives null when the scene's delegate is of another type, which the tests catch with
  // ASSERT_TRUE before using it.
  static std::shared_ptr<tally::SceneDelegate> delegadoDe(const std::shared_ptr<ui::WindowScene>& s) {
    return std::dynamic_pointer_cast<tally::SceneDelegate>(s->delegate());
  }
};

TEST_F(SceneTest, TheOneWindowIsMadeAndStyled) {
  auto scene = conectar();
  EXPECT_EQ(scene->session()->configuration().name, "Default Configuration");
  auto delegado = delegadoDe(scene);
  ASSERT_TRUE(delegado);
  ASSERT_TRUE(delegado->window);
  // The scene holds exactly the delegate's window, no second one.
  EXPECT_EQ(scene->windows(), std::vector{delegado->window});
  EXPECT_TRUE(delegado->window->isKeyWindow());
  EXPECT_FALSE(delegado->window->isHidden());
  ASSERT_TRUE(delegado->window->rootViewController());
  EXPECT_EQ(delegado->window->rootViewController()->view()->window(), delegado->window);
  EXPECT_EQ(scene->title(), "Tallyhop");
  EXPECT_EQ(scene->sizeRestrictions()->minimumSize, (ui::Size{900, 640}));
  EXPECT_EQ(scene->titlebar()->titleVisibility, ui::TitleVisibility::Hidden);
  EXPECT_EQ(scene->titlebar()->toolbar, nullptr);
  EXPECT_EQ(scene->titlebar()->separatorStyle, ui::ToolbarSeparatorStyle::None);
  // Both screen names start empty and capaTag is a fixed constant, so a change to either shows up
  // here.
  EXPECT_EQ(delegado->telaAgora, "");
  EXPECT_EQ(delegado->telaDaFoto, "");
  EXPECT_EQ(tally::SceneDelegate::capaTag, 39582);
}

TEST_F(SceneTest, ScenesWithoutRestrictionsOrTitleBarAndOtherScenes) {
  // Built by hand with size restrictions and title bar unavailable: willConnect must still make
  // the window and set the title when those parts are missing.
  auto session = std::make_shared<ui::SceneSession>("s", ui::kWindowSceneSessionRoleApplication);
  auto scene = std::make_shared<ui::WindowScene>(session, nullptr);
  scene->setSizeRestrictionsAvailable(false);
  scene->setTitlebarAvailable(false);
  auto delegado = std::make_shared<tally::SceneDelegate>();
  delegado->willConnect(scene, session, {});
  ASSERT_TRUE(delegado->window);
  EXPECT_EQ(scene->title(), "Tallyhop");

  // A scene that is not a window scene: nothing at all, not even the proxy.
  struct Proxy : ui::SceneDelegate {
    // Counts calls, so that a plain Scene can be shown to reach no proxy at all.
    int conexoes = 0;
    void willConnect(const std::shared_ptr<ui::Scene>&, const std::shared_ptr<ui::SceneSession>&,
                     const ui::ConnectionOptions&) override {
      ++conexoes;
    }
  };
  auto proxy = std::make_shared<Proxy>();
  tally::definirProxyDaCena(proxy);
  auto outra = std::make_shared<ui::Scene>(session);
  auto outroDelegado = std::make_shared<tally::SceneDelegate>();
  // Timers already pending from setup are the baseline, so only a placement scheduled by this
  // willConnect would change the count.
  std::size_t pendentes = platform::RunLoop::main().pendingTimers();
  outroDelegado->willConnect(outra, session, {});
  EXPECT_EQ(outroDelegado->window, nullptr);
  EXPECT_EQ(proxy->conexoes, 0);
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), pendentes);  // no placement scheduled
}

// One placement case: the single screen's frame, the stored janelaMacPosta flag, any frame the
// system restored, and the frame expected after the timer.
struct Colocacao {
  const char* caso;
  ui::Rect tela;
  bool posta;
  std::optional<ui::Rect> restaurada;  // where the system put the scene before the placement
  std::optional<ui::Rect> esperada;    // none: left where it was
};

// Unplaced scenes are centred at 1280 × 800: on 1440 × 900 that is (1440−1280)/2 = 80 and
// (900−800)/2 = 50; on the screen at x 1440 it is 1440 + 320 = 1760 and (1080−800)/2 = 140. A
// placed frame is kept only if it is at least 900 × 640 and overlaps the screen, even by one point
// (x 1439 stays, x 1440 moves).
TEST_F(SceneTest, FirstPlacementAfterAFifthOfASecond) {
  const Colocacao casos[] = {
      {"first launch, 1440 x 900", {0, 0, 1440, 900}, false, std::nullopt, ui::Rect{80, 50, 1280, 800}},
      {"first launch, 1280 x 720", {0, 0, 1280, 720}, false, std::nullopt, ui::Rect{0, 30, 1280, 660}},
      {"screen off the origin", {1440, 0, 1920, 1080}, false, std::nullopt, ui::Rect{1760, 140, 1280, 800}},
      {"placed, on screen", {0, 0, 1440, 900}, true, ui::Rect{100, 100, 1000, 700}, std::nullopt},
      {"placed, exactly the minimum", {0, 0, 1440, 900}, true, ui::Rect{0, 0, 900, 640}, std::nullopt},
      {"placed, one point too narrow", {0, 0, 1440, 900}, true, ui::Rect{0, 0, 899, 700}, ui::Rect{80, 50, 1280, 800}},
      {"placed, one point too low", {0, 0, 1440, 900}, true, ui::Rect{0, 0, 1000, 639}, ui::Rect{80, 50, 1280, 800}},
      {"placed, one point on screen", {0, 0, 1440, 900}, true, ui::Rect{1439, 0, 1000, 700}, std::nullopt},
      {"placed, just off screen", {0, 0, 1440, 900}, true, ui::Rect{1440, 0, 1000, 700}, ui::Rect{80, 50, 1280, 800}},
      {"placed, on a screen now gone",
       {0, 0, 1440, 900},
       true,
       ui::Rect{-3000, 0, 1000, 700},
       ui::Rect{80, 50, 1280, 800}},
      {"not placed yet, good frame",
       {0, 0, 1440, 900},
       false,
       ui::Rect{100, 100, 1000, 700},
       ui::Rect{80, 50, 1280, 800}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // Resetting and reinstalling the delegate for each case keeps the previous case's scene and
    // timer out of this one.
    ui::Application::resetForTesting();
    ui::Application::shared().setDelegate(
        std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
    ui::Screen::setScreens({std::make_shared<ui::Screen>(c.tela)});
    platform::UserDefaults::standard().set("janelaMacPosta", c.posta);
    auto scene = conectar();
    // Setting the frame before the timer fires stands for the system restoring the scene.
    if (c.restaurada) scene->setSystemFrame(*c.restaurada);
    ui::Rect antes = scene->systemFrame();
    // At 0.19 s nothing has happened; the extra 0.01 s reaches 0.2 s, when the placement runs.
    clock.advance(0.19);
    EXPECT_EQ(scene->geometryUpdateRequests(), 0);
    clock.advance(0.01);
    if (c.esperada) {
      EXPECT_EQ(scene->geometryUpdateRequests(), 1);
      EXPECT_EQ(scene->systemFrame(), *c.esperada);
    } else {
      EXPECT_EQ(scene->geometryUpdateRequests(), 0);
      EXPECT_EQ(scene->systemFrame(), antes);
    }
    // The flag ends true in every case, whether the scene was moved or left where it was.
    EXPECT_TRUE(platform::UserDefaults::standard().boolean("janelaMacPosta"));
  }
}

TEST_F(SceneTest, LinksActivitiesAndTheConnectionReachTheProxyUnchanged) {
  struct Proxy : ui::SceneDelegate {
    // Every proxy call is recorded as one string, in arrival order, for a single comparison at the
    // end.
    std::vector<std::string> vistos;
    std::shared_ptr<ui::Scene> cena;
    void willConnect(const std::shared_ptr<ui::Scene>& s, const std::shared_ptr<ui::SceneSession>&,
                     const ui::ConnectionOptions& o) override {
      cena = s;
      // Last step: the window exists and is styled by then.
      auto ws = std::dynamic_pointer_cast<ui::WindowScene>(s);
      vistos.push_back("connect:" + ws->title() + ":" + std::to_string(ws->windows().size()) + ":" +
                       (o.urlContexts.empty() ? "" : o.urlContexts[0].url));
    }
    void openURLContexts(ui::Scene&, const std::vector<ui::OpenURLContext>& c) override {
      for (const auto& x : c) vistos.push_back("url:" + x.url + ":" + x.options.dump());
    }
    void continueUserActivity(ui::Scene&, const ui::UserActivity& a) override {
      vistos.push_back("activity:" + a.activityType + ":" + a.webpageURL);
    }
  };
  auto proxy = std::make_shared<Proxy>();
  tally::definirProxyDaCena(proxy);
  // The connection options carry one URL context, which the proxy sees as urlContexts[0].
  auto scene = ui::Application::shared().connectScene({{{"tallyhop://inicio"}}, {}});
  // Two contexts in one call give two lines in order; the second has no options and dumps as {}.
  ui::Application::shared().openURLs(
      scene, {{"tallyhop://t3", platform::Json{{"sourceApplication", "x"}}}, {"tallyhop://foco"}});
  ui::Application::shared().continueActivity(scene, {"NSUserActivityTypeBrowsingWeb", "https://tallyhop.com/a"});
  EXPECT_EQ(proxy->cena, scene);
  EXPECT_EQ(proxy->vistos, (std::vector<std::string>{
                               "connect:Tallyhop:1:tallyhop://inicio",
                               R"(url:tallyhop://t3:{"sourceApplication":"x"})",
                               "url:tallyhop://foco:{}",
                               "activity:NSUserActivityTypeBrowsingWeb:https://tallyhop.com/a",
                           }));
}

TEST_F(SceneTest, ObserversDoNotKeepTheSceneDelegateAlive) {
  auto& centro = platform::NotificationCenter::defaultCenter();
  std::size_t antes = centro.observerCount();
  std::weak_ptr<ui::SceneDelegate> fraco;
  std::weak_ptr<ui::Window> janela;
  {
    auto scene = conectar();
    fraco = scene->delegate();
    janela = delegadoDe(scene)->window;
    // The scene's four, plus those of the web-view controller and its plugins.
    EXPECT_GE(centro.observerCount(), antes + 4);
    // Resetting drops the application's references to the scene.
    ui::Application::resetForTesting();
    // Without discarding the pending placement, its timer would keep the scene, and so the
    // delegate and window, alive.
    platform::RunLoop::main().discardPending();  // the placement holds the scene until it runs
  }
  EXPECT_TRUE(fraco.expired());
  EXPECT_TRUE(janela.expired());
  // Posting afterwards reaches nobody and drops the observers.
  for (const char* nome : {"NSApplicationDidBecomeActiveNotification", "NSWindowDidEnterFullScreenNotification",
                           "NSWindowDidExitFullScreenNotification", "UIApplicationDidBecomeActiveNotification",
                           "TallyVideoSala", "tallyWidgetServidor", "TallyTelaMac", "TallyAcaoDaAtividade"})
    centro.post(nome);
  // Each post finds only expired observers and removes them, bringing the count back to the
  // baseline.
  EXPECT_EQ(centro.observerCount(), antes);
}

// Strings lose their quotes, numbers keep their text, true becomes "1", null becomes "<null>",
// objects become compact JSON and "" becomes empty.
TEST(TallyMsg, PassesTheBodyAsText) {
  std::vector<std::string> textos;
  tally::TallyMsg msg([&](const std::string& t) { textos.push_back(t); });
  platform::UserContentController controller;
  for (const char* body : {R"("inicio")", "1", "2.5", "-3", "true", "null", R"({"a":1})", R"("")"})
    msg.didReceiveScriptMessage(controller, platform::ScriptMessage{"thPintou", platform::Json::parse(body), {}});
  EXPECT_EQ(textos, (std::vector<std::string>{"inicio", "1", "2.5", "-3", "1", "<null>", R"({"a":1})", ""}));
}

}  // namespace
