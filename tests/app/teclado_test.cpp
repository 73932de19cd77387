// Keyboard focus and title bar: through the AppKit window that hosts the scene (the desktop model), from
// the scene's observers to the repairs, and against stand-ins for AppKit objects that answer in ways the
// model never does, all reached only by class name and key-value coding.
#include <gtest/gtest.h>

#include "app/shell/scene_delegate.hpp"
#include "app/shell/teclado.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using shell_testing::ShellTest;

namespace {

// AppKit as the repairs see it: NSApplication.sharedApplication with "windows" and "keyWindow", and
// windows of the class named `classeDaJanela`.
struct AppKitFalso {
  // In place of the desktop model's own class.
  rt::ClassRef app = (rt::unregisterClass("NSApplication"), rt::registerClass("NSApplication"));
  rt::Id compartilhado = app->alloc();
  std::vector<std::string> classes;

  AppKitFalso() {
    std::weak_ptr<rt::Object> fraco = compartilhado;
    app->addClassMethod("sharedApplication", [fraco](rt::Object&, const rt::Args&) -> rt::Value { return fraco.lock(); });
    app->addProperty("windows", rt::Value(rt::Value::List{}));
    app->addProperty("keyWindow");
  }
  ~AppKitFalso() {
    rt::unregisterClass("NSApplication");
    for (const auto& c : classes) rt::unregisterClass(c);
  }

  // An AppKit window; `hospeda` makes it answer "uiWindows" with that list; `chaveFalha` makes
  // "makeKeyWindow" do nothing.
  rt::Id janela(const std::string& classe, std::optional<rt::Value::List> hospeda, bool chaveFalha = false) {
    auto cls = rt::registerClass(classe);
    classes.push_back(classe);
    if (hospeda) cls->addProperty("uiWindows", rt::Value(*hospeda));
    cls->addProperty("firstResponder");
    cls->addProperty("titlebarAppearsTransparent");
    cls->addProperty("titleVisibility");
    cls->addProperty("styleMask");
    std::weak_ptr<rt::Object> appFraco = compartilhado;
    cls->addMethod("makeKeyWindow", [appFraco, chaveFalha](rt::Object& self, const rt::Args&) -> rt::Value {
      if (auto a = appFraco.lock(); a && !chaveFalha) a->setValueForKey("keyWindow", self.self());
      return {};
    });
    rt::Id w = cls->alloc();
    auto lista = *compartilhado->valueForKey("windows").list();
    lista.push_back(w);
    compartilhado->setValueForKey("windows", rt::Value(lista));
    return w;
  }
};

class TecladoTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::Application::shared().setDelegate(
        std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
    scene = ui::Application::shared().connectScene();
    delegado = std::dynamic_pointer_cast<tally::SceneDelegate>(scene->delegate());
    ASSERT_TRUE(delegado && delegado->window);
    web = std::dynamic_pointer_cast<platform::BridgeViewController>(delegado->window->rootViewController())->webView();
    ASSERT_TRUE(web);
    platform::RunLoop::main().runUntilIdle();
  }
  void ativar() {
    ui::Application::shared().activate();
    rodar();
    logs.clear();
  }
  static void rodar() { platform::RunLoop::main().runUntilIdle(); }
  std::shared_ptr<ui::DesktopWindow> anfitriao() const { return scene->hostWindow(); }

  std::shared_ptr<ui::WindowScene> scene;
  std::shared_ptr<tally::SceneDelegate> delegado;
  std::shared_ptr<platform::WebView> web;
};

// A native view that takes the keyboard.
struct Campo : ui::View {
  bool canBecomeFirstResponder() const override { return true; }
};

const std::string kChaveOk = "chave ok, 1º do AppKit UINSWindow";

TEST_F(TecladoTest, TheSceneWindowIsHostedByTheKeyAppKitWindow) {
  auto host = anfitriao();
  ASSERT_TRUE(host);
  rt::Id app = tally::aplicacaoAppKit();
  ASSERT_TRUE(app);
  rt::Value lista = app->valueForKey("windows");
  const rt::Value::List* janelas = lista.list();
  ASSERT_TRUE(janelas);
  ASSERT_EQ(janelas->size(), 1u);
  rt::Id ns = (*janelas)[0].object();
  EXPECT_EQ(ns, host->runtimeObject());
  EXPECT_EQ(ns->className(), "UINSWindow");
  EXPECT_EQ(app->valueForKey("keyWindow").object(), ns);
  EXPECT_EQ(app->valueForKey("mainWindow").object(), ns);
  EXPECT_EQ(ns->valueForKey("uiWindows"), rt::Value(rt::Value::List{rt::Value(delegado->window)}));
  EXPECT_EQ(ns->valueForKey("styleMask").integer(), 15);
  EXPECT_EQ(ns->valueForKey("firstResponder").object(), ns);
  EXPECT_TRUE(host->isVisible());
  // Its frame is the scene's, the origin at the bottom left of the 1440 × 900 screen, both ways.
  scene->requestGeometryUpdate({{100, 50, 1000, 700}});
  EXPECT_EQ(host->frame(), (ui::Rect{100, 150, 1000, 700}));
  host->setFrame({0, 0, 1200, 800});
  EXPECT_EQ(scene->systemFrame(), (ui::Rect{0, 100, 1200, 800}));
  EXPECT_EQ(delegado->window->frame().size(), (ui::Size{1200, 800}));
}

