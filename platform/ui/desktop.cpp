/*
 * Models a desktop application and its windows, and exposes them to message-by-name code through
 * the runtime classes NSApplication, NSScreen, NSWindow and UINSWindow. The shared
 * DesktopApplication holds the delegate, activation policy, hidden and active flags, weak lists of
 * windows and the key and main window, and the termination state. DesktopWindow keeps its frame,
 * style, visibility, full screen and autosaved frame, and may host a window scene whose frame it
 * mirrors with a flipped origin. Ending follows terminate, then the delegate's reply, then
 * finishTermination, then onTerminated_, which run() sets up to stop the main run loop. Sheet
 * alerts wait in a process-wide list until answered.
 */
#include "platform/ui/desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/json.hpp"
#include "platform/foundation/line_writer.hpp"
#include "platform/foundation/process.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {
// Alert sheets shown and not answered yet.
std::vector<std::shared_ptr<Alert>>& shown() {
  // Allocated once and never deleted, so the list is still usable from code that runs during
  // process exit.
  static auto* list = new std::vector<std::shared_ptr<Alert>>();
  return *list;
}
}  // namespace

// ---- Application

DesktopApplication& DesktopApplication::shared() {
  // Never destroyed, for the same reason as the alert list; every caller shares this one object.
  static DesktopApplication* app = new DesktopApplication();
  return *app;
}

// Windows are only forgotten, not closed. receiver_ is kept, so runtimeObject returns the same
// object after a reset.
void DesktopApplication::resetForTesting() {
  auto& a = shared();
  a.delegate_.reset();
  a.policy_ = ActivationPolicy::Regular;
  a.mainMenu_.reset();
  a.pendingTermination_ = false;
  a.terminated_ = false;
  a.active_ = false;
  a.hidden_ = false;
  a.onTerminated_ = nullptr;
  a.events_.clear();
  a.windows_.clear();
  a.key_.reset();
  a.main_.reset();
  shown().clear();
}

void DesktopApplication::setActivationPolicy(ActivationPolicy p) {
  policy_ = p;
  // A prohibited application is made inactive, and activate refuses it until the policy changes.
  if (p == ActivationPolicy::Prohibited) active_ = false;
}

void DesktopApplication::finishLaunching() {
  if (auto d = delegate_) d->applicationDidFinishLaunching(*this);
}

int DesktopApplication::run() {
  // SIGINT and SIGTERM end the program at once, through the main run loop: a signal does not wait for the
  // delegate's leaving steps, which may wait on a peer that no longer answers.
  watchEndSignals([] { DesktopApplication::shared().finishTermination(); });
  // The callback already set is kept and run first, and only then is the loop stopped. A callback
  // installed before run() therefore still fires, and run() must be called after it is installed
  // to chain it.
  auto previous = std::move(onTerminated_);
  onTerminated_ = [previous] {
    if (previous) previous();
    RunLoop::main().stop();
  };
  finishLaunching();
  // A delegate that terminated inside didFinishLaunching already ran onTerminated_, so the loop is
  // not entered at all.
  if (!terminated_) RunLoop::main().run();
  // A helper is left to see its input end as this program exits; a stopped one is woken for that.
  Task::continueAllRunning();
  // Lines still waiting for their readers go out now, unless a signal asked for a prompt end.
  LineWriter::drainAll(!endSignalArrived());
  return 0;
}

void DesktopApplication::terminate() {
  if (terminated_) return;
  // A request while one is pending asks the delegate again: it may grant this one at once (a helper on
  // its way out). Otherwise the pending request keeps waiting for its reply.
  TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate(*this) : TerminateReply::Now;
  if (terminated_) return;  // the delegate ended it meanwhile
  // Later marks the request pending. Any other reply leaves pendingTermination_ as it was, so an
  // earlier pending request still waits for its reply.
  if (reply == TerminateReply::Now) {
    pendingTermination_ = false;
    finishTermination();
  } else if (reply == TerminateReply::Later) {
    pendingTermination_ = true;
  }
}

void DesktopApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
  // A reply with nothing pending is ignored, so a late or repeated reply cannot end the program. A
  // false reply only clears the pending request.
  if (!pendingTermination_) return;
  pendingTermination_ = false;
  if (shouldTerminate) finishTermination();
}

void DesktopApplication::finishTermination() {
  // The signal watcher, terminate and a reply can all arrive here. terminated_ is set before the
  // delegate runs, so the will-terminate steps and onTerminated_ run once, and a terminate from
  // inside them returns early.
  if (terminated_) return;
  terminated_ = true;
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  if (onTerminated_) onTerminated_();
}

void DesktopApplication::activate(bool) {
  // The argument is ignored. Activation also unhides the application.
  if (policy_ == ActivationPolicy::Prohibited) return;
  active_ = true;
  hidden_ = false;
}

void DesktopApplication::hide() {
  hidden_ = true;
  active_ = false;
}

void DesktopApplication::unhide() { hidden_ = false; }

std::optional<DesktopApplication::RunningApplication> DesktopApplication::runningApplication(pid_t pid) {
  // Process 1 adopts orphans: a helper whose parent went away finds no parent application.
  if (pid <= 1) return std::nullopt;
  // Signal 0 sends nothing and only tests for the process. EPERM means the process exists but
  // belongs to another user, which still counts as running.
  if (::kill(pid, 0) == 0 || errno == EPERM) return RunningApplication{pid};
  return std::nullopt;
}

void DesktopApplication::yieldActivation(const RunningApplication& to) {
  // Nothing else happens here: the request is only recorded as an event such as "yield 42".
  events_.push_back("yield " + std::to_string(to.pid));
}

void DesktopApplication::activateOther(const RunningApplication& app, bool) {
  events_.push_back("activate " + std::to_string(app.pid));
  active_ = false;
}

// Window commands need a key window. Without one, "performClose:" falls through the checks below
// and returns false, while "hide:" and "terminate:" return true whatever they do.
bool DesktopApplication::sendAction(std::string_view selector) {
  if (auto w = keyWindow()) {
    if (selector == "performClose:") return w->performClose(), true;
    if (selector == "performMiniaturize:") return w->miniaturize(), true;
  }
  if (selector == "hide:") return hide(), true;
  if (selector == "terminate:") return terminate(), true;
  return false;
}

