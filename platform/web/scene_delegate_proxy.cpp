/*
 * Routes URLs the system opens into the application to the page. willConnect and openURLContexts
 * hand each URL to open, which keeps it only when its lower-cased scheme is one given to the
 * proxy. It then finds the Host plugin through the first window whose root controller has a bridge
 * carrying that plugin, and sends the URL as a retained urlOpened event. The schemes are
 * lower-cased once, in the constructor, so the comparison ignores letter case.
 */
#include "platform/web/scene_delegate_proxy.hpp"

#include <algorithm>
#include <cctype>

#include "platform/foundation/log.hpp"
#include "platform/ui/window.hpp"
#include "platform/web/bridge_view_controller.hpp"

namespace platform {

namespace {
const Logger& proxyLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "web");
  return *log;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The scheme of `url` in lower case, or empty when it has none.
std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!(std::isalnum(c) || (i > 0 && (c == '+' || c == '-' || c == '.')))) return {};
  }
  return lower(url.substr(0, colon));
}

std::shared_ptr<HostPlugin> hostPluginOf(ui::Scene& scene) {
  auto* windows = dynamic_cast<ui::WindowScene*>(&scene);
  if (!windows) return nullptr;
  for (const auto& window : windows->windows()) {
    auto root = std::dynamic_pointer_cast<BridgeViewController>(window->rootViewController());
    auto bridge = root ? root->bridge() : nullptr;
    if (auto host = bridge ? std::dynamic_pointer_cast<HostPlugin>(bridge->plugin(HostPlugin::kJsName)) : nullptr)
      return host;
  }
  return nullptr;
}
}  // namespace

HostPlugin::HostPlugin() { setIdentity("HostPlugin", kJsName); }

void HostPlugin::urlOpened(const std::string& url) {
  // The event is retained so that a URL arriving before the page attaches a listener, such as the
  // one that launched the application, is delivered once the page does attach.
  notifyListeners(kUrlOpenedEvent, Json{{"url", url}}, /*retainUntilConsumed=*/true);
}

SceneDelegateProxy::SceneDelegateProxy(std::vector<std::string> schemes) {
  for (auto& s : schemes) schemes_.push_back(lower(std::move(s)));
}

void SceneDelegateProxy::willConnect(const std::shared_ptr<ui::Scene>& scene, const std::shared_ptr<ui::SceneSession>&,
                                     const ui::ConnectionOptions& options) {
  if (!scene) return;
  for (const auto& c : options.urlContexts) open(*scene, c.url);
}

void SceneDelegateProxy::openURLContexts(ui::Scene& scene, const std::vector<ui::OpenURLContext>& contexts) {
  for (const auto& c : contexts) open(scene, c.url);
}

void SceneDelegateProxy::open(ui::Scene& scene, const std::string& url) const {
  // The URL's text stays out of the log: a link may carry anything.
  std::string scheme = schemeOf(url);
  if (std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end()) {
    proxyLog()("opened URL dropped: scheme \"" + scheme + "\" is not the application's");
    return;
  }
  auto host = hostPluginOf(scene);
  if (!host) {
    proxyLog()("opened URL dropped: no page in the scene");
    return;
  }
  host->urlOpened(url);
}

}  // namespace platform
