/*
 * Builds the web view and the bridge when the view is first asked for, and adds the host plugin
 * unless one already holds its script name. Then it runs the after-load hook before loading the
 * start page, so scripts the hook adds reach the first document.
 */
#include "platform/web/bridge_view_controller.hpp"

#include "platform/web/scene_delegate_proxy.hpp"

namespace platform {

rt::ClassRef BridgeViewController::runtimeClass() {
  static rt::ClassRef cls = rt::registerClass("BridgeViewController", ui::ViewController::runtimeClass());
  return cls;
}

BridgeViewController::BridgeViewController(rt::ClassRef cls)
    : ui::ViewController(cls ? std::move(cls) : runtimeClass()) {}

void BridgeViewController::loadView() {
  webView_ = WebView::make(ui::Rect{}, webViewConfiguration(WebViewConfiguration{}));
  setView(webView_);
  bridge_ = Bridge::make(webView_);
  // The host's own plugin, through which opened URLs reach the page.
  if (!bridge_->plugin(HostPlugin::kJsName)) bridge_->registerPluginInstance(std::make_shared<HostPlugin>());
  // The bridge keeps this controller only through a weak pointer.
  bridge_->setViewController(shared<ui::ViewController>());
}

void BridgeViewController::viewDidLoad() {
  bridgeDidLoad();
  if (webView_) webView_->load(startURL());
}

}  // namespace platform