namespace {

// The runtime classes of the model are made apart from the name table, so that a test standing in for
// one of them never changes the model's own; each is put under its name whenever the name is free.
rt::ClassRef named(const rt::ClassRef& cls) {
  // The class is registered only when its name is free, so a class a test registered earlier keeps
  // the name. The model's own class is still returned to the caller.
  if (!rt::lookUpClass(cls->name())) rt::registerClassObject(cls);
  return cls;
}

rt::Value objectOf(const std::shared_ptr<DesktopWindow>& w) { return w ? rt::Value(w->runtimeObject()) : rt::Value(); }

rt::ClassRef applicationClass() {
  static rt::ClassRef cls = [] {
    auto c = std::make_shared<rt::Class>("NSApplication", rt::rootClass());
    for (const char* sel : {"hide:", "terminate:", "performClose:", "performMiniaturize:"}) {
      std::string selector = sel;
      // Each selector is captured as its own string, because the method outlives the loop
      // variable. The runtime reply is whatever the model's sendAction returns.
      c->addMethod(selector, [selector](rt::Object&, const rt::Args&) {
        return rt::Value(DesktopApplication::shared().sendAction(selector));
      });
    }
    c->addMethod("validateMenuItem:", [](rt::Object&, const rt::Args& args) {
      // A missing argument, or one that is not a menu item, is enabled. So is any item other than
      // close and miniaturize, which need a key window.
      auto item = args.empty() ? nullptr : args[0].as<MenuItem>();
      if (!item) return rt::Value(true);
      bool windowCommand = item->action() == "performClose:" || item->action() == "performMiniaturize:";
      return rt::Value(!windowCommand || DesktopApplication::shared().keyWindow() != nullptr);
    });
    c->addMethod("windows", [](rt::Object&, const rt::Args&) {
      rt::Value::List list;
      for (const auto& w : DesktopApplication::shared().windows()) list.push_back(objectOf(w));
      return rt::Value(std::move(list));
    });
    c->addMethod("keyWindow", [](rt::Object&, const rt::Args&) { return objectOf(DesktopApplication::shared().keyWindow()); });
    c->addMethod("mainWindow",
                 [](rt::Object&, const rt::Args&) { return objectOf(DesktopApplication::shared().mainWindow()); });
    c->addClassMethod("sharedApplication",
                      [](rt::Object&, const rt::Args&) { return rt::Value(DesktopApplication::shared().runtimeObject()); });
    return c;
  }();
  return cls;
}

// The screens as AppKit shows them; the main one's safe-area insets (top, left, bottom, right) hold the
// notch.
rt::ClassRef screenClass() {
  static rt::ClassRef cls = [] {
    auto c = std::make_shared<rt::Class>("NSScreen", rt::rootClass());
    c->addMethod("safeAreaInsets", [](rt::Object&, const rt::Args&) {
      const EdgeInsets e = Screen::main()->safeAreaInsets();
      return rt::Value(rt::Value::List{e.top, e.left, e.bottom, e.right});
    });
    c->addMethod("frame", [](rt::Object&, const rt::Args&) {
      const Rect f = Screen::main()->bounds();
      return rt::Value(rt::Value::List{f.x, f.y, f.width, f.height});
    });
    return c;
  }();
  // The class method reads the static cls, so it is added in a second one-time step after cls is
  // initialised.
  static const bool withMainScreen = [] {
    cls->addClassMethod("mainScreen", [](rt::Object&, const rt::Args&) {
      // One screen object is made on the first call and returned on every later call.
      static rt::Id screen = cls->allocInit();
      return rt::Value(screen);
    });
    return true;
  }();
  (void)withMainScreen;
  return cls;
}

}  // namespace

rt::Id DesktopApplication::actionReceiver() { return runtimeObject(); }

rt::Id DesktopApplication::runtimeObject() {
  // NSScreen is registered along with NSApplication, so both names resolve once the application
  // object is first asked for. That object is then made once and cached in receiver_.
  named(screenClass());
  rt::ClassRef cls = named(applicationClass());
  if (!receiver_) receiver_ = cls->allocInit();
  return receiver_;
}

void DesktopApplication::routeMenuActions() {
  // Every menu action goes to the application object, whatever its selector. Its class answers
  // only the four action selectors and validateMenuItem:.
  setMenuActionResolver([](std::string_view) { return DesktopApplication::shared().actionReceiver(); });
}

std::vector<std::shared_ptr<DesktopWindow>> DesktopApplication::windows() const {
  std::vector<std::shared_ptr<DesktopWindow>> out;
  // Windows that are gone are skipped here, but they stay in windows_ until the next addWindow
  // prunes them.
  for (const auto& w : windows_)
    if (auto s = w.lock()) out.push_back(s);
  return out;
}

std::shared_ptr<DesktopWindow> DesktopApplication::keyWindow() const { return key_.lock(); }

std::shared_ptr<DesktopWindow> DesktopApplication::mainWindow() const {
  auto w = main_.lock();
  // No main window is reported while that window is ordered out or the application is hidden,
  // because isVisible covers both.
  return w && w->isVisible() ? w : nullptr;
}

