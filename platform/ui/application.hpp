#pragma once
// The application object: its state, delegate, connected scenes, key window, actions sent through the
// responder chain, background tasks, remote-notification results and the life-cycle notifications.
// The program's entry hands control to applicationMain, which runs the main run loop until the process
// is asked to end (SIGINT, SIGTERM or terminate()).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/ui/scene.hpp"

namespace platform::ui {

class Application;
class Window;

enum class ApplicationState { Active, Inactive, Background };
enum class BackgroundFetchResult { NewData, NoData, Failed };

// Posted on the default notification centre with the application as object.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
// The desktop application underneath becomes active with it and says so under its own name.
inline constexpr const char* kDesktopApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class ApplicationDelegate : public Responder {
 public:
  explicit ApplicationDelegate(rt::ClassRef cls = nullptr) : Responder(std::move(cls)) {}
  virtual bool didFinishLaunching(Application& app, const Json& options) { return true; }
  // The configuration of a scene that connects; the default names no delegate class.
  virtual SceneConfiguration configurationForConnecting(Application& app, const SceneSession& session,
                                                        const ConnectionOptions& options);
  virtual void didRegisterForRemoteNotifications(Application& app, const Bytes& deviceToken) {}
  virtual void didFailToRegisterForRemoteNotifications(Application& app, const std::string& error) {}
  // A silent push; `completion` must be called once.
  virtual void didReceiveRemoteNotification(Application& app, const Json& userInfo,
                                            std::function<void(BackgroundFetchResult)> completion) {
    completion(BackgroundFetchResult::NoData);
  }
  virtual void willResignActive(Application& app) {}
  virtual void didEnterBackground(Application& app) {}
  virtual void willEnterForeground(Application& app) {}
  virtual void didBecomeActive(Application& app) {}
  virtual void willTerminate(Application& app) {}
};

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class Application : public Responder {
 public:
  // The process's application object (made on first use).
  static Application& shared();
  static std::shared_ptr<Application> sharedPtr();
  static rt::ClassRef runtimeClass();  // "UIApplication"
  // Tests: disconnects every scene and forgets delegate, key window, tasks and state.
  static void resetForTesting();

  ApplicationState state() const { return state_; }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

  const std::vector<std::shared_ptr<Scene>>& connectedScenes() const { return scenes_; }
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

  // Sends `selector` (one argument: the sender) to `target`, or, without one, along the responder chain
  // from the key window's first responder; false when nobody answered it.
  bool sendAction(std::string_view selector, rt::Id target, rt::Value sender = {});
  // The object sendAction would reach: `target` when it answers the selector, else the first answerer
  // on the responder chain; none when nobody answers.
  rt::Id targetForAction(std::string_view selector, const rt::Id& target) const;
  // Sends `selector` with no target as an action from no control goes: from the key window's first
  // responder up the chain only; false when no responder is first or nobody answered.
  bool sendActionToFirstResponder(std::string_view selector, rt::Value sender = {});

  // Life cycle, as the system drives it.
  // Runs the launch callback and posts the did-finish-launching notification.
  bool finishLaunching(const Json& options = Json::object());
  // Connects a window scene on the main screen: asks the delegate for the configuration, makes the
  // scene delegate from its class, calls willConnect.
  std::shared_ptr<WindowScene> connectScene(const ConnectionOptions& options = {});
  void activate();         // foreground and active (enters the foreground first when needed)
  void resignActive();     // active -> inactive
  void enterBackground();  // -> background (resigns first when active)
  void enterForeground();  // background -> inactive
  // Hands URLs and activities to the scene's delegate.
  void openURLs(const std::shared_ptr<Scene>& scene, const std::vector<OpenURLContext>& contexts);
  void continueActivity(const std::shared_ptr<Scene>& scene, const UserActivity& activity);
  // Ends the application: the will-terminate callback and notification, then the main run loop stops.
  void terminate();

  // Remote notifications: what the system reports back.
  void registerForRemoteNotifications() { ++remoteRegistrations_; }
  int remoteRegistrationRequests() const { return remoteRegistrations_; }
  void deliverDeviceToken(const Bytes& token);
  void deliverRegistrationError(const std::string& error);
  void deliverRemoteNotification(const Json& userInfo, std::function<void(BackgroundFetchResult)> completion);

  // Background tasks: begun with a name and an expiration handler, ended by id.
  BackgroundTaskId beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler);
  void endBackgroundTask(BackgroundTaskId id);
  std::vector<std::string> runningBackgroundTasks() const;
  // Runs the expiration handlers of the running tasks (the system's time is up).
  void expireBackgroundTasks();

 private:
  friend class Window;
  Application();
  void setKeyWindow(const std::shared_ptr<Window>& w);
  void post(const char* name);
  void eachSceneDelegate(const std::function<void(Scene&, SceneDelegate&)>& f);

  ApplicationState state_ = ApplicationState::Inactive;
  std::shared_ptr<ApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<Scene>> scenes_;
  std::weak_ptr<Window> keyWindow_;
  int remoteRegistrations_ = 0;
  int sessionCounter_ = 0;
  struct Task {
    std::string name;
    std::function<void()> expiration;
  };
  std::map<BackgroundTaskId, Task> tasks_;
  BackgroundTaskId nextTask_ = 1;
};

// The program's run: makes the delegate from the runtime class `delegateClassName` (alloc/init), finishes
// launching, connects the one window scene, activates it and runs the main run loop until SIGINT, SIGTERM
// or terminate(); then the will-terminate steps run and 0 is returned. 1 when the delegate class is
// unknown or makes no application delegate.
int applicationMain(int argc, char** argv, const std::string& delegateClassName);

}  // namespace platform::ui
