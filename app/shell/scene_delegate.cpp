/*
 * Implements the window scene's delegate and TallyMsg, the page-message handler. willConnect
 * builds the window around the root controller and styles the title bar. It registers the thTela
 * and thPintou handlers and observes key-window, activation and full-screen notifications to
 * repair the title bar and return the keyboard. It then adds the click recogniser, applies the
 * theme, schedules first placement and forwards to the host runtime's proxy. Lifecycle callbacks
 * drive the snapshot cover: a picture on resign, the cover on background, a check on foreground
 * and on active. URL and user-activity entries pass through to the proxy unchanged.
 */
#include "app/shell/scene_delegate.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/ganchos.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;
using platform::NotificationCenter;

// ---- TallyMsg

std::string TallyMsg::descricao(const platform::Json& body) {
  // Turns a message body into text: 3.0 gives "3", 2.5 gives its JSON dump, true gives "1" and
  // null gives "<null>". Objects and arrays are dumped whole.
  if (body.is_string()) return body.get<std::string>();
  if (body.is_number_integer()) return body.dump();
  if (body.is_number_float()) {
    // Whole numbers read as integers ("1"), others in their shortest form.
    double d = body.get<double>();
    // The 1e15 bound keeps the cast well inside long long's range; 1e20, for example, falls
    // through to dump.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return body.dump();
  }
  if (body.is_boolean()) return body.get<bool>() ? "1" : "0";
  if (body.is_null()) return "<null>";
  return platform::json::dump(body);
}

void TallyMsg::didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage& message) {
  // A handler built without a function ignores its messages.
  if (f) f(descricao(message.body));
}

// ---- SceneDelegate

rt::ClassRef SceneDelegate::classe() {
  // The class is registered once, on first use; its factory lets the runtime create SceneDelegate
  // instances.
  static rt::ClassRef cls = [] {
    auto c = rt::registerClass("SceneDelegate", ui::SceneDelegate::runtimeClass());
    c->setFactory([](const rt::ClassRef& self) { return std::make_shared<SceneDelegate>(self); });
    return c;
  }();
  return cls;
}

// With no class given, the registered "SceneDelegate" class is used.
SceneDelegate::SceneDelegate(rt::ClassRef cls) : ui::SceneDelegate(cls ? std::move(cls) : classe()) {}

