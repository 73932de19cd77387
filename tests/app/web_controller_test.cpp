// The web-view controller: its after-load steps, the launch cover, the crash proxy, the full-screen flag,
// hidden scroll indicators and the push environment.
#include <gtest/gtest.h>

#include <cmath>

#include "app/shell/scene_delegate.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using app_testing::AppTest;
using platform::Json;

namespace {

class WebControllerTest : public AppTest {
 protected:
  void TearDown() override {
    for (const char* c : {"NSApplication", "NSScreen"}) rt::unregisterClass(c);
    AppTest::TearDown();
  }

  // Collects the user-script sources in order. It checks that each script is injected at document
  // start and for the main frame only.
  std::vector<std::string> fontes() const {
    std::vector<std::string> out;
    for (const auto& s : web()->userContentController().userScripts()) {
      EXPECT_EQ(s.injectionTime, platform::UserScriptInjectionTime::AtDocumentStart);
      EXPECT_TRUE(s.forMainFrameOnly);
      out.push_back(s.source);
    }
    return out;
  }

  // An AppKit stand-in: NSApplication.sharedApplication.windows with these style masks.
  static void janelasAppKit(const std::vector<rt::Value>& mascaras) {
    // Builds NSApplication.sharedApplication as a single object whose windows list holds one test
    // window per given mask value. A mask may be a non-number.
    auto janela = rt::registerClass("NSWindowTeste");
    janela->addProperty("styleMask");
    rt::Value::List lista;
    for (const auto& m : mascaras) {
      auto w = janela->alloc();
      w->setValueForKey("styleMask", m);
      lista.push_back(w);
    }
    rt::unregisterClass("NSApplication");
    auto appClass = rt::registerClass("NSApplication");
    auto appObj = rt::registerClass("NSApplicationObjTeste")->alloc();
    appObj->objectClass()->addProperty("windows");
    appObj->setValueForKey("windows", rt::Value(lista));
    appClass->addClassMethod("sharedApplication",
                             [appObj](rt::Object&, const rt::Args&) -> rt::Value { return appObj; });
  }

