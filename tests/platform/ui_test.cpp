/*
 * Tests for the UI layer: the view tree and windows, key-window notifications and the first
 * responder, actions that walk the responder chain through runtime classes, gesture recognisers,
 * scene geometry limits, application life-cycle callbacks reaching scene delegates, background
 * tasks, animations and widget reloads. Every test goes through the shared `ui::Application` and
 * the default `NotificationCenter`. Those are process-wide, so the fixture resets the application
 * before and after each test and clears any screens a test installed. Classes registered with the
 * runtime are unregistered by the test that made them.
 */
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/widget_center.hpp"
#include "platform/ui/window.hpp"
#include "tests/support/test_support.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using platform::NotificationCenter;

namespace {

class UiTest : public testing_support::HomeAndClockTest {
 protected:
  // Resetting here drops scenes and the delegate left by an earlier test, so each `connectScene`
  // starts fresh.
  void SetUp() override { ui::Application::resetForTesting(); }
  // Screens set by the geometry test would otherwise decide the default scene frame for later
  // tests.
  void TearDown() override {
    ui::Application::resetForTesting();
    ui::Screen::setScreens({});
    HomeAndClockTest::TearDown();
  }
};

TEST_F(UiTest, ViewTreeTagsAndWindows) {
  auto app = ui::Application::sharedPtr();
  auto scene = app->connectScene();
  auto window = ui::Window::create(scene);
  auto vc = std::make_shared<ui::ViewController>();
  window->setRootViewController(vc);
  auto root = vc->view();
  // Once a view controller becomes the root, its view takes the window's bounds and answers to the
  // window.
  EXPECT_EQ(root->frame(), window->bounds());
  EXPECT_EQ(root->window(), window);
  EXPECT_EQ(root->nextResponder(), vc);

  auto a = std::make_shared<ui::View>();
  auto b = std::make_shared<ui::View>();
  b->setTag(7);
  a->addSubview(b);
  // A view's window comes from its ancestors: `b` has none until `a` joins the root.
  EXPECT_EQ(b->window(), nullptr);
  root->addSubview(a);
  EXPECT_EQ(b->window(), window);
  EXPECT_EQ(window->viewWithTag(7), b);
  EXPECT_TRUE(b->isDescendantOf(*root));
  // Putting `a` under its own descendant `b` would make a loop, so the call leaves `a` where it
  // was.
  b->addSubview(a);  // a cycle is refused
  EXPECT_EQ(a->superview(), root);

  // Moving a view takes it out of its old superview.
  root->addSubview(b);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(root->subviews().back(), b);
  b->removeFromSuperview();
  EXPECT_EQ(window->viewWithTag(7), nullptr);

  // Both an out-of-range value and NaN are expected to leave alpha at 1.
  b->setAlpha(2);
  EXPECT_EQ(b->alpha(), 1);
  b->setAlpha(std::nan(""));
  EXPECT_EQ(b->alpha(), 1);
  // A scene that changes size resizes its windows and their root views.
  scene->setSystemFrame({0, 0, 1000, 700});
  EXPECT_EQ(root->frame(), (ui::Rect{0, 0, 1000, 700}));
}

TEST_F(UiTest, KeyWindowAndFirstResponder) {
  auto scene = ui::Application::shared().connectScene();
  auto w1 = ui::Window::create(scene);
  auto w2 = ui::Window::create(scene);
  std::vector<std::string> seen;
  // An empty name observes every notification; the prefix filter keeps only window ones, tagged by
  // which window posted them.
  auto token = NotificationCenter::defaultCenter().addObserver(
      "", {}, NotificationCenter::Delivery::PostingThread, [&](const platform::Notification& n) {
        if (n.name.rfind("UIWindow", 0) == 0) seen.push_back(n.name + (n.object.object() == w1 ? ":1" : ":2"));
      });
  w1->makeKeyAndVisible();
  // Making an already-key window key again posts nothing, so exactly three notifications are
  // expected.
  w2->makeKey();
  w2->makeKey();
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(seen, (std::vector<std::string>{"UIWindowDidBecomeKeyNotification:1", "UIWindowDidResignKeyNotification:1",
                                            "UIWindowDidBecomeKeyNotification:2"}));
  EXPECT_TRUE(w2->isKeyWindow());
  EXPECT_EQ(scene->keyWindow(), w2);
  // Resigning key status does not hide `w1`; `makeKeyAndVisible` made it visible.
  EXPECT_FALSE(w1->isHidden());

  struct Field : ui::View {
    bool canBecomeFirstResponder() const override { return true; }
  };
  auto field = std::make_shared<Field>();
  // Becoming first responder needs a window, even when `canBecomeFirstResponder` is true.
  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  w2->addSubview(field);
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  // A window refuses to make a view first responder if the view is not inside it.
  EXPECT_FALSE(w1->setFirstResponder(field));  // not its window
}

TEST_F(UiTest, ActionsTravelTheResponderChain) {
  auto cls = rt::registerClass("UiTestHandler", ui::View::runtimeClass());
  int hits = 0;
  cls->addMethod("probe:", [&](rt::Object&, const rt::Args&) -> rt::Value {
    ++hits;
    return {};
  });
  auto scene = ui::Application::shared().connectScene();
  auto window = ui::Window::create(scene);
  window->makeKeyAndVisible();
  struct Field : ui::View {
    using ui::View::View;
    bool canBecomeFirstResponder() const override { return true; }
  };
  auto handler = std::make_shared<ui::View>(cls);
  auto field = std::make_shared<Field>();
  window->addSubview(handler);
  handler->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // The first responder `field` lacks `probe:`, so one hit shows that the action went up to its
  // superview `handler`.
  EXPECT_TRUE(ui::Application::shared().sendAction("probe:", nullptr));
  EXPECT_EQ(hits, 1);
  EXPECT_FALSE(ui::Application::shared().sendAction("nobody:", nullptr));
  // The responder class itself can be given a method (reaches every responder).
  ui::Responder::runtimeClass()->addMethod("uiTestEveryone", [&](rt::Object&, const rt::Args&) -> rt::Value {
    hits += 10;
    return {};
  });
  EXPECT_TRUE(ui::Application::shared().sendAction("uiTestEveryone", nullptr));
  EXPECT_EQ(hits, 11);
  rt::unregisterClass("UiTestHandler");
}

TEST_F(UiTest, ClicksReachGestureRecognisersUpTheTree) {
  struct Failing : ui::GestureRecognizer {
    int began = 0;
    void touchesBegan(ui::Point) override {
      ++began;
      setState(State::Failed);
    }
  };
  auto scene = ui::Application::shared().connectScene();
  auto window = ui::Window::create(scene);
  auto inner = std::make_shared<ui::View>();
  window->addSubview(inner);
  auto g = std::make_shared<Failing>();
  window->addGestureRecognizer(g);
  EXPECT_EQ(g->view(), window);
  // A click on `inner` still reaches the recogniser on its ancestor `window`; the bare call clicks
  // the window itself, so `began` is 2.
  window->deliverClick(inner);
  window->deliverClick();
  EXPECT_EQ(g->began, 2);
  EXPECT_EQ(g->state(), ui::GestureRecognizer::State::Possible);
  EXPECT_TRUE(g->cancelsTouchesInView());
}

TEST_F(UiTest, GeometryRequestsKeepTheMinimumSize) {
  // With one 1280×720 screen, the default scene frame is 1024 wide and centred: (1280 − 1024) / 2
  // = 128.
  ui::Screen::setScreens({std::make_shared<ui::Screen>(ui::Rect{0, 0, 1280, 720})});
  auto scene = ui::Application::shared().connectScene();
  EXPECT_EQ(scene->screen()->bounds().width, 1280);
  EXPECT_EQ(scene->systemFrame(), (ui::Rect{128, 0, 1024, 720}));
  scene->sizeRestrictions()->minimumSize = {900, 640};
  // The requested 800×600 is raised to the 900×640 minimum while its origin 10,20 is kept.
  scene->requestGeometryUpdate({{10, 20, 800, 600}});
  EXPECT_EQ(scene->systemFrame(), (ui::Rect{10, 20, 900, 640}));
  bool failed = false;
  // A zero width fails through the error handler but still counts, making two requests.
  scene->requestGeometryUpdate({{0, 0, 0, 600}}, [&](const std::string&) { failed = true; });
  EXPECT_TRUE(failed);
  EXPECT_EQ(scene->geometryUpdateRequests(), 2);
  // Once their availability is turned off, both accessors return null.
  scene->setSizeRestrictionsAvailable(false);
  scene->setTitlebarAvailable(false);
  EXPECT_EQ(scene->sizeRestrictions(), nullptr);
  EXPECT_EQ(scene->titlebar(), nullptr);
}

// A scene delegate made by the runtime from its class, recording its callbacks.
std::vector<std::string>* gCalls = nullptr;
// It writes to `gCalls`, which the test must point at its own vector before any scene connects and
// clear afterwards.
struct RecordingSceneDelegate : ui::SceneDelegate {
  using ui::SceneDelegate::SceneDelegate;
  void willConnect(const std::shared_ptr<ui::Scene>&, const std::shared_ptr<ui::SceneSession>&,
                   const ui::ConnectionOptions&) override {
    gCalls->push_back("connect");
  }
  void sceneWillResignActive(ui::Scene&) override { gCalls->push_back("resign"); }
  void sceneDidEnterBackground(ui::Scene&) override { gCalls->push_back("background"); }
  void sceneWillEnterForeground(ui::Scene&) override { gCalls->push_back("foreground"); }
  void sceneDidBecomeActive(ui::Scene&) override { gCalls->push_back("active"); }
  void openURLContexts(ui::Scene&, const std::vector<ui::OpenURLContext>& c) override {
    gCalls->push_back("url:" + c.at(0).url);
  }
};
// The returned configuration names `sceneClass`, so connecting a scene builds its delegate through
// that class's factory.
struct RecordingAppDelegate : ui::ApplicationDelegate {
  rt::ClassRef sceneClass;
  ui::SceneConfiguration configurationForConnecting(ui::Application&, const ui::SceneSession& s,
                                                    const ui::ConnectionOptions&) override {
    return {"Default Configuration", s.role(), sceneClass};
  }
};

TEST_F(UiTest, LifeCycleDrivesSceneDelegates) {
  std::vector<std::string> calls;
  gCalls = &calls;
  auto cls = rt::registerClass("UiTestSceneDelegate", ui::SceneDelegate::runtimeClass());
  cls->setFactory([](const rt::ClassRef& c) { return std::make_shared<RecordingSceneDelegate>(c); });
  auto delegate = std::make_shared<RecordingAppDelegate>();
  delegate->sceneClass = cls;
  auto& app = ui::Application::shared();
  app.setDelegate(delegate);
  auto scene = app.connectScene();
  ASSERT_TRUE(std::dynamic_pointer_cast<RecordingSceneDelegate>(scene->delegate()));
  EXPECT_EQ(scene->session()->configuration().name, "Default Configuration");
  // Each activation is also the desktop application's, under its own name (plug-ins listen to that one).
  int desktopActivations = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(
      ui::kDesktopApplicationDidBecomeActiveNotification, {}, NotificationCenter::Delivery::PostingThread,
      [&](const platform::Notification&) { ++desktopActivations; });
  app.activate();
  EXPECT_EQ(app.state(), ui::ApplicationState::Active);
  // A second `activate` while already active changes nothing: no callbacks, and no second desktop
  // notification.
  app.activate();
  app.enterBackground();
  app.activate();
  NotificationCenter::defaultCenter().removeObserver(token);
  // Two activations, from the first and the third `activate`; the `calls` list below mirrors that
  // order.
  EXPECT_EQ(desktopActivations, 2);
  app.openURLs(scene, {{"tallyhop://foco"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"connect", "foreground", "active", "resign", "background", "foreground",
                                             "active", "url:tallyhop://foco"}));
  rt::unregisterClass("UiTestSceneDelegate");
  gCalls = nullptr;
}

TEST_F(UiTest, BackgroundTasksAndAnimationsAndWidgetReloads) {
  auto& app = ui::Application::shared();
  int expired = 0;
  // The expiration handler runs when tasks are expired, but the task stays listed until it is
  // ended.
  auto id = app.beginBackgroundTask("TallyAcao", [&] { ++expired; });
  EXPECT_NE(id, ui::kInvalidBackgroundTask);
  EXPECT_EQ(app.runningBackgroundTasks(), std::vector<std::string>{"TallyAcao"});
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, 1);
  app.endBackgroundTask(id);
  EXPECT_TRUE(app.runningBackgroundTasks().empty());

  auto v = std::make_shared<ui::View>();
  bool done = false;
  // The new alpha is applied at once; only the completion waits for the 0.15 s duration on the
  // fixture's clock, so 0.1 s is not enough and 0.1 + 0.05 is.
  ui::View::animate(
      0.15, [&] { v->setAlpha(0); }, [&](bool finished) { done = finished; });
  EXPECT_EQ(v->alpha(), 0);
  clock.advance(0.1);
  EXPECT_FALSE(done);
  clock.advance(0.05);
  EXPECT_TRUE(done);

  // The reload count is global, so it is zeroed before this test counts a single reload.
  platform::resetWidgetTimelineReloadCount();
  platform::reloadAllWidgetTimelines();
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);
}

}  // namespace
