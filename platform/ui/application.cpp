/*
 * Runs the one shared application object. It keeps the connected scenes, the key window, the
 * delegate and the background tasks, and moves the application and its scenes through the
 * inactive, active and background states, calling delegate hooks and posting notifications at each
 * step. Actions go up the responder chain from the key window's first responder to the
 * application, and then to its delegate. applicationMain builds the delegate from a registered
 * class name, then calls finishLaunching, connectScene and activate in that order before running
 * the main run loop, which terminate stops.
 */
#include "platform/ui/application.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/line_writer.hpp"
#include "platform/foundation/process.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

SceneConfiguration ApplicationDelegate::configurationForConnecting(Application&, const SceneSession& session,
                                                                   const ConnectionOptions&) {
  return SceneConfiguration{"Default Configuration", session.role(), nullptr};
}

rt::ClassRef Application::runtimeClass() {
  // The class is built once, on first use, as a function-local static, so every caller gets the
  // same class object with terminate: already added.
  static rt::ClassRef cls = [] {
    rt::ClassRef c = uiClass("UIApplication", Responder::runtimeClass());
    // The application menu's Quit ends the application wherever the responder chain started.
    c->addMethod("terminate:", [](rt::Object&, const rt::Args&) {
      Application::shared().terminate();
      return rt::Value();
    });
    return c;
  }();
  return cls;
}

Application::Application() : Responder(runtimeClass()) {}

std::shared_ptr<Application> Application::sharedPtr() {
  // The application is allocated on the heap and never deleted here, so it outlives static
  // destructors and every sharedPtr call hands out the same instance.
  static auto* app = new std::shared_ptr<Application>(new Application());  // lives for the process
  return *app;
}

Application& Application::shared() { return *sharedPtr(); }

// Clears the state of one run but keeps the object itself; nextTask_ and sessionCounter_ are not
// reset, so task and session numbers keep rising across tests.
void Application::resetForTesting() {
  Application& app = shared();
  app.scenes_.clear();
  app.delegate_.reset();
  app.keyWindow_.reset();
  app.tasks_.clear();
  app.state_ = ApplicationState::Inactive;
  app.remoteRegistrations_ = 0;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  // Only window scenes contribute, and their windows are gathered in the order the scenes were
  // connected.
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& s : scenes_)
    if (auto ws = std::dynamic_pointer_cast<WindowScene>(s))
      for (auto& w : ws->windows()) out.push_back(std::move(w));
  return out;
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
  // Nothing is posted when the key window stays the same; otherwise the old window's resign
  // notification goes out before the new window's become-key.
  auto previous = keyWindow_.lock();
  if (previous == w) return;
  keyWindow_ = w;
  auto& center = NotificationCenter::defaultCenter();
  if (previous) center.post(kWindowDidResignKeyNotification, rt::Value(previous));
  if (w) center.post(kWindowDidBecomeKeyNotification, rt::Value(w));
}

bool Application::sendAction(std::string_view selector, rt::Id target, rt::Value sender) {
  rt::Id receiver = targetForAction(selector, target);
  if (!receiver) return false;
  receiver->perform(selector, rt::Args{std::move(sender)});
  return true;
}

rt::Id Application::targetForAction(std::string_view selector, const rt::Id& target) const {
  // An explicit target is used only when it responds itself, and no chain is walked for it.
  // Without a target, the walk starts at the key window's first responder, else at the key window,
  // else at the application, and past the application only its delegate is tried. The hop limit
  // ends the walk if nextResponder loops.
  if (target) return target->respondsTo(selector) ? target : nullptr;
  std::shared_ptr<Responder> r;
  if (auto key = keyWindow()) r = key->firstResponder() ? key->firstResponder() : key;
  if (!r) r = sharedPtr();
  for (int hops = 0; r && hops < 10000; ++hops) {
    if (r->respondsTo(selector)) return r;
    if (r.get() == this) return delegate_ && delegate_->respondsTo(selector) ? delegate_ : nullptr;
    r = r->nextResponder();
  }
  return nullptr;
}

bool Application::sendActionToFirstResponder(std::string_view selector, rt::Value sender) {
  auto key = keyWindow();
  // Unlike sendAction, this does nothing when the key window has no first responder, so the action
  // never starts from the window or the application alone.
  std::shared_ptr<Responder> r = key ? key->firstResponder() : nullptr;
  if (!r) return false;
  rt::Id receiver = targetForAction(selector, nullptr);
  if (!receiver) return false;
  receiver->perform(selector, rt::Args{std::move(sender)});
  return true;
}