  // Gives NSScreen.mainScreen an object whose safeAreaInsets holds the given value. It does not
  // unregister NSScreen, so a caller that repeats it must do that first.
  static void telaAppKit(rt::Value insets) {
    auto tela = rt::registerClass("NSScreenObjTeste");
    tela->addProperty("safeAreaInsets");
    auto principal = tela->alloc();
    principal->setValueForKey("safeAreaInsets", std::move(insets));
    rt::registerClass("NSScreen")->addClassMethod("mainScreen", [principal](rt::Object&, const rt::Args&) -> rt::Value {
      return principal;
    });
  }
};

// One load must register both plugins and set the paper background on the view and its scroll
// view. It must also hide both scroll indicators, enable tab-to-links and install the crash proxy.
// Both page scripts must be ready before any document exists.
TEST_F(WebControllerTest, AfterLoadStepsAndPageScriptsBeforeTheFirstDocument) {
  comRecursos();
  carregar();

  EXPECT_EQ(logs.messages().front(), "registrando TallyNativo");
  auto ponte = controlador->bridge();
  ASSERT_TRUE(ponte->plugin("TallyNativo"));
  EXPECT_EQ(ponte->plugin("TallyNativo")->identifier(), "TallyNativoPlugin");
  ASSERT_TRUE(ponte->plugin("KeepAwake"));
  EXPECT_EQ(ponte->plugin("KeepAwake")->identifier(), "TallyTelaAcesaPlugin");

  ui::Color papel{0.96, 0.95, 0.9, 1};
  EXPECT_FALSE(web()->isOpaque());
  EXPECT_EQ(web()->backgroundColor(), papel);
  EXPECT_EQ(web()->scrollView()->backgroundColor(), papel);
  EXPECT_FALSE(web()->scrollView()->showsVerticalScrollIndicator());
  EXPECT_FALSE(web()->scrollView()->showsHorizontalScrollIndicator());
  EXPECT_TRUE(web()->configuration().preferences->tabFocusesLinks());

  // The crash proxy wraps the host runtime's own delegate.
  ASSERT_TRUE(controlador->vigiaQueda);
  EXPECT_EQ(web()->navigationDelegate(), controlador->vigiaQueda);
  // The proxy keeps the bridge's own navigation delegate as its inner delegate, so host navigation
  // handling still runs.
  EXPECT_EQ(controlador->vigiaQueda->original, ponte->navigationDelegate());

  // No TallyAtualiza.bundle, no AppKit screen: the flags are false and 0.0.
  std::vector<std::string> esperado = {
      "window.TH_APS = 'producao';",
      "window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = false; window.TH_MAC_NOTCH = 0.0; "
      "document.documentElement.classList.add('th-mac');"};
  EXPECT_EQ(fontes(), esperado);

  // They are in place for the first document.
  EXPECT_EQ(web()->documentCount(), 0u);
  rodar();
  ASSERT_EQ(web()->documentCount(), 1u);
  ASSERT_EQ(web()->documentScripts().size(), 2u);
  EXPECT_EQ(web()->documentScripts()[1].source, esperado[1]);
  EXPECT_EQ(web()->url(), platform::appURL("/"));
}

// With the update plug-in present and a main-screen top inset of 32, both flags appear in the Mac
// script.
TEST_F(WebControllerTest, UpdatePlugInAndNotchShowInTheMacFlags) {
  comAtualizador();
  telaAppKit(rt::Value(Json::array({32, 0, 0, 0})));
  carregar();
  EXPECT_EQ(web()->userContentController().userScripts().at(1).source,
            "window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = true; window.TH_MAC_NOTCH = 32.0; "
            "document.documentElement.classList.add('th-mac');");
}

TEST_F(WebControllerTest, AnUpdateBundleThatDoesNotLoadStillMeansOutsideTheStore) {
  // Only its presence counts: the flag is set before anything would load it.
  std::filesystem::create_directories(app() / "Contents" / "PlugIns" / "TallyAtualiza.bundle" / "Contents");
  testing_support::writeText(app() / "Contents" / "PlugIns" / "TallyAtualiza.bundle" / "Contents" / "Info.plist",
                             "not a property list");
  carregar();
  EXPECT_EQ(web()->userContentController().userScripts().at(1).source,
            "window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = true; window.TH_MAC_NOTCH = 0.0; "
            "document.documentElement.classList.add('th-mac');");
}

// The AppKit model's main screen is the desktop's: a notched screen gives the page its height.
TEST_F(WebControllerTest, NotchHeightComesFromTheMainScreenThroughAppKit) {
  // The guard clears the screen list when the test leaves its scope, even after a failed
  // expectation.
  struct Telas {
    ~Telas() { platform::ui::Screen::setScreens({}); }
  } telas;
  // The desktop's AppKit runtime object exists here, but with no screens the notch height is still
  // 0.
  platform::ui::DesktopApplication::shared().runtimeObject();
  EXPECT_EQ(tally::alturaDoNotch(), 0);
  // The screen's top safe-area inset of 32 is what becomes the notch height.
  platform::ui::Screen::setScreens({std::make_shared<platform::ui::Screen>(
      platform::ui::Rect{0, 0, 1512, 982}, platform::ui::Rect{0, 0, 1512, 950}, platform::ui::EdgeInsets{32, 0, 0, 0})});
  EXPECT_EQ(tally::alturaDoNotch(), 32);
  carregar();
  EXPECT_NE(web()->userContentController().userScripts().at(1).source.find("window.TH_MAC_NOTCH = 32.0;"),
            std::string::npos);
}

TEST_F(WebControllerTest, NotchHeightAndItsDecimalText) {
  EXPECT_EQ(tally::alturaDoNotch(), 0);  // no NSScreen class
  struct Caso {
    rt::Value insets;
    double altura;
  };
  // Only a list of exactly four numbers counts, and its first number is the height. A runtime list
  // works as well as a JSON array. Three numbers, a string, an object or an empty value all give
  // 0.
  const Caso casos[] = {
      {rt::Value(Json::array({37.5, 0, 0, 0})), 37.5},
      {rt::Value(rt::Value::List{24.0, 1.0, 2.0, 3.0}), 24},
      {rt::Value(Json::array({1, 2, 3})), 0},        // not four numbers
      {rt::Value(Json::array({"32", 0, 0, 0})), 0},  // not a number
      {rt::Value(Json{{"top", 32}}), 0},             // another kind of value
      {rt::Value(), 0},
  };
  for (const auto& c : casos) {
    rt::unregisterClass("NSScreen");
    telaAppKit(c.insets);
    EXPECT_EQ(tally::alturaDoNotch(), c.altura);
  }

  // Whole values always get ".0" and fractions print as they are. 1e21 falls back to exponent
  // form, and NaN is written as "0.0".
  const std::pair<double, const char*> textos[] = {{0, "0.0"},   {32, "32.0"},    {37.5, "37.5"}, {0.1, "0.1"},
                                                   {-2, "-2.0"}, {1e21, "1e+21"}, {NAN, "0.0"}};
  for (const auto& [valor, texto] : textos) EXPECT_EQ(tally::decimalComFracao(valor), texto) << valor;
}

// Each pass reloads the controller. The cover is the second subview, drawn on top, and resizes
// with the root. It goes away when thBoot is posted, or after 6 s without it.
TEST_F(WebControllerTest, LaunchCoverGoesOnThBootOrAfterSixSeconds) {
  comRecursos();
  for (bool comMensagem : {true, false}) {
    carregar();
    auto raiz = controlador->view();
    ASSERT_EQ(raiz->subviews().size(), 2u);  // the scroll view, then the cover on top
    auto capa = raiz->subviews().back();
    EXPECT_EQ(capa->backgroundColor(), (ui::Color{0.96, 0.95, 0.9, 1}));
    EXPECT_EQ(capa->autoresizingMask(), 18u);
    raiz->setFrame({0, 0, 1280, 800});
    EXPECT_EQ(capa->frame(), (ui::Rect{0, 0, 1280, 800}));
    rodar();

    // postMessage returns true while a thBoot handler is registered, even after the cover has
    // already gone.
    auto post = [&] { return web()->userContentController().postMessage("thBoot", Json(1), web()->mainFrameInfo()); };
    if (comMensagem) {
      // The message at 2 s removes the cover. The 6 s deadline passing later must not bring it
      // back.
      clock.advance(2.0);
      EXPECT_TRUE(post());
      EXPECT_EQ(capa->superview(), nullptr);
      clock.advance(4.0);
      EXPECT_EQ(capa->superview(), nullptr);
    } else {
      // At 5.9 s the cover is still in place, and at exactly 6.0 s it is gone.
      clock.advance(5.9);
      EXPECT_EQ(capa->superview(), raiz);
      clock.advance(0.1);
      EXPECT_EQ(capa->superview(), nullptr);
      EXPECT_TRUE(post());  // a late message finds no cover
    }
    EXPECT_EQ(raiz->subviews().size(), 1u);
  }
}

// Without the storyboard resources there is no cover and no thBoot handler, and no background
// colour is set.
TEST_F(WebControllerTest, WithoutAStoryboardThereIsNoCoverAndNoBootHandler) {
  carregar();
  EXPECT_EQ(controlador->view()->subviews().size(), 1u);
  EXPECT_FALSE(web()->userContentController().scriptMessageHandler("thBoot"));
  EXPECT_EQ(web()->backgroundColor(), std::nullopt);  // no colour "Papel"
}

// Each crash logs the reload line and appends a script with the crash time in whole ms:
// 1700000000123.9 becomes 1700000000123. The host's reload then runs the newest script. Starting
// from one document, two crashes give three.
TEST_F(WebControllerTest, CrashesAddATimeScriptEachAndReachTheHostDelegate) {
  carregar();
  rodar();
  ASSERT_EQ(web()->documentCount(), 1u);
  clock.setNowMs(1'700'000'000'123.9);
  web()->terminateWebContentProcess();
  rodar();
  clock.setNowMs(1'700'000'005'000.0);
  web()->terminateWebContentProcess();
  rodar();

  EXPECT_EQ(logs.count("processo da página caiu: recarga sem a tela de abertura"), 2u);
  auto scripts = web()->userContentController().userScripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[2].source, "window.TH_PROCESSO_CAIU = 1700000000123;");
  EXPECT_EQ(scripts[3].source, "window.TH_PROCESSO_CAIU = 1700000005000;");
  // The host runtime's delegate reloaded the page each time; the reload ran the crash script.
  EXPECT_EQ(web()->documentCount(), 3u);
  EXPECT_EQ(web()->documentScripts().back().source, scripts[3].source);
}

