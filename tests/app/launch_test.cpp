/*
 * Tests the app delegate's launch sequence, its silent-push handling and how it forwards push
 * registration results. Launch tests put a fresh delegate on the shared application and call
 * finishLaunching. They then read the fixture's log lines, the widget reload counter, user
 * defaults and the update plug-in. Push tests install the delegate in SetUp, watch
 * "tallyWidgetServidor" posts, and drive the main run loop until the background-fetch completion
 * handler has run. Process-wide state (the application, defaults, notification center, reload
 * counter, cached updater) is shared between tests, so the helpers reset it where a case depends
 * on a clean start.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/shell/app_delegate.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/runtime/process_info.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using shell_testing::ShellTest;

namespace {

// Makes the delegate through the runtime class's allocInit. dynamic_pointer_cast yields null if
// the object is not an AppDelegate.
std::shared_ptr<tally::AppDelegate> novoAppDelegate() {
  return std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit());
}

// Each call installs a new delegate, so a launch never reuses the previous one's state. The result
// is finishLaunching's, which the tests require to be true.
bool lancar() {
  auto& app = ui::Application::shared();
  app.setDelegate(novoAppDelegate());
  return app.finishLaunching();
}

using LaunchTest = ShellTest;

TEST_F(LaunchTest, StepsRunInOrder) {
  // comAtualizador sets up the update plug-in, so its init message is the first log line.
  comAtualizador();
  std::vector<std::string> acoes;
  // The native action is set first and the widget action second. After launch the hook must hold
  // the widget action, so no "antiga:" entry may appear.
  tally::definirAcaoNativa([&](const std::string& a, bool) { acoes.push_back("antiga:" + a); });
  tally::definirAcaoDoWidget([&](const std::string& a, bool e) { acoes.push_back(a + (e ? "!" : "")); });

  ASSERT_TRUE(lancar());

  // The order is the updater's init, then one "sem" line per missing first-click class (none are
  // registered here), then automatic termination. The version check adds no log line.
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "[TallyAtualiza] init",
                                 "primeiro clique: sem UINSSceneView",
                                 "primeiro clique: sem UINSSceneContainerView",
                                 "primeiro clique: sem UINSSceneHostingView",
                                 "terminação automática desligada: true",
                             }));
  // Lines not starting with "[" are the app's own. The plug-in's lines carry a bracketed prefix
  // and are skipped.
  for (const auto& line : logs.lines())
    if (line.message.rfind("[", 0) != 0) {
      EXPECT_EQ(line.subsystem, "com.tallyhop.app");
      EXPECT_EQ(line.category, "nativo");
      EXPECT_EQ(line.level, platform::LogLevel::Default);
    }
  auto reasons = rt::automaticTerminationDisabledReasons();
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "Tallyhop: barra de menus e foco sem janela"), reasons.end());

  // The update plug-in is made once and kept.
  rt::Id atualizador = tally::atualizador();
  ASSERT_TRUE(atualizador);
  EXPECT_EQ(atualizador->className(), "TallyAtualiza");
  // Loading again returns the same object, and the init count below stays at 1.
  EXPECT_EQ(tally::carregarAtualizador(), atualizador);
  atualizador->perform("procurar");
  EXPECT_EQ(atualizador->storedValue("procuras").integer(), 1);
  EXPECT_EQ(logs.count("[TallyAtualiza] init"), 1u);

  // The hook now holds the widget action, replacing the earlier handler.
  ASSERT_TRUE(tally::acaoNativa());
  // The second argument true makes the widget action append "!", so "pausar" becomes "pausar!".
  tally::acaoNativa()("pausar", true);
  EXPECT_EQ(acoes, std::vector<std::string>{"pausar!"});

  // The version check ran last: the first launch reloads the widgets.
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);
  EXPECT_EQ(platform::UserDefaults::standard().string("tallyVersaoDosWidgets"), "3.1");
}

// Each case rebuilds the PlugIns folder from nothing. The cached updater is forgotten so the
// launch looks again, and logs are cleared so the checks see only this launch.
TEST_F(LaunchTest, WithoutTheUpdatePlugInThereIsNoUpdater) {
  struct Caso {
    const char* nome;
    std::function<void(const std::filesystem::path& plugins)> preparar;
  };
  const Caso casos[] = {
      {"no plug-ins folder", [](const auto&) {}},
      {"empty plug-ins folder", [](const auto& p) { std::filesystem::create_directories(p); }},
      {"bundle without its object",
       [](const auto& p) {
         // A bundle whose Info.plist names NSObject as its principal class yields no TallyAtualiza
         // object.
         testing_support::writeText(p / "TallyAtualiza.bundle" / "Contents" / "Info.plist",
                                    "<plist><dict><key>CFBundleExecutable</key><string>TallyAtualiza</string>"
                                    "<key>NSPrincipalClass</key><string>NSObject</string></dict></plist>");
       }},
      {"a plain file in its place", [](const auto& p) { testing_support::writeText(p / "TallyAtualiza.bundle", "x"); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Removing the folder first keeps one case's files from leaking into the next.
    std::filesystem::remove_all(app() / "Contents" / "PlugIns");
    caso.preparar(app() / "Contents" / "PlugIns");
    tally::esquecerAtualizadorParaTestes();
    logs.clear();
    ASSERT_TRUE(lancar());
    EXPECT_EQ(tally::atualizador(), nullptr);
    // The launch goes on as usual.
    EXPECT_TRUE(logs.contains("terminação automática desligada: true"));
  }
}

// On a new build, one reload happens at launch and one 5 seconds later. At 4.9 s the count is
// still 1, and at 5.0 s it becomes 2.
TEST_F(LaunchTest, WidgetsReloadNowAndFiveSecondsLaterOnANewBuild) {
  ASSERT_TRUE(lancar());
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);
  clock.advance(4.9);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);
  clock.advance(0.1);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 2u);

  // The next launch of the same build reloads nothing.
  tally::conferirVersaoDosWidgets();
  clock.advance(10);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 2u);

  // A new build does it again.
  escreverInfo("<key>CFBundleVersion</key><string>3.2</string>");
  tally::conferirVersaoDosWidgets();
  clock.advance(5);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 4u);
  EXPECT_EQ(platform::UserDefaults::standard().string("tallyVersaoDosWidgets"), "3.2");
}

// A non-text or missing version on either side is read as "". With none stored, "" differs, giving
// 2 reloads. With "" stored, "" matches, giving 0. An integer 7 in the plist reads as "", which
// matches the stored "", giving 0. A stored Json(7) reads as "", which differs from "7", giving 2.
TEST_F(LaunchTest, AMissingOrOddVersionCountsAsEmptyText) {
  struct Caso {
    const char* info;
    std::optional<platform::Json> guardada;
    unsigned recargas;
  };
  const Caso casos[] = {
      {"", std::nullopt, 2},                                                      // no version, none stored
      {"", platform::Json(""), 0},                                                // no version, empty stored
      {"<key>CFBundleVersion</key><integer>7</integer>", platform::Json(""), 0},  // not text
      {"<key>CFBundleVersion</key><string>7</string>", platform::Json(7), 2},     // stored value not text
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.info);
    escreverInfo(caso.info);
    auto& defaults = platform::UserDefaults::standard();
    if (caso.guardada)
      defaults.set("tallyVersaoDosWidgets", *caso.guardada);
    else
      defaults.remove("tallyVersaoDosWidgets");
    // The counter is reset per case, and advancing 5 seconds captures the delayed reload too.
    platform::resetWidgetTimelineReloadCount();
    tally::conferirVersaoDosWidgets();
    clock.advance(5);
    EXPECT_EQ(platform::widgetTimelineReloadCount(), caso.recargas);
  }
}

TEST_F(LaunchTest, FirstClickOutcomes) {
  // sim answers false, so a true result after the fix proves the replacement method is the one
  // running.
  auto sim = [](rt::Object&, const rt::Args&) -> rt::Value { return false; };
  // UINSSceneView: no method of its own, only an inherited one.
  auto base = rt::registerClass("TesteVistaBase");
  base->addMethod("acceptsFirstMouse:", sim);
  auto vista = rt::registerClass("UINSSceneView", base);
  // UINSSceneContainerView: its own method.
  auto container = rt::registerClass("UINSSceneContainerView");
  container->addMethod("acceptsFirstMouse:", sim, "B@:@");
  // UINSSceneHostingView: its own method without an implementation to give back.
  auto hosting = rt::registerClass("UINSSceneHostingView");
  // A method with a null implementation is expected to log "falhou".
  hosting->addMethod("acceptsFirstMouse:", nullptr, "B@:@");

  tally::consertarPrimeiroClique();
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "primeiro clique: UINSSceneView acrescentado",
                                 "primeiro clique: UINSSceneContainerView trocado",
                                 "primeiro clique: UINSSceneHostingView falhou",
                             }));
  for (const auto& cls : {vista, container, hosting}) {
    // All three classes are still expected to answer true with the "B@:@" signature.
    EXPECT_EQ(cls->alloc()->perform("acceptsFirstMouse:", rt::Value()).boolean(), true) << cls->name();
    EXPECT_EQ(cls->instanceMethod("acceptsFirstMouse:")->types, "B@:@");
  }

  // One class missing: its "sem" line, the others still treated.
  rt::unregisterClass("UINSSceneContainerView");
  logs.clear();
  tally::consertarPrimeiroClique();
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "primeiro clique: UINSSceneView trocado",
                                 "primeiro clique: sem UINSSceneContainerView",
                                 "primeiro clique: UINSSceneHostingView trocado",
                             }));
  // These classes are unregistered so later tests do not see them.
  for (const char* nome : {"UINSSceneView", "UINSSceneHostingView", "TesteVistaBase"}) rt::unregisterClass(nome);
}

TEST_F(LaunchTest, AutomaticTerminationOnlyWhenTheObjectResponds) {
  auto cls = rt::processInfo()->objectClass();
  // With a null method the process-info object does not respond. The original implementation is
  // put back right after the launch so later tests get it.
  rt::Imp antes = cls->replaceMethod("disableAutomaticTermination:", nullptr);
  ASSERT_TRUE(lancar());
  cls->replaceMethod("disableAutomaticTermination:", antes);
  EXPECT_TRUE(logs.contains("terminação automática desligada: false"));
}

// ---- Silent push

struct Resultado {
  // Stays empty until the completion handler runs.
  std::optional<ui::BackgroundFetchResult> valor;
  bool naThreadPrincipal = false;
  int chamadas = 0;
};

class PushTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::Application::shared().setDelegate(novoAppDelegate());
    // Counts "tallyWidgetServidor" posts and keeps the last object. Delivery is on the posting
    // thread, so the count is current as soon as the post returns.
    token = platform::NotificationCenter::defaultCenter().addObserver(
        "tallyWidgetServidor", {}, platform::NotificationCenter::Delivery::PostingThread,
        [this](const platform::Notification& n) {
          ++avisos;
          objetoDoAviso = n.object;
        });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ShellTest::TearDown();
  }
  // The result is kept in a shared_ptr because the handler may run after this frame has moved on.
  // runUntil spins the main loop until the first call, with a limit of 10. runUntilIdle then
  // drains remaining work so an extra handler call would be counted.
  Resultado empurrar(const platform::Json& payload) {
    auto r = std::make_shared<Resultado>();
    ui::Application::shared().deliverRemoteNotification(payload, [r](ui::BackgroundFetchResult v) {
      r->valor = v;
      r->naThreadPrincipal = platform::isMainThread();
      ++r->chamadas;
    });
    platform::RunLoop::main().runUntil([r] { return r->chamadas > 0; }, 10);
    platform::RunLoop::main().runUntilIdle();
    return *r;
  }
  // A refresh that reports `mudou` from another thread, as the real one does.
  void atualizacaoQueRelata(bool mudou) {
    // Each request's comResumo flag is recorded in pedidos. fim runs on a detached thread, so the
    // delegate must hop back to the main thread, which the tests check through naThreadPrincipal.
    tally::definirAtualizacaoDoServidor([this, mudou](bool comResumo, std::function<void(bool)> fim) {
      pedidos.push_back(comResumo);
      std::thread([fim, mudou] { fim(mudou); }).detach();
    });
  }
  platform::NotificationCenter::Token token;
  int avisos = 0;
  platform::rt::Value objetoDoAviso;
  std::vector<bool> pedidos;
};

// Only an object whose "th" is exactly the string "widget" counts. Other casing, a number, an
// array, an aps-only payload or a bare string all answer NoData once, with no refresh, post or
// reload.
TEST_F(PushTest, AnythingButTheWidgetRequestIsAnsweredWithNoData) {
  atualizacaoQueRelata(true);
  for (const char* payload : {R"({})", R"({"th":"Widget"})", R"({"th":1})", R"({"th":["widget"]})",
                              R"({"aps":{"content-available":1}})", R"("widget")"}) {
    SCOPED_TRACE(payload);
    Resultado r = empurrar(platform::Json::parse(payload));
    EXPECT_EQ(r.valor, ui::BackgroundFetchResult::NoData);
    EXPECT_EQ(r.chamadas, 1);
  }
  EXPECT_TRUE(pedidos.empty());
  EXPECT_EQ(avisos, 0);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 0u);
}

// A changed record reloads the widgets once and reports NewData on the main thread. It posts one
// notification with no object.
TEST_F(PushTest, AChangedRecordReloadsTheWidgetsAndReportsNewData) {
  atualizacaoQueRelata(true);
  Resultado r = empurrar(platform::Json{{"th", "widget"}});
  EXPECT_EQ(pedidos, std::vector<bool>{true});  // with the summary
  EXPECT_EQ(r.valor, ui::BackgroundFetchResult::NewData);
  EXPECT_TRUE(r.naThreadPrincipal);
  EXPECT_EQ(r.chamadas, 1);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 1u);
  EXPECT_EQ(avisos, 1);
  EXPECT_TRUE(objetoDoAviso.isNone());
}

TEST_F(PushTest, AnUnchangedRecordStillPostsAndReportsNoData) {
  // The extra key "outra" is ignored. An unchanged record still posts, but does not reload.
  atualizacaoQueRelata(false);
  Resultado r = empurrar(platform::Json{{"th", "widget"}, {"outra", 1}});
  EXPECT_EQ(r.valor, ui::BackgroundFetchResult::NoData);
  EXPECT_TRUE(r.naThreadPrincipal);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 0u);
  EXPECT_EQ(avisos, 1);
}

TEST_F(PushTest, WithoutACredentialTheRealRefreshChangesNothing) {
  // The refresh client itself: no widget credential in this home, so no request and no change.
  Resultado r = empurrar(platform::Json{{"th", "widget"}});
  EXPECT_EQ(r.valor, ui::BackgroundFetchResult::NoData);
  EXPECT_TRUE(r.naThreadPrincipal);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), 0u);
  EXPECT_EQ(avisos, 1);
}

TEST_F(PushTest, RegistrationResultsReachTheHostRuntime) {
  std::vector<platform::Notification> vistos;
  auto& centro = platform::NotificationCenter::defaultCenter();
  // An empty name observes every post, and the filter keeps only names starting with
  // "HostRuntime".
  auto t = centro.addObserver("", {}, platform::NotificationCenter::Delivery::PostingThread,
                              [&](const platform::Notification& n) {
                                if (n.name.rfind("HostRuntime", 0) == 0) vistos.push_back(n);
                              });
  ui::Application::shared().deliverDeviceToken(platform::Bytes{1, 2, 3});
  ui::Application::shared().deliverRegistrationError("sem rede");
  centro.removeObserver(t);
  ASSERT_EQ(vistos.size(), 2u);
  EXPECT_EQ(vistos[0].name, tally::kHostDidRegisterForRemoteNotifications);
  ASSERT_TRUE(vistos[0].object.json());
  // The device token arrives as binary Json, byte for byte.
  EXPECT_EQ(vistos[0].object.json()->get_binary(), (platform::Bytes{1, 2, 3}));
  EXPECT_EQ(vistos[1].name, tally::kHostDidFailToRegisterForRemoteNotifications);
  // The registration error arrives as plain text.
  EXPECT_EQ(vistos[1].object.text(), "sem rede");
}

}  // namespace
