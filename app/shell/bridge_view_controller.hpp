#pragma once
// The window's root view controller: the host runtime's bridge view controller with what the Mac
// application adds once the bridge and the web view exist (the two shared plugins, the launch cover, the
// page's globals, crash recovery, the full-screen flag, hidden scroll indicators, Tab on links, the
// WebKit keeper).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/files.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "platform/web/web_view.hpp"

namespace tally {

// Removes the launch cover on the page's first "thBoot" message (any body).
class TallyBootHandler : public platform::ScriptMessageHandler {
 public:
  explicit TallyBootHandler(std::weak_ptr<platform::ui::View> capa) : capa(std::move(capa)) {}
  void didReceiveScriptMessage(platform::UserContentController& controller,
                               const platform::ScriptMessage& message) override;
  // Main thread.
  void removerCapa();
  std::weak_ptr<platform::ui::View> capa;
};

// Stands in the web view's navigation-delegate slot in front of the host runtime's delegate: every
// message reaches `original` unchanged; the end of the web content process also runs `aoCair` first.
class TallyVigiaQueda : public platform::NavigationDelegate {
 public:
  TallyVigiaQueda(std::shared_ptr<platform::NavigationDelegate> original, std::function<void()> aoCair)
      : original(std::move(original)), aoCair(std::move(aoCair)) {}

  void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                       Decision decision) override;
  void didStartProvisionalNavigation(platform::WebView& webView) override;
  void didCommitNavigation(platform::WebView& webView) override;
  void didFinishNavigation(platform::WebView& webView) override;
  void webContentProcessDidTerminate(platform::WebView& webView) override;

  const std::shared_ptr<platform::NavigationDelegate> original;
  const std::function<void()> aoCair;
};

class TallyBridgeViewController : public platform::BridgeViewController {
 public:
  static platform::rt::ClassRef classe();  // "TallyBridgeViewController"
  explicit TallyBridgeViewController(platform::rt::ClassRef cls = nullptr);

  // Main thread.
  std::shared_ptr<TallyVigiaQueda> vigiaQueda;
  platform::WebView::LoadingObservation cargaObs;

  // Sets the page's full-screen flag; without a value, from telaCheiaAgora (nothing when unreadable).
  void avisarTelaCheia(std::optional<bool> ligada);

 protected:
  platform::WebViewConfiguration webViewConfiguration(platform::WebViewConfiguration base) override { return base; }
  void bridgeDidLoad() override;
};

// Whether any AppKit window of the process is in full screen; none when that cannot be read.
std::optional<bool> telaCheiaAgora();
// The main screen's top safe-area inset in points (the notch), 0 when it cannot be read.
double alturaDoNotch();
// `valor` as the shortest decimal that reads back to it, always with a fractional part ("0.0", "32.0").
std::string decimalComFracao(double valor);
// Once per process: embedded scroll areas whose indicator was hidden once keep it hidden.
void manterIndicadoresOcultos();

// The push environment of the signed application, "sandbox" or "producao": computed once per process from
// the main bundle's Contents/embedded.provisionprofile.
const std::string& ambientePush();
// The same rule for one profile file (uncached).
std::string ambienteDoPerfil(const platform::fs::path& perfil);

// Starts the WebKit keeper (once per process).
void iniciarVigiaWebKit();

}  // namespace tally
