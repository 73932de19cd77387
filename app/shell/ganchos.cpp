#include "app/shell/ganchos.hpp"

#include <mutex>

namespace tally {

// Until the web-view controller exists the window holds a plain view controller, and no web view takes
// the page's handlers.
std::shared_ptr<platform::ui::ViewController> criarControladorRaiz() {
  return std::make_shared<platform::ui::ViewController>();
}

bool adicionarMensagensDaPagina(const std::shared_ptr<platform::ui::ViewController>&,
                                const std::vector<std::pair<std::string, std::shared_ptr<TallyMsg>>>&) {
  return false;
}

// Keyboard focus and title bar: no repairs yet.
std::shared_ptr<platform::ui::GestureRecognizer> criarToqueTeclado(std::function<void()>) { return nullptr; }
void reporBarra(const std::optional<std::string>&) {}
void chaveNoAppKit(const std::shared_ptr<platform::ui::Window>&, const std::optional<std::string>&) {}
void SceneDelegate::devolverTeclado(const std::string&) {}

// Window theme: none yet.
void aplicarTema(const std::shared_ptr<platform::ui::ViewController>&) {}

// Snapshot cover: none yet.
void SceneDelegate::tirarFoto() {}
void SceneDelegate::cobrirComFoto() {}
void SceneDelegate::conferirCapaDaFoto() {}
void SceneDelegate::tirarCapaDaFoto() {}
void SceneDelegate::receberTela(const std::string& tela) {
  telaAgora = tela;
  if (tela != telaDaFoto) tirarCapaDaFoto();
}

namespace {
std::mutex gProxyMutex;
std::shared_ptr<platform::ui::SceneDelegate>& proxy() {
  static auto* p = new std::shared_ptr<platform::ui::SceneDelegate>();
  return *p;
}
}  // namespace

std::shared_ptr<platform::ui::SceneDelegate> proxyDaCena() {
  std::lock_guard lock(gProxyMutex);
  return proxy();
}

void definirProxyDaCena(std::shared_ptr<platform::ui::SceneDelegate> p) {
  std::lock_guard lock(gProxyMutex);
  proxy() = std::move(p);
}

}  // namespace tally