// The inner delegate's Cancel decision must hold, so no document loads. didFinishNavigation is
// passed on. On termination the proxy's callback runs before the inner delegate hears of it.
TEST_F(WebControllerTest, TheProxyPassesEveryMessageOn) {
  struct Registro : platform::NavigationDelegate {
    std::vector<std::string> vistos;
    void decidePolicyForNavigationAction(platform::WebView&, const platform::NavigationAction& a, Decision d) override {
      vistos.push_back("decide " + a.url);
      d(platform::NavigationActionPolicy::Cancel);
    }
    void didFinishNavigation(platform::WebView&) override { vistos.push_back("fim"); }
    void webContentProcessDidTerminate(platform::WebView&) override { vistos.push_back("caiu"); }
  };
  auto original = std::make_shared<Registro>();
  auto proxy = std::make_shared<tally::TallyVigiaQueda>(original, [&] { original->vistos.push_back("aoCair"); });
  auto w = platform::WebView::make({});
  w->setNavigationDelegate(proxy);
  w->load("https://example.com/");
  rodar();
  EXPECT_EQ(w->documentCount(), 0u);  // the original's decision holds
  proxy->didFinishNavigation(*w);
  w->terminateWebContentProcess();
  EXPECT_EQ(original->vistos, (std::vector<std::string>{"decide https://example.com/", "fim", "aoCair", "caiu"}));
}