TEST_F(TecladoTest, ActivationRepairsTheTitleBarAndGivesThePageTheKeyboardOnce) {
  logs.clear();
  ui::Application::shared().activate();
  // The scene's own repairs see the application active; the AppKit application's observer follows at
  // once (a main-queue observer runs while the main thread posts), the page's keyboard a turn later.
  const std::vector<std::string> agora{"barra: reposta (ativo): transparente=false mascara=15",
                                       "teclado(ativo): " + kChaveOk, "teclado(app ativo): " + kChaveOk};
  EXPECT_EQ(logs.messages(), agora);
  rodar();
  auto depois = agora;
  depois.push_back("teclado: devolvido à página (antes: ninguém, ok: true)");
  EXPECT_EQ(logs.messages(), depois);
  auto host = anfitriao();
  EXPECT_TRUE(host->titlebarAppearsTransparent());
  EXPECT_EQ(host->titleVisibility(), ui::kTitleHidden);
  EXPECT_EQ(host->styleMask(), 0x800Fu);
  // As in WebKit, the page's content view inside the scroll view holds the keyboard.
  ASSERT_TRUE(web->contentView());
  EXPECT_EQ(web->contentView()->superview(), web->scrollView());
  EXPECT_TRUE(web->contentView()->isFirstResponder());
  EXPECT_TRUE(web->isFirstResponder());

  // Back again: everything is in place, so nothing is repaired and nothing given back.
  ui::Application::shared().resignActive();
  logs.clear();
  ui::Application::shared().activate();
  rodar();
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"teclado(ativo): " + kChaveOk, "teclado(app ativo): " + kChaveOk}));
  EXPECT_TRUE(web->contentView()->isFirstResponder());
}

TEST_F(TecladoTest, TheKeyObserverTakesOnlyTheScenesWindow) {
  ativar();
  auto& centro = platform::NotificationCenter::defaultCenter();
  auto outra = std::make_shared<ui::Window>();
  centro.post(ui::kWindowDidBecomeKeyNotification, rt::Value(outra));
  centro.post(ui::kWindowDidBecomeKeyNotification);
  rodar();
  EXPECT_TRUE(logs.messages().empty());
  centro.post(ui::kWindowDidBecomeKeyNotification, rt::Value(delegado->window));
  rodar();
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"teclado(chave): " + kChaveOk});

  // Another AppKit window takes the key: a click gives it back; the scene's window, key again, brings
  // the observer's own check first.
  auto painel = ui::DesktopWindow::make({0, 0, 300, 200}, ui::window_style::kTitled);
  painel->makeKeyAndOrderFront();
  EXPECT_FALSE(delegado->window->isKeyWindow());
  logs.clear();
  delegado->window->deliverClick();
  EXPECT_EQ(logs.messages(),
            (std::vector<std::string>{"teclado(chave): " + kChaveOk,
                                      "teclado(clique): chave estava em NSWindow → devolvida; 1º do AppKit UINSWindow"}));
  EXPECT_TRUE(anfitriao()->isKeyWindow());
  EXPECT_TRUE(delegado->window->isKeyWindow());
}

TEST_F(TecladoTest, FullScreenRepairsGiveTheirReason) {
  ativar();
  auto host = anfitriao();
  // The title came back while the window was in full screen.
  host->toggleFullScreen();
  host->setTitleVisibility(ui::kTitleVisible);
  rodar();
  EXPECT_EQ(logs.messages(),
            (std::vector<std::string>{"barra: reposta (tela cheia): transparente=true mascara=" + std::to_string(0xC00F),
                                      "teclado(tela cheia): " + kChaveOk}));
  logs.clear();
  host->toggleFullScreen();
  rodar();
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"teclado(tela cheia): " + kChaveOk});
  EXPECT_EQ(host->titleVisibility(), ui::kTitleHidden);
}