void DesktopApplication::setKeyWindow(const std::shared_ptr<DesktopWindow>& w) {
  auto previous = key_.lock();
  // Making the same window key again posts nothing.
  if (previous == w) return;
  key_ = w;
  // Only titled windows become main; an untitled key window leaves the previous main window in
  // place.
  if (w && (w->styleMask() & window_style::kTitled)) main_ = w;
  auto& center = NotificationCenter::defaultCenter();
  // The previous window resigns, together with its hosted UIKit windows, before the new window's
  // become-key notification is posted.
  if (previous) {
    center.post(kDesktopWindowDidResignKeyNotification, rt::Value(previous->runtimeObject()));
    // The UIKit windows of a host are key only while it is.
    for (const auto& u : previous->uiWindows())
      if (u->isKeyWindow()) u->resignKeyWindow();
  }
  if (w) {
    center.post(kDesktopWindowDidBecomeKeyNotification, rt::Value(w->runtimeObject()));
    auto hosted = w->uiWindows();
    bool anyKey = false;
    for (const auto& u : hosted) anyKey = anyKey || u->isKeyWindow();
    // A hosted UIKit window that is already key stays key. Otherwise the first window in the
    // scene's order that is not hidden becomes key, and none does when all are hidden.
    if (!anyKey)
      for (const auto& u : hosted)
        if (!u->isHidden()) {
          u->makeKey();
          break;
        }
  }
}

void DesktopApplication::addWindow(const std::shared_ptr<DesktopWindow>& w) {
  // Dead entries are dropped on each add, so the list grows only with live windows.
  std::erase_if(windows_, [](const std::weak_ptr<DesktopWindow>& x) { return x.expired(); });
  windows_.push_back(w);
}

// ---- Windows

std::shared_ptr<DesktopWindow> DesktopWindow::make(const Rect& contentRect, unsigned styleMask) {
  // The constructor is private, so every window is made here and listed with the application.
  auto w = std::shared_ptr<DesktopWindow>(new DesktopWindow(contentRect, styleMask));
  DesktopApplication::shared().addWindow(w);
  return w;
}

