/*
 * Connects a web view's page to native plugins. `Bridge::make` gives the web view a navigation
 * delegate that reloads the page when its content process ends, then builds and registers one
 * instance from each registrar entry. Plugins are keyed by their JavaScript name under a mutex;
 * page calls and event listeners are looked up by that name and refused outright when they come
 * from a frame that is not the app's. A call that reaches a missing plugin or method, or a method
 * that throws, is still answered with a rejection.
 */
#include "platform/web/bridge.hpp"

#include <algorithm>
#include <exception>

#include "platform/foundation/log.hpp"

namespace platform {

namespace {
const Logger& webLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "web");
  return *log;
}

std::string frameText(const FrameInfo& f) {
  return std::string(f.isMainFrame ? "the main frame" : "a subframe") + " of \"" + f.origin.toString() + "\"";
}

// The host runtime's own navigation delegate: navigations are allowed; after the web content process
// has ended, the page is loaded again.
class BridgeNavigationDelegate final : public NavigationDelegate {
 public:
  void webContentProcessDidTerminate(WebView& webView) override {
    webLog()("web content process ended: reloading " + webView.url());
    webView.reload();
  }
};
}  // namespace

std::shared_ptr<WebView> Plugin::webView() const {
  auto b = bridge();
  return b ? b->webView() : nullptr;
}

Bridge::Bridge(std::shared_ptr<WebView> webView)
    : webView_(std::move(webView)), navigationDelegate_(std::make_shared<BridgeNavigationDelegate>()) {}

Bridge::~Bridge() = default;

std::shared_ptr<Bridge> Bridge::make(std::shared_ptr<WebView> webView) {
  std::shared_ptr<Bridge> bridge(new Bridge(std::move(webView)));
  // The delegate is set before any plugin is made, so a plugin's load already runs under the
  // reload-on-crash behaviour.
  if (bridge->webView_) bridge->webView_->setNavigationDelegate(bridge->navigationDelegate_);
  for (const auto& entry : PluginRegistrar::entries()) {
    // An entry without a factory, or whose factory returns null, is only logged and leaves no
    // plugin under its name.
    PluginRef p = entry.make ? entry.make(bridge, entry.identifier, entry.jsName) : nullptr;
    if (p)
      bridge->registerPluginInstance(p);
    else
      webLog().error("plugin class " + entry.identifier + " made no instance");
  }
  return bridge;
}

void Bridge::registerPluginInstance(const PluginRef& plugin) {
  if (!plugin) return;
  PluginRef replaced;
  {
    std::lock_guard lock(mutex_);
    // A second plugin with the same JavaScript name takes the first one's place in the list, so
    // lookups find only the newest.
    auto it = std::find_if(plugins_.begin(), plugins_.end(),
                           [&](const PluginRef& p) { return p->jsName() == plugin->jsName(); });
    if (it != plugins_.end()) {
      replaced = *it;
      *it = plugin;
    } else {
      plugins_.push_back(plugin);
    }
  }
  // Registering the very same instance again replaces it with itself and logs nothing.
  if (replaced && replaced != plugin)
    webLog().info("plugin " + plugin->identifier() + " replaces " + replaced->identifier() + " as \"" +
                  plugin->jsName() + "\"");
  // The bridge was created inside a shared_ptr in make, which `weak_from_this` needs; the plugin
  // holds it weakly.
  plugin->attachBridge(weak_from_this());
  // The flag makes `load` run once per plugin instance, even when it is registered again.
  if (!plugin->loaded_.exchange(true)) plugin->load();
}

PluginRef Bridge::plugin(std::string_view jsName) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : plugins_)
    if (p->jsName() == jsName) return p;
  return nullptr;
}

std::vector<PluginRef> Bridge::plugins() const {
  std::lock_guard lock(mutex_);
  return plugins_;
}

bool Bridge::call(const Json& callbackId, const std::string& pluginName, const std::string& methodName, Json options,
                  const FrameInfo& frame, PluginCall::AnswerHandler onAnswer) {
  // False is returned only here; every other outcome, including the rejections below, counts as
  // handled.
  if (!isAppFrame(frame)) {
    webLog()("call " + pluginName + "." + methodName + " from " + frameText(frame) + " refused");
    return false;
  }
  auto call = std::make_shared<PluginCall>(callbackId, pluginName, methodName, std::move(options), std::move(onAnswer));
  PluginRef p = plugin(pluginName);
  if (!p) {
    call->reject("plugin \"" + pluginName + "\" is not implemented", "UNIMPLEMENTED");
    return true;
  }
  const PluginMethod* m = p->method(methodName);
  if (!m || !m->run) {
    call->reject("method \"" + pluginName + "." + methodName + "\" is not implemented", "UNIMPLEMENTED");
    return true;
  }
  try {
    m->run(call);
  } catch (const std::exception& e) {
    // A method that throws must not leave the page waiting.
    webLog().error("call " + pluginName + "." + methodName + " failed: " + e.what());
    // A method that answered before throwing keeps its answer; only an unanswered call gets the
    // rejection.
    if (!call->isAnswered()) call->reject("method failed", "EXCEPTION");
  }
  return true;
}

std::optional<std::uint64_t> Bridge::addListener(const std::string& pluginName, const std::string& event,
                                                 const FrameInfo& frame, Plugin::EventListener listener) {
  if (!isAppFrame(frame)) {
    webLog()("listener for " + pluginName + " \"" + event + "\" from " + frameText(frame) + " refused");
    return std::nullopt;
  }
  PluginRef p = plugin(pluginName);
  if (!p) {
    webLog()("listener for unknown plugin \"" + pluginName + "\" ignored");
    return std::nullopt;
  }
  // The returned id is what `removeListener` later needs, together with the same plugin name.
  return p->addEventListener(event, std::move(listener));
}

bool Bridge::removeListener(const std::string& pluginName, std::uint64_t id) {
  PluginRef p = plugin(pluginName);
  // False for an unknown plugin; otherwise the plugin's own answer for that id.
  return p && p->removeEventListener(id);
}

}  // namespace platform