// Entering and leaving full screen set the page flag whichever window sent the notification.
// Reload and activation evaluate the flag only when the AppKit window list can be read.
TEST_F(WebControllerTest, FullScreenFlagFollowsAppKitWindows) {
  carregar();
  rodar();
  auto avaliados = [&] { return web()->evaluatedSources(); };
  const std::string ligar =
      "window.thCheiaNativa = true; document.documentElement.classList.toggle('th-janela-cheia', true)";
  const std::string desligar =
      "window.thCheiaNativa = false; document.documentElement.classList.toggle('th-janela-cheia', false)";

  // Without AppKit the state cannot be read: loading and activation evaluate nothing.
  web()->reload();
  rodar();
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  rodar();
  EXPECT_TRUE(avaliados().empty());

  // Entering and leaving full screen, whichever window it was.
  auto& centro = platform::NotificationCenter::defaultCenter();
  centro.post("NSWindowDidEnterFullScreenNotification", rt::Value(Json("outra")));
  centro.post("NSWindowDidExitFullScreenNotification");
  EXPECT_EQ(avaliados(), (std::vector<std::string>{ligar, desligar}));

  // Loading ends while a window is in full screen.
  janelasAppKit({rt::Value(0x4000 | 1), rt::Value(Json("x"))});
  web()->reload();
  rodar();
  EXPECT_EQ(avaliados().back(), ligar);
  EXPECT_EQ(avaliados().size(), 3u);
  // The application becomes active while a window is in full screen.
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  rodar();
  EXPECT_EQ(avaliados().size(), 4u);
  EXPECT_EQ(avaliados().back(), ligar);
}