namespace {

// A scene's frame has its origin at the top left of the main screen, a window's at the bottom left.
Rect flipped(const Rect& r) { return Rect{r.x, Screen::main()->bounds().height - (r.y + r.height), r.width, r.height}; }

// What AppKit code holds of a window.
class WindowObject : public rt::Object {
 public:
  // The weak pointer keeps the runtime object from holding the window alive, while the window
  // holds its object in object_.
  WindowObject(rt::ClassRef cls, std::weak_ptr<DesktopWindow> w) : rt::Object(std::move(cls)), window(std::move(w)) {}
  std::weak_ptr<DesktopWindow> window;
};

std::shared_ptr<DesktopWindow> windowOf(rt::Object& self) {
  // A receiver that is not a window object yields no window.
  auto* o = dynamic_cast<WindowObject*>(&self);
  return o ? o->window.lock() : nullptr;
}

// The method `f` of a live window; none once the window is gone.
template <class F>
rt::Imp onWindow(F f) {
  // Once the window is gone, every method answers an empty value. `f` gets the first argument, or
  // an empty value when there is none.
  return [f](rt::Object& self, const rt::Args& args) -> rt::Value {
    auto w = windowOf(self);
    if (!w) return {};
    return f(*w, args.empty() ? rt::Value() : args[0]);
  };
}

rt::ClassRef windowClass() {
  static rt::ClassRef cls = [] {
    auto c = std::make_shared<rt::Class>("NSWindow", rt::rootClass());
    c->addMethod("styleMask",
                 onWindow([](DesktopWindow& w, const rt::Value&) { return rt::Value(std::uint64_t{w.styleMask()}); }));
    c->addMethod("setStyleMask:", onWindow([](DesktopWindow& w, const rt::Value& v) {
                   // Integers outside the unsigned 32-bit range are ignored, and setStyleMask
                   // still keeps the full-screen bit as it was.
                   if (auto m = v.integer(); m && *m >= 0 && *m <= 0xFFFFFFFF) w.setStyleMask(static_cast<unsigned>(*m));
                   return rt::Value();
                 }));
    c->addMethod("toggleFullScreen:", onWindow([](DesktopWindow& w, const rt::Value&) {
                   w.toggleFullScreen();
                   return rt::Value();
                 }));
    c->addMethod("makeKeyWindow", onWindow([](DesktopWindow& w, const rt::Value&) {
                   w.makeKeyWindow();
                   return rt::Value();
                 }));
    c->addMethod("firstResponder", [](rt::Object& self, const rt::Args&) -> rt::Value {
      // The window itself is reported as first responder while it lives.
      return windowOf(self) ? rt::Value(self.self()) : rt::Value();
    });
    c->addMethod("titlebarAppearsTransparent", onWindow([](DesktopWindow& w, const rt::Value&) {
                   return rt::Value(w.titlebarAppearsTransparent());
                 }));
    c->addMethod("setTitlebarAppearsTransparent:", onWindow([](DesktopWindow& w, const rt::Value& v) {
                   if (auto b = v.boolean()) w.setTitlebarAppearsTransparent(*b);
                   return rt::Value();
                 }));
    c->addMethod("titleVisibility",
                 onWindow([](DesktopWindow& w, const rt::Value&) { return rt::Value(w.titleVisibility()); }));
    c->addMethod("setTitleVisibility:", onWindow([](DesktopWindow& w, const rt::Value& v) {
                   // An empty optional compares unequal to both constants, so a value that is not
                   // an integer and any other number are ignored.
                   if (auto i = v.integer(); i == kTitleVisible || i == kTitleHidden) w.setTitleVisibility(*i);
                   return rt::Value();
                 }));
    return c;
  }();
  return named(cls);
}

// The window that hosts a window scene (Catalyst's).
rt::ClassRef hostClass() {
  static rt::ClassRef cls = [] {
    // Derived from NSWindow, so a host answers every window method as well as uiWindows.
    auto c = std::make_shared<rt::Class>("UINSWindow", windowClass());
    c->addMethod("uiWindows", onWindow([](DesktopWindow& w, const rt::Value&) {
                   const auto windows = w.uiWindows();
                   rt::Value::List list(windows.begin(), windows.end());
                   return rt::Value(std::move(list));
                 }));
    return c;
  }();
  return named(cls);
}

}  // namespace

std::shared_ptr<DesktopWindow> DesktopWindow::makeHost(const std::shared_ptr<WindowScene>& scene) {
  using namespace window_style;
  if (!scene) return nullptr;
  // AppKit is there to be reached by name as soon as a scene is shown through it.
  DesktopApplication::shared().runtimeObject();
  // The scene frame's top-left origin becomes a bottom-left one. On a screen 900 high, a scene at
  // y 100 with height 300 gives a window at y 900 - 400 = 500.
  auto w = make(flipped(scene->systemFrame()), kTitled | kClosable | kMiniaturizable | kResizable);
  // scene_ must be set before the runtime object is first made. runtimeObject picks UINSWindow
  // only while a scene is attached, and then keeps that object.
  w->scene_ = scene;
  scene->setHostWindow(w);
  return w;
}

std::vector<std::shared_ptr<Window>> DesktopWindow::uiWindows() const {
  auto scene = hostedScene();
  return scene ? scene->windows() : std::vector<std::shared_ptr<Window>>{};
}

void DesktopWindow::followSceneFrame(const Rect& sceneFrame) {
  // Only hosts follow their scene. frame_ is set directly, with no saveFrame or tellScene, so a
  // change made by the scene is not echoed back to it.
  if (!hostedScene()) return;
  frame_ = flipped(sceneFrame);
}

void DesktopWindow::tellScene() {
  // Flipping undoes itself: the window at y 500 gives back 900 - (500 + 300) = 100.
  if (auto scene = hostedScene()) scene->setSystemFrame(flipped(frame_));
}

rt::Id DesktopWindow::runtimeObject() {
  // The class is chosen once, on the first call.
  if (!object_) object_ = std::make_shared<WindowObject>(scene_.expired() ? windowClass() : hostClass(), weak_from_this());
  return object_;
}

