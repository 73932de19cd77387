/*
 * Implements a window as the view at the root of a tree: it joins its scene and takes the scene's
 * size, keeps the root controller's view filling its bounds, and records key status on the shared
 * application, passing it on to the scene's host window when there is one. It also holds a weak
 * first responder limited to responders inside it, and delivers simulated clicks to gesture
 * recognisers along the superview chain.
 */
#include "platform/ui/window.hpp"

#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/scene.hpp"

namespace platform::ui {

rt::ClassRef Window::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIWindow", View::runtimeClass());
  return cls;
}

// Starts hidden; makeKeyAndVisible is what shows it.
Window::Window(rt::ClassRef cls) : View(cls ? std::move(cls) : runtimeClass()) { setHidden(true); }

std::shared_ptr<Window> Window::create(const std::shared_ptr<WindowScene>& scene) {
  // setWindowScene calls shared<Window>(), which needs the window already owned by a shared_ptr,
  // so the scene is attached after make_shared and not in the constructor.
  auto w = std::make_shared<Window>();
  w->setWindowScene(scene);
  return w;
}

void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
  scene_ = scene;
  if (!scene) return;
  scene->addWindow(shared<Window>());
  const Rect& f = scene->systemFrame();
  // The window takes the scene's size at the origin: a system frame of {100, 50, 800, 600} gives
  // the window {0, 0, 800, 600}.
  setFrame({0, 0, f.width, f.height});
}

std::shared_ptr<Window> Window::window() const {
  return std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(shared_from_this()));
}

void Window::setFrame(const Rect& r) {
  View::setFrame(r);
  // The root view follows only if already loaded, so a frame change does not call view() on an
  // unloaded controller.
  if (root_ && root_->isViewLoaded()) root_->view()->setFrame(bounds());
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
  if (root_ == vc) return;
  // The old root's view is removed only while this window is still its superview, so a view moved
  // elsewhere stays where it is.
  if (root_ && root_->isViewLoaded() && root_->view()->superview().get() == this) root_->view()->removeFromSuperview();
  root_ = vc;
  if (!root_) return;
  auto v = root_->view();
  v->setFrame(bounds());
  addSubview(v);
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  Application::shared().setKeyWindow(shared<Window>());
  if (auto scene = windowScene())
    if (const auto& host = scene->hostWindow()) host->makeKeyAndOrderFront();
}

void Window::makeKey() {
  Application::shared().setKeyWindow(shared<Window>());
  if (auto scene = windowScene())
    if (const auto& host = scene->hostWindow()) host->makeKeyWindow();
}

void Window::resignKeyWindow() {
  if (isKeyWindow()) Application::shared().setKeyWindow(nullptr);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

bool Window::setFirstResponder(const std::shared_ptr<Responder>& r) {
  if (!r) {
    firstResponder_.reset();
    return true;
  }
  // The window itself counts as inside; a view must report this window as its window, and a
  // controller must have its view loaded and in this window.
  bool inside = r.get() == this;
  if (auto v = std::dynamic_pointer_cast<View>(r)) inside = v->window().get() == this;
  if (auto vc = std::dynamic_pointer_cast<ViewController>(r))
    inside = vc->isViewLoaded() && vc->view()->window().get() == this;
  if (!inside) return false;
  auto old = firstResponder();
  // The previous holder resigns before the new one is stored; setting the same responder again
  // does not make it resign.
  if (old && old != r) old->resignFirstResponder();
  firstResponder_ = r;
  return true;
}

std::shared_ptr<Responder> Window::nextResponder() const { return Application::sharedPtr(); }

void Window::deliverClick(const std::shared_ptr<View>& target, Point where) {
  // With no target the click goes to the window itself; a target in another window is ignored.
  std::shared_ptr<View> start = target ? target : shared<View>();
  if (start->window().get() != this) return;
  std::vector<std::shared_ptr<GestureRecognizer>> seen;
  // Recognisers are gathered from the target outward through every superview before any is called,
  // so all three passes act on one list; one that failed on touchesBegan gets no touchesEnded, but
  // every one is reset.
  for (auto v = start; v; v = v->superview())
    for (const auto& g : v->gestureRecognizers()) seen.push_back(g);
  for (const auto& g : seen) g->touchesBegan(where);
  for (const auto& g : seen)
    if (g->state() != GestureRecognizer::State::Failed) g->touchesEnded(where);
  for (const auto& g : seen) g->reset();
}

}  // namespace platform::ui
