#pragma once
// Where the window scene meets code that is built apart from it: the web-view controller, the keyboard and
// title-bar repairs, the theme, and the host runtime's scene-delegate proxy. ganchos.cpp holds what the
// program does while that code is absent; each piece replaces its lines there when it arrives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/scene_delegate.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/window.hpp"

namespace tally {

// The window's root view controller (the bridge view controller, made with its plain constructor).
std::shared_ptr<platform::ui::ViewController> criarControladorRaiz();
// Adds the named handlers to the web view's user content controller when `raiz` is the bridge view
// controller with a web view; false when there was no place to add them.
bool adicionarMensagensDaPagina(const std::shared_ptr<platform::ui::ViewController>& raiz,
                                const std::vector<std::pair<std::string, std::shared_ptr<TallyMsg>>>& handlers);
// The click recogniser that runs `acao` when touches begin; none while the program has none.
std::shared_ptr<platform::ui::GestureRecognizer> criarToqueTeclado(std::function<void()> acao);
// Title-bar repair of the AppKit windows; makes the AppKit window of `janela` key.
void reporBarra(const std::optional<std::string>& motivo);
void chaveNoAppKit(const std::shared_ptr<platform::ui::Window>& janela, const std::optional<std::string>& motivo);
// Applies the window theme to the root view controller.
void aplicarTema(const std::shared_ptr<platform::ui::ViewController>& raiz);
// The host runtime's scene-delegate proxy: its will-connect, open-URL-contexts and continue-user-activity
// entries receive what the scene got, unchanged. The host runtime's own proxy from launch on.
std::shared_ptr<platform::ui::SceneDelegate> proxyDaCena();
void definirProxyDaCena(std::shared_ptr<platform::ui::SceneDelegate> proxy);

}  // namespace tally