// The result is nullopt when there is no NSApplication, no windows, or no mask that is a number.
// Otherwise it is true only if some numeric mask has the 0x4000 bit. A non-integer mask beside 15
// still gives false.
TEST_F(WebControllerTest, FullScreenNowReadsTheStyleMasks) {
  EXPECT_EQ(tally::telaCheiaAgora(), std::nullopt);
  struct Caso {
    std::vector<rt::Value> mascaras;
    std::optional<bool> resposta;
  };
  const Caso casos[] = {
      {{}, std::nullopt},
      {{rt::Value(Json("cheia"))}, std::nullopt},
      {{rt::Value(15), rt::Value(Json(1.5))}, false},
      {{rt::Value(15), rt::Value(0x4000 | 15)}, true},
  };
  for (const auto& c : casos) {
    rt::unregisterClass("NSApplication");
    janelasAppKit(c.mascaras);
    EXPECT_EQ(tally::telaCheiaAgora(), c.resposta);
  }
}

TEST_F(WebControllerTest, TabReachesLinksOnlyThroughASetterThePreferencesHave) {
  // Older WebKit: no setTabFocusesLinks:, maybe the underscored setter; without either nothing changes.
  auto cls = platform::Preferences::runtimeClass();
  struct Restaurar {
    rt::ClassRef cls;
    rt::Imp moderno;
    ~Restaurar() {
      cls->replaceMethod("_setTabsToLinks:", nullptr);
      cls->replaceMethod("setTabFocusesLinks:", moderno);
    }
  } restaurar{cls, cls->replaceMethod("setTabFocusesLinks:", nullptr)};
  ASSERT_TRUE(restaurar.moderno);
  // When only the underscored setter exists, it is called once with true and the preference itself
  // stays false. When neither setter exists, loading calls nothing.
  for (bool comAntigo : {true, false}) {
    SCOPED_TRACE(comAntigo ? "underscored setter" : "neither setter");
    std::vector<rt::Value> antigos;
    cls->replaceMethod("_setTabsToLinks:",
                       comAntigo ? rt::Imp([&antigos](rt::Object&, const rt::Args& a) -> rt::Value {
                         antigos.push_back(a.empty() ? rt::Value() : a[0]);
                         return {};
                       })
                                 : rt::Imp(),
                       "v@:B");
    carregar();
    EXPECT_FALSE(web()->configuration().preferences->tabFocusesLinks());
    EXPECT_EQ(antigos, comAntigo ? std::vector<rt::Value>{rt::Value(true)} : std::vector<rt::Value>{});
  }
}

// Once a scroll area embedded in the page has hidden an indicator, later requests to show it are
// ignored. Areas that never hid it behave normally, and so does the web view's own scroll view.
TEST_F(WebControllerTest, EmbeddedScrollAreasKeepHiddenIndicatorsHidden) {
  carregar();
  auto escondida = web()->addEmbeddedScrollView();
  auto visivel = web()->addEmbeddedScrollView();
  escondida->setShowsVerticalScrollIndicator(false);
  escondida->setShowsVerticalScrollIndicator(true);
  visivel->setShowsVerticalScrollIndicator(true);
  EXPECT_FALSE(escondida->showsVerticalScrollIndicator());
  EXPECT_TRUE(escondida->showsHorizontalScrollIndicator());
  EXPECT_TRUE(visivel->showsVerticalScrollIndicator());
  escondida->setShowsHorizontalScrollIndicator(false);
  escondida->setShowsHorizontalScrollIndicator(true);
  EXPECT_FALSE(escondida->showsHorizontalScrollIndicator());
  // The web view's own scroll view is not an embedded one.
  web()->scrollView()->setShowsVerticalScrollIndicator(true);
  EXPECT_TRUE(web()->scrollView()->showsVerticalScrollIndicator());
  // Installed once: a second controller does not wrap the replacement again.
  carregar();
  visivel->setShowsVerticalScrollIndicator(false);
  visivel->setShowsVerticalScrollIndicator(true);
  EXPECT_FALSE(visivel->showsVerticalScrollIndicator());
}

