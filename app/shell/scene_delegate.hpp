#pragma once
// The window scene's delegate: the one window, its style, the page's script message handlers, the
// observers after which keyboard focus and the title bar are repaired, the first placement, and the
// links and activities passed on to the host runtime.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/json.hpp"
#include "platform/ui/image_view.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/window.hpp"
#include "platform/web/web_view.hpp"

namespace tally {

inline constexpr const char* kChaveJanelaPosta = "janelaMacPosta";

// A script message handler made of a closure that receives the message body as text.
class TallyMsg : public platform::ScriptMessageHandler {
 public:
  explicit TallyMsg(std::function<void(const std::string&)> f) : f(std::move(f)) {}
  const std::function<void(const std::string&)> f;
  void didReceiveScriptMessage(platform::UserContentController& controller,
                               const platform::ScriptMessage& message) override;
  // A text body unchanged, anything else as its textual description (the number 1 gives "1").
  static std::string descricao(const platform::Json& body);
};

class SceneDelegate : public platform::ui::SceneDelegate {
 public:
  static platform::rt::ClassRef classe();  // "SceneDelegate"
  explicit SceneDelegate(platform::rt::ClassRef cls = nullptr);

  std::shared_ptr<platform::ui::Window> window;
  std::optional<platform::ui::Image> foto;
  std::string telaDaFoto;
  std::string telaAgora;
  static constexpr std::int64_t capaTag = 39582;

  void willConnect(const std::shared_ptr<platform::ui::Scene>& scene,
                   const std::shared_ptr<platform::ui::SceneSession>& session,
                   const platform::ui::ConnectionOptions& options) override;
  void sceneWillResignActive(platform::ui::Scene& scene) override;
  void sceneDidEnterBackground(platform::ui::Scene& scene) override;
  void sceneWillEnterForeground(platform::ui::Scene& scene) override;
  void sceneDidBecomeActive(platform::ui::Scene& scene) override;
  void openURLContexts(platform::ui::Scene& scene, const std::vector<platform::ui::OpenURLContext>& contexts) override;
  void continueUserActivity(platform::ui::Scene& scene, const platform::ui::UserActivity& activity) override;

  // Keyboard repair, snapshot cover and screen-name handling (their own code lives apart).
  void devolverTeclado(const std::string& motivo);
  // Gives the keyboard back to the web view when nothing else in the key window should have it.
  void focoNaPagina();
  void tirarFoto();
  void cobrirComFoto();
  void conferirCapaDaFoto();
  void tirarCapaDaFoto();
  void receberTela(const std::string& tela);
};

// The first placement of a window scene on its screen.
void posicionarJanela(platform::ui::WindowScene& scene);

}  // namespace tally
