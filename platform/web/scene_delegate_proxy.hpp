#pragma once
// The host runtime's scene-delegate proxy and its own "Host" plugin: a URL the system opens into the
// application (a widget link, a link clicked elsewhere) reaches the page as one "urlOpened" event of
// the "Host" plugin with data {"url": URL}, the URL unchanged. Events are kept until the page listens,
// so a link that started the application is not lost. Only the schemes given to the proxy are taken;
// any other URL is logged and dropped.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/scene.hpp"
#include "platform/web/plugin.hpp"

namespace platform {

class HostPlugin : public Plugin {
 public:
  static constexpr const char* kJsName = "Host";
  static constexpr const char* kUrlOpenedEvent = "urlOpened";
  HostPlugin();
  void urlOpened(const std::string& url);
};

class SceneDelegateProxy : public ui::SceneDelegate {
 public:
  explicit SceneDelegateProxy(std::vector<std::string> schemes);
  void willConnect(const std::shared_ptr<ui::Scene>& scene, const std::shared_ptr<ui::SceneSession>& session,
                   const ui::ConnectionOptions& options) override;
  void openURLContexts(ui::Scene& scene, const std::vector<ui::OpenURLContext>& contexts) override;

 private:
  void open(ui::Scene& scene, const std::string& url) const;
  std::vector<std::string> schemes_;
};

}  // namespace platform
