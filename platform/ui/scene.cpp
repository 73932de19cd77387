/*
 * Registers the session, scene and window-scene runtime classes. A window scene holds its windows
 * weakly and keeps its frame on the screen. Setting that frame moves the host window and resizes
 * each window to match. Geometry requests are checked, raised to the minimum size, and then go
 * through the same path.
 */
#include "platform/ui/scene.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

rt::ClassRef SceneSession::runtimeClass() {
  static rt::ClassRef cls = uiClass("UISceneSession", nullptr);
  return cls;
}

SceneSession::SceneSession(std::string persistentIdentifier, std::string role)
    : rt::Object(runtimeClass()), id_(std::move(persistentIdentifier)), role_(std::move(role)) {}

rt::ClassRef Scene::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIScene", Responder::runtimeClass());
  return cls;
}

Scene::Scene(std::shared_ptr<SceneSession> session, rt::ClassRef cls)
    : Responder(cls ? std::move(cls) : runtimeClass()), session_(std::move(session)) {}

rt::ClassRef WindowScene::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIWindowScene", Scene::runtimeClass());
  return cls;
}

WindowScene::WindowScene(std::shared_ptr<SceneSession> session, std::shared_ptr<Screen> screen, rt::ClassRef cls)
    : Scene(std::move(session), cls ? std::move(cls) : runtimeClass()), screen_(std::move(screen)) {
  // No screen given means the main screen, which may build the default screen list.
  if (!screen_) screen_ = Screen::main();
}

std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
  // Windows that no longer exist are skipped; the rest keep the order in which they were added.
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : windows_)
    if (auto s = w.lock()) out.push_back(s);
  return out;
}

std::shared_ptr<Window> WindowScene::keyWindow() const {
  for (const auto& w : windows())
    if (w->isKeyWindow()) return w;
  return nullptr;
}

void WindowScene::addWindow(const std::shared_ptr<Window>& w) {
  // Dead entries are pruned on each add, and a window already listed is not added twice.
  std::erase_if(windows_, [](const std::weak_ptr<Window>& x) { return x.expired(); });
  for (const auto& x : windows_)
    if (x.lock() == w) return;
  windows_.push_back(w);
}

void WindowScene::setSizeRestrictionsAvailable(bool on) {
  if (!on)
    restrictions_.reset();
  else if (!restrictions_)
    restrictions_ = SizeRestrictions{};
}

void WindowScene::setTitlebarAvailable(bool on) {
  if (!on)
    titlebar_.reset();
  else if (!titlebar_)
    titlebar_ = Titlebar{};
}

void WindowScene::setSystemFrame(const Rect& r) {
  // A frame with any non-finite part is ignored as a whole. Zero or negative sizes pass here,
  // unlike in requestGeometryUpdate.
  if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))) return;
  systemFrame_ = r;
  if (host_) host_->followSceneFrame(r);
  // Each window gets the scene's size at its own origin; a scene at {100, 200, 800, 600} gives
  // every window {0, 0, 800, 600}.
  for (const auto& w : windows()) w->setFrame({0, 0, r.width, r.height});
}

void WindowScene::requestGeometryUpdate(const GeometryPreferencesMac& prefs,
                                        const std::function<void(const std::string&)>& errorHandler) {
  // Counts every request, including those rejected below.
  ++geometryRequests_;
  Rect f = prefs.systemFrame;
  if (!(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) && std::isfinite(f.height)) ||
      !(f.width > 0) || !(f.height > 0)) {
    if (errorHandler) errorHandler("invalid frame");
    return;
  }
  // Like the system, the window does not go below the scene's minimum size.
  if (restrictions_) {
    // Only the minimum is applied: with a minimum of 400 × 300, a request for 200 × 500 becomes
    // 400 × 500.
    f.width = std::max(f.width, restrictions_->minimumSize.width);
    f.height = std::max(f.height, restrictions_->minimumSize.height);
  }
  setSystemFrame(f);
}

}  // namespace platform::ui