void Application::post(const char* name) { NotificationCenter::defaultCenter().post(name, rt::Value(sharedPtr())); }

void Application::eachSceneDelegate(const std::function<void(Scene&, SceneDelegate&)>& f) {
  // Loops over a copy of scenes_, so a callback that changes the scene list does not disturb the
  // loop.
  for (const auto& s : std::vector(scenes_))
    if (auto d = s->delegate()) f(*s, *d);
}

bool Application::finishLaunching(const Json& options) {
  // Launching counts as successful when there is no delegate, and the notification is posted even
  // when the delegate answers false.
  bool ok = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
  post(kApplicationDidFinishLaunchingNotification);
  return ok;
}

std::shared_ptr<WindowScene> Application::connectScene(const ConnectionOptions& options) {
  // Session numbers count up within the process, so the first scene's session is "scene-1".
  auto session =
      std::make_shared<SceneSession>("scene-" + std::to_string(++sessionCounter_), kWindowSceneSessionRoleApplication);
  SceneConfiguration config = delegate_ ? delegate_->configurationForConnecting(*this, *session, options)
                                        : SceneConfiguration{"Default Configuration", session->role(), nullptr};
  session->setConfiguration(config);
  auto screen = Screen::main();
  auto scene = std::make_shared<WindowScene>(session, screen);
  // Where the system first puts a new scene: 1024 × 768 centred on the screen (never larger than it).
  const Rect& b = screen->bounds();
  // Example: on a 1280 × 800 screen at the origin, the frame is x 128, y 16, 1024 × 768; on an 800
  // × 600 screen it fills the whole screen at 0, 0.
  double w = std::min(1024.0, b.width), h = std::min(768.0, b.height);
  scene->setSystemFrame({b.midX() - w * 0.5, b.midY() - h * 0.5, w, h});
  // On the Mac an AppKit window hosts the scene.
  DesktopWindow::makeHost(scene);
  // The scene is attached to its session and listed before its delegate is made, so willConnect
  // sees a connected scene.
  session->setScene(scene);
  scenes_.push_back(scene);
  // If the delegate class's init answers no object, or an object that is no SceneDelegate, the
  // scene is left without a delegate.
  if (config.delegateClass)
    if (rt::Id made = config.delegateClass->allocInit())
      scene->setDelegate(std::dynamic_pointer_cast<SceneDelegate>(made));
  if (auto d = scene->delegate()) d->willConnect(scene, session, options);
  return scene;
}

