// Keyboard focus and title bar, against stand-ins for the AppKit classes (Linux has none): the
// application "NSApplication" with its windows and key window, and AppKit windows that host UIKit
// windows, reached only by class name and key-value coding.
#include <gtest/gtest.h>

#include "app/shell/scene_delegate.hpp"
#include "app/shell/teclado.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using shell_testing::ShellTest;

namespace {

// AppKit as the repairs see it: NSApplication.sharedApplication with "windows" and "keyWindow", and
// windows of the class named `classeDaJanela`.
struct AppKitFalso {
  rt::ClassRef app = rt::registerClass("NSApplication");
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
    platform::RunLoop::main().runUntilIdle();
    logs.clear();
  }

  std::shared_ptr<ui::WindowScene> scene;
  std::shared_ptr<tally::SceneDelegate> delegado;
  std::shared_ptr<platform::WebView> web;
};

// A native view that takes the keyboard.
struct Campo : ui::View {
  bool canBecomeFirstResponder() const override { return true; }
};

TEST_F(TecladoTest, KeyWindowRepairByReasonAndByClick) {
  ativar();
  // No AppKit at all (as on Linux): a reason gives the one "não achado" line, a click nothing.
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
  AppKitFalso appKit;
  appKit.janela("NSWindowTeste", rt::Value::List{rt::Value(delegado->window)});
  // Inactive: neither the key-window notification nor a click does anything.
  ASSERT_NE(ui::Application::shared().state(), ui::ApplicationState::Active);
  logs.clear();
  platform::NotificationCenter::defaultCenter().post(ui::kWindowDidBecomeKeyNotification, rt::Value(delegado->window));
  delegado->window->deliverClick();
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_EQ(appKit.compartilhado->valueForKey("keyWindow").object(), nullptr);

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
  auto conteudo = std::make_shared<Campo>();
  web->scrollView()->addSubview(conteudo);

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

  // No responder at all: the web view is asked.
  delegado->window->setFirstResponder(nullptr);
  delegado->focoNaPagina();
  EXPECT_TRUE(web->isFirstResponder());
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