void DesktopWindow::setStyleMask(unsigned mask) {
  // toggleFullScreen alone owns the full-screen bit: the caller's bit is dropped and the current
  // one is kept.
  style_ = (mask & ~window_style::kFullScreen) | (style_ & window_style::kFullScreen);
}

void DesktopWindow::setFrame(const Rect& r) {
  // A frame with any non-finite component is rejected whole. The size is raised to minSize_, the
  // origin is left as given, and the frame is then saved and passed to a hosted scene.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  frame_ = r;
  frame_.width = std::max(frame_.width, minSize_.width);
  frame_.height = std::max(frame_.height, minSize_.height);
  saveFrame();
  tellScene();
}

void DesktopWindow::center() {
  auto screen = Screen::main();
  const Rect& area = screen->visibleFrame();
  // For a 1440 by 900 area at the origin and a 600 by 400 window, x is 420 and y is 500 * 2 / 3,
  // about 333. The scene is not told of the change.
  frame_.x = area.x + (area.width - frame_.width) / 2;
  // A little above the middle, as a centred window sits on the Mac.
  frame_.y = area.y + (area.height - frame_.height) * 2 / 3;
  saveFrame();
}

namespace {
std::string autosaveKey(const std::string& name) { return "NSWindow Frame " + name; }
}  // namespace

void DesktopWindow::setFrameAutosaveName(const std::string& name) {
  autosave_ = name;
  // An empty name turns autosave off, so saveFrame does nothing afterwards.
  if (name.empty()) return;
  auto saved = UserDefaults::standard().object(autosaveKey(name));
  // The stored value must be four numbers. A non-number stops the read and writes out the current
  // frame instead, and a zero or negative size is ignored the same way.
  if (saved && saved->is_array() && saved->size() == 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      auto n = json::asReal((*saved)[static_cast<std::size_t>(i)]);
      if (!n) return saveFrame();
      v[i] = *n;
    }
    if (v[2] > 0 && v[3] > 0) {
      frame_ = Rect{v[0], v[1], std::max(v[2], minSize_.width), std::max(v[3], minSize_.height)};
      // saved_ holds the raw stored values, so a frame that minSize_ enlarged differs from it and
      // is written on the next save.
      saved_ = Rect{v[0], v[1], v[2], v[3]};
      return;
    }
  }
  saveFrame();
}

void DesktopWindow::saveFrame() {
  // saving_ keeps at most one write posted at a time.
  if (autosave_.empty() || isFullScreen() || saving_) return;
  // Written once the current work is done (a frame set several times is written once), and only when
  // it differs from what was last written: each write reaches the disk.
  saving_ = true;
  std::weak_ptr<DesktopWindow> weak = weak_from_this();
  RunLoop::main().post([weak] {
    auto w = weak.lock();
    if (!w) return;
    w->saving_ = false;
    // The checks are repeated when the write runs, because the autosave name or full screen may
    // have changed since it was posted.
    if (w->autosave_.empty() || w->isFullScreen() || (w->saved_ && *w->saved_ == w->frame_)) return;
    w->saved_ = w->frame_;
    UserDefaults::standard().set(autosaveKey(w->autosave_),
                                 Json::array({w->frame_.x, w->frame_.y, w->frame_.width, w->frame_.height}));
  });
}

void DesktopWindow::setContentView(std::shared_ptr<View> v) {
  content_ = std::move(v);
  // The content view is sized to the frame only when it is set. Later frame changes do not resize
  // it.
  if (content_) content_->setFrame(Rect{0, 0, frame_.width, frame_.height});
}

// Hiding the application makes every window invisible, even one that was ordered front.
bool DesktopWindow::isVisible() const { return visible_ && !DesktopApplication::shared().isHidden(); }

bool DesktopWindow::isKeyWindow() const {
  auto k = DesktopApplication::shared().keyWindow();
  return k.get() == this;
}

