#pragma once
// The host runtime's bridge between the page and the native plugins: it owns the registered plugin
// instances (one per script name), routes the page's calls to them and attaches the page's event
// listeners. It stands in the web view's navigation-delegate slot with a delegate of its own, which
// reloads the page after the web content process has ended.
//
// Calls and listeners are accepted only from the main frame at the app origin (web_view.hpp); a call
// from anywhere else is dropped unanswered and logged. Calls are delivered on the calling thread (the
// main thread for the page); a call to an unknown plugin or method is rejected with the code
// "UNIMPLEMENTED".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/web/plugin.hpp"
#include "platform/web/web_view.hpp"

namespace platform {

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // A bridge over `webView`, with an instance of every class in the PluginRegistrar already registered.
  static std::shared_ptr<Bridge> make(std::shared_ptr<WebView> webView);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  std::shared_ptr<WebView> webView() const { return webView_; }
  // The bridge's own navigation delegate (the one it put in the web view's slot).
  std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_; }
  // The view controller that shows the web view, when there is one.
  std::shared_ptr<ui::ViewController> viewController() const { return viewController_.lock(); }
  void setViewController(std::weak_ptr<ui::ViewController> vc) { viewController_ = std::move(vc); }

  // Registers `plugin` under its script name, replacing any other plugin of that name, and runs its
  // load hook once.
  void registerPluginInstance(const PluginRef& plugin);
  PluginRef plugin(std::string_view jsName) const;
  std::vector<PluginRef> plugins() const;

  // A call from the page. False when refused (wrong frame): then `onAnswer` is never called. Otherwise
  // `onAnswer` runs exactly once, possibly before this returns and possibly on another thread.
  bool call(const Json& callbackId, const std::string& pluginName, const std::string& methodName, Json options,
            const FrameInfo& frame, PluginCall::AnswerHandler onAnswer);
  // The page listens to `event` of a plugin; none when refused or the plugin is unknown.
  std::optional<std::uint64_t> addListener(const std::string& pluginName, const std::string& event,
                                           const FrameInfo& frame, Plugin::EventListener listener);
  bool removeListener(const std::string& pluginName, std::uint64_t id);

 private:
  explicit Bridge(std::shared_ptr<WebView> webView);
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<NavigationDelegate> navigationDelegate_;
  std::weak_ptr<ui::ViewController> viewController_;
  mutable std::mutex mutex_;
  std::vector<PluginRef> plugins_;
};

}  // namespace platform