TEST_F(TecladoTest, KeyWindowRepairByReasonAndByClick) {
  ativar();
  // No AppKit at all: a reason gives the one "não achado" line, a click nothing.
  rt::unregisterClass("NSApplication");
  tally::chaveNoAppKit(delegado->window, "chave");
  delegado->window->deliverClick();
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"teclado(chave): NSWindow da cena não achado"});

  AppKitFalso appKit;
  rt::Id outra = appKit.janela("NSPanelTeste", rt::Value::List{});
  rt::Id daCena = appKit.janela("NSWindowTeste", rt::Value::List{rt::Value(delegado->window)});
  daCena->setValueForKey("firstResponder", rt::Value(std::static_pointer_cast<rt::Object>(web)));

  // Another window was key: a click gives it back and says so with "clique".
  appKit.compartilhado->setValueForKey("keyWindow", outra);
  logs.clear();
  delegado->window->deliverClick();
  EXPECT_EQ(appKit.compartilhado->valueForKey("keyWindow").object(), daCena);
  EXPECT_EQ(logs.messages(),
            std::vector<std::string>{"teclado(clique): chave estava em NSPanelTeste → devolvida; 1º do AppKit WKWebView"});

  // Already key: a click says nothing, a reason says it is fine.
  logs.clear();
  delegado->window->deliverClick();
  EXPECT_TRUE(logs.messages().empty());
  tally::chaveNoAppKit(delegado->window, "tela cheia");
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"teclado(tela cheia): chave ok, 1º do AppKit WKWebView"});
}

TEST_F(TecladoTest, KeyWindowNotFoundOrNotMadeKey) {
  ativar();
  AppKitFalso appKit;
  // Windows that host no UIKit content, or other UIKit windows, or answer with something else.
  appKit.janela("NSSemConteudo", std::nullopt);
  auto outraUIKit = std::make_shared<ui::Window>();
  appKit.janela("NSOutra", rt::Value::List{rt::Value(outraUIKit)});
  appKit.janela("NSMista", rt::Value::List{rt::Value(delegado->window), rt::Value("texto")});
  tally::chaveNoAppKit(delegado->window, "app ativo");
  tally::chaveNoAppKit(nullptr, "ativo");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"teclado(app ativo): NSWindow da cena não achado",
                                                       "teclado(ativo): NSWindow da cena não achado"}));

  rt::Id daCena = appKit.janela("NSTeimosa", rt::Value::List{rt::Value(delegado->window)}, /*chaveFalha=*/true);
  logs.clear();
  tally::chaveNoAppKit(delegado->window, "chave");
  EXPECT_EQ(logs.messages(),
            std::vector<std::string>{"teclado(chave): chave estava em nenhuma → falhou; 1º do AppKit nenhuma"});
  (void)daCena;
}

TEST_F(TecladoTest, RepairsWaitForTheActiveApplication) {
  auto painel = ui::DesktopWindow::make({0, 0, 300, 200}, ui::window_style::kTitled);
  painel->makeKeyAndOrderFront();
  // Inactive: neither the key-window notification nor a click does anything.
  ASSERT_NE(ui::Application::shared().state(), ui::ApplicationState::Active);
  logs.clear();
  platform::NotificationCenter::defaultCenter().post(ui::kWindowDidBecomeKeyNotification, rt::Value(delegado->window));
  delegado->window->deliverClick();
  rodar();
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_EQ(ui::DesktopApplication::shared().keyWindow(), painel);

  // The recogniser only watches: it fails at once and lets the touches through.
  auto toque = std::dynamic_pointer_cast<tally::TallyToqueTeclado>(delegado->window->gestureRecognizers().at(0));
  ASSERT_TRUE(toque);
  EXPECT_FALSE(toque->cancelsTouchesInView());
  EXPECT_FALSE(toque->delaysTouchesBegan());
  EXPECT_FALSE(toque->delaysTouchesEnded());
  int vezes = 0;
  toque->acao = [&] { ++vezes; };
  toque->touchesBegan({});
  EXPECT_EQ(vezes, 1);
  EXPECT_EQ(toque->state(), ui::GestureRecognizer::State::Failed);
}

