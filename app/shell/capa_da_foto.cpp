// The snapshot cover: a still picture of the page, taken when the scene resigns active, lies over it
// while the scene is in the background and until the page has painted again after it comes back (or it
// shows another screen, or 2.0 s have passed).
#include <memory>

#include "app/shell/ganchos.hpp"
#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/ui/image_view.hpp"
#include "platform/web/bridge_view_controller.hpp"

namespace tally {

namespace ui = platform::ui;

namespace {

// Gives the web view only when the root controller is a bridge view controller. Any other
// controller, or null, gives null.
std::shared_ptr<platform::WebView> webViewDa(const std::shared_ptr<ui::ViewController>& raiz) {
  auto ponte = std::dynamic_pointer_cast<platform::BridgeViewController>(raiz);
  return ponte ? ponte->webView() : nullptr;
}

// Returns null for a null window or a window without a root controller.
std::shared_ptr<ui::View> vistaRaiz(const std::shared_ptr<ui::Window>& janela) {
  auto raiz = janela ? janela->rootViewController() : nullptr;
  return raiz ? raiz->view() : nullptr;
}

// Two nested animation frames pass before thPintou is posted, so the message arrives only after
// the page has produced a frame. The thPintou handler set up in willConnect then removes the
// cover.
constexpr const char* kPedirPintura =
    "requestAnimationFrame(()=>requestAnimationFrame(()=>webkit.messageHandlers.thPintou.postMessage(1)))";

}  // namespace

// The old picture is dropped first, so a skipped capture leaves no stale picture. A web view whose
// width is zero or NaN gives none. telaDaFoto records which screen the picture shows.
void SceneDelegate::tirarFoto() {
  foto.reset();
  auto web = window ? webViewDa(window->rootViewController()) : nullptr;
  if (!web || !(web->bounds().width > 0)) return;
  foto = ui::renderViewHierarchy(*web);
  telaDaFoto = telaAgora;
}

void SceneDelegate::cobrirComFoto() {
  auto raiz = vistaRaiz(window);
  if (!raiz) return;
  // No cover is laid when there is no picture, when the page has moved to another screen since, or
  // when a cover is already present. It is also skipped when the root's size differs from the
  // picture's: a 1280×800 picture is not laid over a window resized to 1000×800.
  if (!foto || telaDaFoto != telaAgora || !(foto->size == raiz->bounds().size()) || raiz->viewWithTag(capaTag))
    return;
  auto capa = std::make_shared<ui::ImageView>(foto);
  capa->setFrame(raiz->bounds());
  capa->setTag(capaTag);
  raiz->addSubview(capa);
}

// Applies the theme on every call. A cover that still fills its superview asks the page to report
// painting and schedules a 2.0 s fallback removal. A cover of any other size is removed at once.
void SceneDelegate::conferirCapaDaFoto() {
  auto controlador = window ? window->rootViewController() : nullptr;
  aplicarTema(controlador);
  auto raiz = vistaRaiz(window);
  auto capa = raiz ? raiz->viewWithTag(capaTag) : nullptr;
  if (!capa) return;
  auto acima = capa->superview();
  if (acima && capa->frame().size() == acima->bounds().size()) {
    if (auto web = webViewDa(controlador)) web->evaluateJavaScript(kPedirPintura);
    // The weak reference lets the timer fire harmlessly after the delegate is gone.
    std::weak_ptr<SceneDelegate> fraco = shared<SceneDelegate>();
    platform::DispatchQueue::main().asyncAfter(2.0, [fraco] {
      if (auto self = fraco.lock()) self->tirarCapaDaFoto();
    });
    return;
  }
  tirarCapaDaFoto();
}

void SceneDelegate::tirarCapaDaFoto() {
  auto raiz = vistaRaiz(window);
  auto capa = raiz ? raiz->viewWithTag(capaTag) : nullptr;
  if (!capa) return;
  // Clearing the tag hides the fading cover from viewWithTag. A second call during the 0.15 s fade
  // then finds nothing, and cobrirComFoto may add a fresh cover.
  capa->setTag(0);
  ui::View::animate(
      0.15, [capa] { capa->setAlpha(0); }, [capa](bool) { capa->removeFromSuperview(); });
}

// Any screen other than the pictured one removes the cover, because the picture would no longer
// match the page.
void SceneDelegate::receberTela(const std::string& tela) {
  telaAgora = tela;
  if (tela != telaDaFoto) tirarCapaDaFoto();
}

}  // namespace tally