TEST_F(WebControllerTest, PushEnvironmentFromTheProfile) {
  auto perfil = dir.path() / "embedded.provisionprofile";
  // Wraps the plist in leading binary bytes, a partial "<?xm" and trailing bytes after a NUL, so
  // the reader must find the full "<?xml" start and the closing tag.
  auto lista = [](const std::string& direitos) {
    using namespace std::string_literals;
    return "\x30\x82\x1f\x00 binary envelope <?xm "s +
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Name</key><string>x</string>" +
           direitos + "</dict></plist>\x00\xa0 trailing"s;
  };
  struct Caso {
    std::string bytes;
    const char* ambiente;
  };
  // An aps-environment of development gives sandbox and production gives producao. The
  // developer-prefixed key is read when the plain one is absent. A plain key that is not a string
  // gives producao without falling back to the other key. A missing dict, a missing end or no
  // plist also gives producao.
  const Caso casos[] = {
      {lista("<key>Entitlements</key><dict><key>aps-environment</key><string>development</string></dict>"), "sandbox"},
      {lista("<key>Entitlements</key><dict><key>aps-environment</key><string>production</string></dict>"), "producao"},
      {lista("<key>Entitlements</key><dict><key>com.apple.developer.aps-environment</key><string>development</string>"
             "</dict>"),
       "sandbox"},
      {lista("<key>Entitlements</key><dict><key>aps-environment</key><integer>1</integer>"
             "<key>com.apple.developer.aps-environment</key><string>development</string></dict>"),
       "producao"},
      {lista("<key>Entitlements</key><dict></dict>"), "producao"},
      {lista("<key>Entitlements</key><string>development</string>"), "producao"},
      {lista(""), "producao"},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>", "producao"},  // no end
      {"no property list at all", "producao"},
      {lista("<key>Entitlements</key><dict><key>aps-environment</key><string>development</string>"), "producao"},
  };
  for (const auto& c : casos) {
    testing_support::writeText(perfil, c.bytes);
    EXPECT_EQ(tally::ambienteDoPerfil(perfil), c.ambiente) << c.bytes;
  }
  // A profile that does not exist also gives producao.
  EXPECT_EQ(tally::ambienteDoPerfil(dir.path() / "none"), "producao");
}

// Connecting a scene with the app delegate roots its first window in a bridge controller that has
// thTela and thPintou handlers. A thTela message carrying "foco" becomes the scene delegate's
// telaAgora.
TEST_F(WebControllerTest, TheWindowSceneRegistersItsHandlersOnTheWebView) {
  ui::Application::shared().setDelegate(
      std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
  auto scene = ui::Application::shared().connectScene();
  auto janela = scene->windows().at(0);
  auto raiz = std::dynamic_pointer_cast<tally::TallyBridgeViewController>(janela->rootViewController());
  ASSERT_TRUE(raiz);
  auto& conteudo = raiz->webView()->userContentController();
  EXPECT_TRUE(conteudo.scriptMessageHandler("thTela"));
  EXPECT_TRUE(conteudo.scriptMessageHandler("thPintou"));
  rodar();
  EXPECT_TRUE(conteudo.postMessage("thTela", Json("foco"), raiz->webView()->mainFrameInfo()));
  auto delegado = std::dynamic_pointer_cast<tally::SceneDelegate>(scene->delegate());
  EXPECT_EQ(delegado->telaAgora, "foco");
}

}  // namespace