TEST_F(TecladoTest, FocusGoesBackToThePageOnlyWhenNothingElseHoldsIt) {
  ativar();
  auto campo = std::make_shared<Campo>();
  delegado->window->addSubview(campo);
  auto conteudo = web->contentView();

  // A native field outside the web view keeps the keyboard.
  ASSERT_TRUE(campo->becomeFirstResponder());
  delegado->devolverTeclado("chave");
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(campo->isFirstResponder());
  EXPECT_EQ(tally::primeiroAchado(), campo);
  for (const auto& m : logs.messages()) EXPECT_EQ(m.find("teclado: devolvido"), std::string::npos) << m;

  // The page's content view already has it: nothing asked, nothing logged.
  ASSERT_TRUE(conteudo->becomeFirstResponder());
  logs.clear();
  delegado->focoNaPagina();
  EXPECT_TRUE(conteudo->isFirstResponder());
  EXPECT_TRUE(logs.messages().empty());

  // No responder at all: the web view is asked, and its content view takes the keyboard.
  delegado->window->setFirstResponder(nullptr);
  delegado->focoNaPagina();
  EXPECT_TRUE(web->isFirstResponder());
  EXPECT_TRUE(conteudo->isFirstResponder());
  EXPECT_EQ(tally::primeiroAchado(), nullptr);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"teclado: devolvido à página (antes: ninguém, ok: true)"});

  // A responder that is not a view (the controller) does not stop it.
  auto raiz = delegado->window->rootViewController();
  ASSERT_TRUE(delegado->window->setFirstResponder(raiz));
  logs.clear();
  delegado->focoNaPagina();
  EXPECT_TRUE(web->isFirstResponder());
  EXPECT_EQ(logs.messages().size(), 1u);
  EXPECT_NE(logs.messages().at(0).find("(antes: TallyBridgeViewController, ok: true)"), std::string::npos);

  // The web view's window is not key: nothing.
  delegado->window->setFirstResponder(nullptr);
  auto outra = std::make_shared<ui::Window>();
  outra->makeKey();
  logs.clear();
  delegado->focoNaPagina();
  EXPECT_FALSE(web->isFirstResponder());
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(TecladoTest, FocusHopsOnceTheSceneDelegateIsGone) {
  ativar();
  delegado->devolverTeclado("ativo");
  delegado.reset();
  scene->setDelegate(nullptr);
  platform::RunLoop::main().runUntilIdle();
  EXPECT_FALSE(web->isFirstResponder());
}

struct Barra {
  const char* caso;
  rt::Value transparente, visibilidade, mascara;
  bool muda;
};

TEST_F(TecladoTest, TitleBarRepairPerWindow) {
  const Barra casos[] = {
      {"already right", true, 1, std::uint64_t{0x800F}, false},
      {"title shown", true, 0, std::uint64_t{0x800F}, true},
      {"not transparent", false, 1, std::uint64_t{0x800F}, true},
      {"no full-size content", true, 1, std::uint64_t{0xF}, true},
      {"flag of the wrong type", "sim", 1, std::uint64_t{0x800F}, true},
      {"no mask", true, 0, rt::Value(), false},
      {"negative mask", true, 0, -1, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    AppKitFalso appKit;
    rt::Id w = appKit.janela("NSWindowTeste", rt::Value::List{});
    rt::Id semUIKit = appKit.janela("NSSemConteudo", std::nullopt);
    for (const auto& j : {w, semUIKit}) {
      j->setValueForKey("titlebarAppearsTransparent", c.transparente);
      j->setValueForKey("titleVisibility", c.visibilidade);
      j->setValueForKey("styleMask", c.mascara);
    }
    logs.clear();
    tally::reporBarra("ativo");
    tally::reporBarra(std::nullopt);
    if (c.muda) {
      EXPECT_EQ(w->valueForKey("titlebarAppearsTransparent").boolean(), true);
      EXPECT_EQ(w->valueForKey("titleVisibility").integer(), 1);
      EXPECT_EQ(w->valueForKey("styleMask").integer(), *c.mascara.integer() | 0x8000);
      // Logged once (with the reason), with the flag and mask from before.
      EXPECT_EQ(logs.messages(),
                std::vector<std::string>{std::string("barra: reposta (ativo): transparente=") +
                                         (c.transparente.boolean().value_or(false) ? "true" : "false") +
                                         " mascara=" + std::to_string(*c.mascara.integer())});
    } else {
      EXPECT_EQ(w->valueForKey("titleVisibility"), c.visibilidade);
      EXPECT_EQ(w->valueForKey("styleMask"), c.mascara);
      EXPECT_TRUE(logs.messages().empty());
    }
    // A window without UIKit content is never touched.
    EXPECT_EQ(semUIKit->valueForKey("titleVisibility"), c.visibilidade);
    EXPECT_EQ(semUIKit->valueForKey("styleMask"), c.mascara);
  }
}

}  // namespace
