#pragma once
// The host runtime's bridge view controller: its view is the web view; it makes the bridge (with the
// plugin classes of the registrar and the host's own "Host" plugin), runs the after-load hook, then loads the web application's first
// page from the app origin.
//
// Order, all on the main thread when the view is first asked for: the web view (configured through
// webViewConfiguration), the bridge, then bridgeDidLoad (the after-load hook), then the load of
// startURL(). The first document starts later on the main run loop, so user scripts added by the hook
// apply to it.
#include <memory>
#include <string>

#include "platform/ui/view.hpp"
#include "platform/web/bridge.hpp"
#include "platform/web/web_view.hpp"

namespace platform {

class BridgeViewController : public ui::ViewController {
 public:
  explicit BridgeViewController(rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "BridgeViewController"

  // None until the view has been loaded.
  std::shared_ptr<Bridge> bridge() const { return bridge_; }
  std::shared_ptr<WebView> webView() const { return webView_; }

 protected:
  // The web view's configuration; by default `base` unchanged.
  virtual WebViewConfiguration webViewConfiguration(WebViewConfiguration base) { return base; }
  // The after-load hook: the bridge and the web view exist, the first document has not started.
  virtual void bridgeDidLoad() {}
  // The first page (default: the root of the app origin).
  virtual std::string startURL() const { return appURL("/"); }

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<Bridge> bridge_;
};

}  // namespace platform