void SceneDelegate::willConnect(const std::shared_ptr<ui::Scene>& scene,
                                const std::shared_ptr<ui::SceneSession>& session,
                                const ui::ConnectionOptions& options) {
  auto windowScene = std::dynamic_pointer_cast<ui::WindowScene>(scene);
  if (!windowScene) return;
  // The page handlers and the recogniser hold only this weak reference, so they do not keep the
  // delegate alive through the web view.
  std::weak_ptr<SceneDelegate> fraco = shared<SceneDelegate>();

  window = ui::Window::create(windowScene);
  window->setRootViewController(criarControladorRaiz());
  window->makeKeyAndVisible();
  windowScene->setTitle("Tallyhop");
  // Each title-bar property is set only when the scene offers that object.
  if (auto* restricoes = windowScene->sizeRestrictions()) restricoes->minimumSize = {900, 640};
  if (auto* barra = windowScene->titlebar()) barra->titleVisibility = ui::TitleVisibility::Hidden;
  if (auto* barra = windowScene->titlebar()) barra->toolbar = nullptr;
  if (auto* barra = windowScene->titlebar()) barra->separatorStyle = ui::ToolbarSeparatorStyle::None;

  auto tela = std::make_shared<TallyMsg>([fraco](const std::string& texto) {
    if (auto self = fraco.lock()) self->receberTela(texto);
  });
  auto pintou = std::make_shared<TallyMsg>([fraco](const std::string&) {
    if (auto self = fraco.lock()) self->tirarCapaDaFoto();
  });
  // The result is ignored: if the root controller has no web view yet, the handlers are not added.
  adicionarMensagensDaPagina(window->rootViewController(), {{"thTela", tela}, {"thPintou", pintou}});

  auto& centro = NotificationCenter::defaultCenter();
  auto dono = shared<SceneDelegate>();
  using Delivery = NotificationCenter::Delivery;
  centro.addObserver<SceneDelegate>(
      ui::kWindowDidBecomeKeyNotification, window, Delivery::MainQueue, dono,
      [](SceneDelegate& self, const platform::Notification&) { self.devolverTeclado("chave"); });
  centro.addObserver<SceneDelegate>("NSApplicationDidBecomeActiveNotification", {}, Delivery::MainQueue, dono,
                                    [](SceneDelegate& self, const platform::Notification&) {
                                      reporBarra("app ativo");
                                      self.devolverTeclado("app ativo");
                                    });
  for (const char* nome : {"NSWindowDidEnterFullScreenNotification", "NSWindowDidExitFullScreenNotification"})
    centro.addObserver<SceneDelegate>(nome, {}, Delivery::MainQueue, dono,
                                      [](SceneDelegate& self, const platform::Notification&) {
                                        reporBarra("tela cheia");
                                        self.devolverTeclado("tela cheia");
                                      });

  auto toque = criarToqueTeclado([fraco] {
    auto self = fraco.lock();
    // A click returns key status to the AppKit window only while the application is active.
    if (self && ui::Application::shared().state() == ui::ApplicationState::Active)
      chaveNoAppKit(self->window, std::nullopt);
  });
  if (toque) window->addGestureRecognizer(toque);

  aplicarTema(window->rootViewController());

  // First placement waits 0.2 s and holds the scene strongly until then.
  platform::DispatchQueue::main().asyncAfter(0.2, [windowScene] { posicionarJanela(*windowScene); });

  // The proxy hears of the connection only after the window, handlers and observers are in place.
  if (auto proxy = proxyDaCena()) proxy->willConnect(scene, session, options);
}

// The picture is taken while the page is still showing, before the scene goes to the background.
void SceneDelegate::sceneWillResignActive(ui::Scene&) { tirarFoto(); }
void SceneDelegate::sceneDidEnterBackground(ui::Scene&) { cobrirComFoto(); }
void SceneDelegate::sceneWillEnterForeground(ui::Scene&) { conferirCapaDaFoto(); }

void SceneDelegate::sceneDidBecomeActive(ui::Scene&) {
  conferirCapaDaFoto();
  reporBarra("ativo");
  devolverTeclado("ativo");
}

void SceneDelegate::openURLContexts(ui::Scene& scene, const std::vector<ui::OpenURLContext>& contexts) {
  if (auto proxy = proxyDaCena()) proxy->openURLContexts(scene, contexts);
}

void SceneDelegate::continueUserActivity(ui::Scene& scene, const ui::UserActivity& activity) {
  if (auto proxy = proxyDaCena()) proxy->continueUserActivity(scene, activity);
}

// ---- First placement

void posicionarJanela(ui::WindowScene& scene) {
  reporBarra(std::nullopt);
  ui::Rect tela = scene.screen() ? scene.screen()->bounds() : ui::Rect{};
  const ui::Rect& quadro = scene.systemFrame();
  auto& defaults = platform::UserDefaults::standard();
  // Placement is skipped once the window has been placed before and its frame is at least 900×640
  // and meets the screen. Otherwise the window is centred: on a 1440×900 screen the width is 1280
  // and the height min(840, 800) = 800, so x = 720 − 640 = 80 and y = 450 − 400 = 50.
  if (defaults.boolean(kChaveJanelaPosta) && quadro.width >= 900 && quadro.height >= 640 && quadro.intersects(tela))
    return;
  defaults.set(kChaveJanelaPosta, true);
  double largura = std::min(tela.width, 1280.0);
  double altura = std::min(tela.height - 60, 800.0);
  double x = tela.midX() - largura * 0.5;
  double y = tela.midY() - altura * 0.5;
  scene.requestGeometryUpdate(ui::GeometryPreferencesMac{{x, y, largura, altura}});
}

}  // namespace tally
