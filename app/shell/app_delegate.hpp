#pragma once
// The application delegate and the module-wide values of the launch: the update plug-in instance, the
// action hook, the widget reloads and the notification posted after a push-started widget refresh.
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/runtime.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/window.hpp"

namespace tally {

// The first-click class list, in order.
inline constexpr const char* kClassesDoPrimeiroClique[] = {"UINSSceneView", "UINSSceneContainerView",
                                                           "UINSSceneHostingView"};
inline constexpr const char* kMotivoSemTerminacao = "Tallyhop: barra de menus e foco sem janela";
inline constexpr const char* kChaveVersaoDosWidgets = "tallyVersaoDosWidgets";

// The host runtime's notifications for the result of the remote-notification registration.
inline constexpr const char* kHostDidRegisterForRemoteNotifications =
    "HostRuntimeDidRegisterForRemoteNotificationsNotification";
inline constexpr const char* kHostDidFailToRegisterForRemoteNotifications =
    "HostRuntimeDidFailToRegisterForRemoteNotificationsNotification";

class AppDelegate : public platform::ui::ApplicationDelegate {
 public:
  // The runtime class "AppDelegate" (its instances are made as AppDelegate objects).
  static platform::rt::ClassRef classe();
  explicit AppDelegate(platform::rt::ClassRef cls = nullptr);

  // Nothing sets it; the theme command reads it first.
  std::shared_ptr<platform::ui::Window> window;

  bool didFinishLaunching(platform::ui::Application& app, const platform::Json& options) override;
  platform::ui::SceneConfiguration configurationForConnecting(platform::ui::Application& app,
                                                              const platform::ui::SceneSession& session,
                                                              const platform::ui::ConnectionOptions& options) override;
  void didRegisterForRemoteNotifications(platform::ui::Application& app, const platform::Bytes& deviceToken) override;
  void didFailToRegisterForRemoteNotifications(platform::ui::Application& app, const std::string& error) override;
  void didReceiveRemoteNotification(platform::ui::Application& app, const platform::Json& userInfo,
                                    std::function<void(platform::ui::BackgroundFetchResult)> completion) override;
};

// The update plug-in's principal-class instance, made at most once per process (none without the plug-in).
platform::rt::Id carregarAtualizador();
platform::rt::Id atualizador();

// Gives the bridge view classes an acceptsFirstMouse: that answers yes.
void consertarPrimeiroClique();
// Reloads every widget timeline now and 5.0 s later when the bundle version is new.
void conferirVersaoDosWidgets();
void recarregarWidgets();
// "tallyWidgetServidor".
const std::string& tallyWidgetServidor();

// The action hook (action text, explicit flag): empty at start, set by the launch step.
using AcaoNativa = std::function<void(const std::string& acao, bool explicito)>;
AcaoNativa acaoNativa();
void definirAcaoNativa(AcaoNativa handler);
// What the launch step installs into the hook: the background widget action (agendarAcaoNoWidget) unless
// replaced.
void definirAcaoDoWidget(AcaoNativa handler);
AcaoNativa acaoDoWidget();

// The widget refresh that a silent push starts: (with summary, completion(changed)); the completion
// runs off the main thread. atualizarDoServidor unless replaced (tests); empty puts it back.
using AtualizarDoServidor = std::function<void(bool comResumo, std::function<void(bool mudou)> completion)>;
void definirAtualizacaoDoServidor(AtualizarDoServidor f);

// Tests: forget the update plug-in instance so that the next launch looks again.
void esquecerAtualizadorParaTestes();

}  // namespace tally