void Application::activate() {
  // From the background, enterForeground runs first; the loop then brings scenes that are still
  // unattached, or in the background, to foreground inactive.
  if (state_ == ApplicationState::Background) enterForeground();
  for (const auto& s : std::vector(scenes_)) {
    if (s->activationState() != ActivationState::Unattached && s->activationState() != ActivationState::Background)
      continue;
    if (auto d = s->delegate()) d->sceneWillEnterForeground(*s);
    s->setActivationState(ActivationState::ForegroundInactive);
  }
  // Active before the scenes become active, as the system does: their callbacks see the active state.
  bool wasActive = state_ == ApplicationState::Active;
  state_ = ApplicationState::Active;
  for (const auto& s : std::vector(scenes_)) {
    if (s->activationState() == ActivationState::ForegroundActive) continue;
    s->setActivationState(ActivationState::ForegroundActive);
    if (auto d = s->delegate()) d->sceneDidBecomeActive(*s);
  }
  // Scenes are made active on every call, but the application-level callback and notifications
  // fire only when the state changes into Active.
  if (wasActive) return;
  if (delegate_) delegate_->didBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
  post(kDesktopApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
  // Only an active application resigns; its foreground-active scenes drop to inactive before the
  // application's own state changes.
  if (state_ != ApplicationState::Active) return;
  for (const auto& s : std::vector(scenes_)) {
    if (s->activationState() != ActivationState::ForegroundActive) continue;
    if (auto d = s->delegate()) d->sceneWillResignActive(*s);
    s->setActivationState(ActivationState::ForegroundInactive);
  }
  state_ = ApplicationState::Inactive;
  if (delegate_) delegate_->willResignActive(*this);
  post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  // An active application goes through inactive first, so its resign callbacks run before the
  // background ones.
  resignActive();
  for (const auto& s : std::vector(scenes_)) {
    if (s->activationState() == ActivationState::Background) continue;
    s->setActivationState(ActivationState::Background);
    if (auto d = s->delegate()) d->sceneDidEnterBackground(*s);
  }
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->didEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  // Leaves the application Inactive; only activate makes it Active.
  if (state_ != ApplicationState::Background) return;
  for (const auto& s : std::vector(scenes_)) {
    if (s->activationState() != ActivationState::Background) continue;
    if (auto d = s->delegate()) d->sceneWillEnterForeground(*s);
    s->setActivationState(ActivationState::ForegroundInactive);
  }
  state_ = ApplicationState::Inactive;
  if (delegate_) delegate_->willEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
}

void Application::openURLs(const std::shared_ptr<Scene>& scene, const std::vector<OpenURLContext>& contexts) {
  if (scene && scene->delegate()) scene->delegate()->openURLContexts(*scene, contexts);
}

void Application::continueActivity(const std::shared_ptr<Scene>& scene, const UserActivity& activity) {
  if (scene && scene->delegate()) scene->delegate()->continueUserActivity(*scene, activity);
}

void Application::terminate() {
  if (delegate_) delegate_->willTerminate(*this);
  post(kApplicationWillTerminateNotification);
  // Only stops the main run loop; applicationMain then does its cleanup and returns.
  RunLoop::main().stop();
}

void Application::deliverDeviceToken(const Bytes& token) {
  if (delegate_) delegate_->didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRegistrationError(const std::string& error) {
  if (delegate_) delegate_->didFailToRegisterForRemoteNotifications(*this, error);
}

void Application::deliverRemoteNotification(const Json& userInfo,
                                            std::function<void(BackgroundFetchResult)> completion) {
  // An empty completion becomes a no-op, so the delegate can always call it; without a delegate
  // the result is NoData.
  if (!completion) completion = [](BackgroundFetchResult) {};
  if (delegate_)
    delegate_->didReceiveRemoteNotification(*this, userInfo, std::move(completion));
  else
    completion(BackgroundFetchResult::NoData);
}

BackgroundTaskId Application::beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler) {
  // Numbers come from nextTask_ and are not handed out again during a run; ending an unknown
  // number does nothing.
  BackgroundTaskId id = nextTask_++;
  tasks_[id] = Task{name, std::move(expirationHandler)};
  return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) { tasks_.erase(id); }

std::vector<std::string> Application::runningBackgroundTasks() const {
  std::vector<std::string> out;
  for (const auto& [id, t] : tasks_) out.push_back(t.name);
  return out;
}

void Application::expireBackgroundTasks() {
  // The handlers are copied out first, so a handler that ends its task does not change tasks_
  // during the loop; no task is removed here.
  std::vector<std::function<void()>> handlers;
  for (const auto& [id, t] : tasks_)
    if (t.expiration) handlers.push_back(t.expiration);
  for (const auto& h : handlers) h();
}

// ---- Program run

int applicationMain(int argc, char** argv, const std::string& delegateClassName) {
  // An unknown class name, or a class whose init gives no ApplicationDelegate, ends the program
  // with status 1 before anything launches.
  rt::ClassRef cls = rt::lookUpClass(delegateClassName);
  rt::Id made = cls ? cls->allocInit() : nullptr;
  auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(made);
  if (!delegate) {
    logPlain("applicationMain: no application delegate class " + delegateClassName);
    return 1;
  }
  Application& app = Application::shared();
  app.setDelegate(delegate);
  // SIGINT and SIGTERM end the run through the main run loop.
  watchEndSignals([] { Application::shared().terminate(); });
  ::signal(SIGPIPE, SIG_IGN);
  // Launching, then connecting one scene, then activation must come before the run loop, which
  // runs until terminate or an end signal stops it.
  app.finishLaunching();
  app.connectScene();
  app.activate();
  RunLoop::main().run();
  // A helper is left to see its input end as this program exits; a stopped one is woken for that.
  Task::continueAllRunning();
  // Lines still waiting for their readers go out now, unless a signal asked for a prompt end.
  LineWriter::drainAll(!endSignalArrived());
  return 0;
}

}  // namespace platform::ui
