#pragma once
// Scenes: a session with its role and configuration, a life-cycle state driven by the application, and a
// delegate. A window scene adds its screen, windows, title, size restrictions, title bar and geometry.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/responder.hpp"

namespace platform::ui {

class DesktopWindow;
class Scene;
class Screen;
class Window;

inline constexpr const char* kWindowSceneSessionRoleApplication = "UIWindowSceneSessionRoleApplication";

enum class ActivationState { Unattached, ForegroundActive, ForegroundInactive, Background };

struct OpenURLContext {
  std::string url;
  Json options = Json::object();
  bool operator==(const OpenURLContext&) const = default;
};

struct UserActivity {
  std::string activityType;
  std::string webpageURL;
  Json userInfo = Json::object();
  bool operator==(const UserActivity&) const = default;
};

struct ConnectionOptions {
  std::vector<OpenURLContext> urlContexts;
  std::vector<UserActivity> userActivities;
};

// Names the delegate class of the scenes made for a session (made with alloc/init through the runtime).
struct SceneConfiguration {
  std::string name;
  std::string role;
  rt::ClassRef delegateClass;
};

class SceneSession : public rt::Object {
 public:
  SceneSession(std::string persistentIdentifier, std::string role);
  static rt::ClassRef runtimeClass();  // "UISceneSession"
  const std::string& persistentIdentifier() const { return id_; }
  const std::string& role() const { return role_; }
  const SceneConfiguration& configuration() const { return configuration_; }
  void setConfiguration(SceneConfiguration c) { configuration_ = std::move(c); }
  std::shared_ptr<Scene> scene() const { return scene_.lock(); }
  void setScene(const std::shared_ptr<Scene>& s) { scene_ = s; }

 private:
  std::string id_;
  std::string role_;
  SceneConfiguration configuration_;
  std::weak_ptr<Scene> scene_;
};

class SceneDelegate : public Responder {
 public:
  explicit SceneDelegate(rt::ClassRef cls = nullptr) : Responder(std::move(cls)) {}
  virtual void willConnect(const std::shared_ptr<Scene>& scene, const std::shared_ptr<SceneSession>& session,
                           const ConnectionOptions& options) {}
  virtual void sceneDidDisconnect(Scene& scene) {}
  virtual void sceneWillResignActive(Scene& scene) {}
  virtual void sceneDidEnterBackground(Scene& scene) {}
  virtual void sceneWillEnterForeground(Scene& scene) {}
  virtual void sceneDidBecomeActive(Scene& scene) {}
  virtual void openURLContexts(Scene& scene, const std::vector<OpenURLContext>& contexts) {}
  virtual void continueUserActivity(Scene& scene, const UserActivity& activity) {}
};

class Scene : public Responder {
 public:
  Scene(std::shared_ptr<SceneSession> session, rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIScene"

  const std::shared_ptr<SceneSession>& session() const { return session_; }
  ActivationState activationState() const { return state_; }
  void setActivationState(ActivationState s) { state_ = s; }
  // The scene keeps its delegate.
  const std::shared_ptr<SceneDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<SceneDelegate> d) { delegate_ = std::move(d); }
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }

 private:
  std::shared_ptr<SceneSession> session_;
  ActivationState state_ = ActivationState::Unattached;
  std::shared_ptr<SceneDelegate> delegate_;
  std::string title_;
};

struct SizeRestrictions {
  Size minimumSize;
  Size maximumSize{1e9, 1e9};
};

enum class TitleVisibility { Visible, Hidden };
enum class ToolbarSeparatorStyle { Automatic, None, Line, Shadow };

struct Titlebar {
  TitleVisibility titleVisibility = TitleVisibility::Visible;
  rt::Id toolbar;  // none: no toolbar
  ToolbarSeparatorStyle separatorStyle = ToolbarSeparatorStyle::Automatic;
};

struct GeometryPreferencesMac {
  Rect systemFrame;
};

class WindowScene : public Scene {
 public:
  WindowScene(std::shared_ptr<SceneSession> session, std::shared_ptr<Screen> screen, rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIWindowScene"

  const std::shared_ptr<Screen>& screen() const { return screen_; }
  void setScreen(std::shared_ptr<Screen> s) { screen_ = std::move(s); }

  // The scene's windows that still exist, in creation order.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const;
  void addWindow(const std::shared_ptr<Window>& w);

  // None where the system offers none (tests take them away to reach those paths).
  SizeRestrictions* sizeRestrictions() { return restrictions_ ? &*restrictions_ : nullptr; }
  Titlebar* titlebar() { return titlebar_ ? &*titlebar_ : nullptr; }
  void setSizeRestrictionsAvailable(bool on);
  void setTitlebarAvailable(bool on);

  // The scene's frame on the screen (its effective geometry), in screen points.
  const Rect& systemFrame() const { return systemFrame_; }
  // Where the system (restoration, the user) has put the scene.
  void setSystemFrame(const Rect& r);
  // A request to move and resize; applied at once, kept within the minimum size. Failures go to
  // `errorHandler` (a frame with no area, or not finite).
  void requestGeometryUpdate(const GeometryPreferencesMac& prefs,
                             const std::function<void(const std::string&)>& errorHandler = {});
  int geometryUpdateRequests() const { return geometryRequests_; }

  // The AppKit window that hosts the scene on the Mac (desktop model); none until the system makes one.
  const std::shared_ptr<DesktopWindow>& hostWindow() const { return host_; }
  void setHostWindow(std::shared_ptr<DesktopWindow> w) { host_ = std::move(w); }

 private:
  std::shared_ptr<Screen> screen_;
  std::shared_ptr<DesktopWindow> host_;
  std::vector<std::weak_ptr<Window>> windows_;
  std::optional<SizeRestrictions> restrictions_{SizeRestrictions{}};
  std::optional<Titlebar> titlebar_{Titlebar{}};
  Rect systemFrame_;
  int geometryRequests_ = 0;
};

}  // namespace platform::ui
