/*
 * Provides the shell's default hooks. The root controller is a TallyBridgeViewController, and page
 * message handlers are added to its web view's user content controller. The scene-delegate proxy
 * is a process-wide slot guarded by a mutex. It starts as the host runtime's SceneDelegateProxy
 * for the application's scheme.
 */
#include "app/shell/ganchos.hpp"

#include <mutex>

#include "app/plugins/nativo_plugin.hpp"
#include "app/shell/bridge_view_controller.hpp"
#include "platform/web/scene_delegate_proxy.hpp"

namespace tally {

std::shared_ptr<platform::ui::ViewController> criarControladorRaiz() {
  return std::make_shared<TallyBridgeViewController>();
}

// Returns false without adding anything when raiz is not a bridge view controller or has no web
// view yet. Each pair registers its handler under its name.
bool adicionarMensagensDaPagina(const std::shared_ptr<platform::ui::ViewController>& raiz,
                                const std::vector<std::pair<std::string, std::shared_ptr<TallyMsg>>>& handlers) {
  auto controlador = std::dynamic_pointer_cast<platform::BridgeViewController>(raiz);
  auto web = controlador ? controlador->webView() : nullptr;
  if (!web) return false;
  for (const auto& [nome, handler] : handlers) web->userContentController().addScriptMessageHandler(handler, nome);
  return true;
}

namespace {
std::mutex gProxyMutex;
// The slot is heap-allocated and never freed, so it survives static destruction. Callers must hold
// gProxyMutex.
std::shared_ptr<platform::ui::SceneDelegate>& proxy() {
  // The host runtime's proxy from launch on: the widget's links reach the page through it.
  static auto* p = new std::shared_ptr<platform::ui::SceneDelegate>(
      std::make_shared<platform::SceneDelegateProxy>(std::vector<std::string>{kEsquemaDoApp}));
  return *p;
}
}  // namespace

std::shared_ptr<platform::ui::SceneDelegate> proxyDaCena() {
  std::lock_guard lock(gProxyMutex);
  return proxy();
}

// A null proxy is accepted; the scene delegate's forwarders test for null before calling.
void definirProxyDaCena(std::shared_ptr<platform::ui::SceneDelegate> p) {
  std::lock_guard lock(gProxyMutex);
  proxy() = std::move(p);
}

}  // namespace tally