void DesktopWindow::makeKeyAndOrderFront() {
  visible_ = true;
  miniaturized_ = false;
  // Unlike makeKeyWindow, this also shows the window and brings it back from being miniaturized.
  DesktopApplication::shared().setKeyWindow(shared_from_this());
}

void DesktopWindow::makeKeyWindow() { DesktopApplication::shared().setKeyWindow(shared_from_this()); }

void DesktopWindow::orderFront() {
  visible_ = true;
  miniaturized_ = false;
}

void DesktopWindow::orderFrontRegardless() { orderFront(); }

void DesktopWindow::orderOut() {
  visible_ = false;
  // Ordering out the key window leaves no key window, but main_ still names it.
  if (isKeyWindow()) DesktopApplication::shared().setKeyWindow(nullptr);
}

void DesktopWindow::miniaturize() {
  // A window without the miniaturizable style ignores the request. Only ordering the window front
  // clears the flag.
  if (style_ & window_style::kMiniaturizable) miniaturized_ = true;
}

void DesktopWindow::toggleFullScreen() {
  // Keeps the window alive while the delegate runs.
  auto keep = shared_from_this();
  auto d = delegate();
  if (!isFullScreen()) {
    if (d) d->windowWillEnterFullScreen(*this);
    // The pre-full-screen frame is restored on exit. frame_ is assigned directly, so neither
    // change is autosaved.
    frameBeforeFullScreen_ = frame_;
    style_ |= window_style::kFullScreen;
    frame_ = Screen::main()->bounds();
  } else {
    if (d) d->windowWillExitFullScreen(*this);
    style_ &= ~window_style::kFullScreen;
    frame_ = frameBeforeFullScreen_;
  }
  tellScene();
  // Told once the transition is over.
  const char* name = isFullScreen() ? kDesktopWindowDidEnterFullScreenNotification
                                    : kDesktopWindowDidExitFullScreenNotification;
  std::weak_ptr<DesktopWindow> weak = keep;
  // The notification name is fixed now and posted on a later pass of the run loop, and it is
  // skipped if the window is gone by then.
  RunLoop::main().post([weak, name] {
    if (auto w = weak.lock()) NotificationCenter::defaultCenter().post(name, rt::Value(w->runtimeObject()));
  });
}

void DesktopWindow::performClose() {
  auto keep = shared_from_this();
  // A window without the closable style ignores the request without asking its delegate.
  if (!(style_ & window_style::kClosable)) return;
  auto d = delegate();
  if (d && !d->windowShouldClose(*this)) return;
  orderOut();
}

// ---- Alerts

std::shared_ptr<Alert> Alert::make() { return std::shared_ptr<Alert>(new Alert()); }

void Alert::beginSheetModal(const std::shared_ptr<DesktopWindow>& window, std::function<void(int)> completion) {
  // A second request while the alert is shown is ignored and keeps the first completion.
  if (shown_) return;
  shown_ = true;
  window_ = window;
  completion_ = std::move(completion);
  shown().push_back(shared_from_this());
}

bool Alert::answer(std::size_t index) {
  // With no buttons, only index 0 is accepted; with three buttons, 0 to 2 are. Index 2 reports
  // kFirstButtonReturn + 2.
  if (!shown_ || index >= std::max<std::size_t>(buttons_.size(), 1)) return false;
  shown_ = false;
  // The alert keeps itself alive, because the shown list may hold its last reference.
  auto self = shared_from_this();
  std::erase(shown(), self);
  // The completion is taken and cleared before it runs, so the completion may show the alert
  // again.
  auto done = std::move(completion_);
  completion_ = nullptr;
  if (done) done(kFirstButtonReturn + static_cast<int>(index));
  return true;
}

// Returns a copy, so answering alerts while iterating the result leaves the result unchanged.
std::vector<std::shared_ptr<Alert>> Alert::shownAlerts() { return shown(); }

}  // namespace platform::ui
