#pragma once
// Windows: the root of a view tree, with a title, a minimum size, key state, a first responder and a
// root view controller, inside a window scene.
#include <memory>
#include <string>

#include "platform/ui/view.hpp"

namespace platform::ui {

class WindowScene;

// Posted on the default notification centre with the window as object.
inline constexpr const char* kWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

class Window : public View {
 public:
  explicit Window(rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIWindow"
  // A window in `scene`, sized to the scene.
  static std::shared_ptr<Window> create(const std::shared_ptr<WindowScene>& scene);

  std::shared_ptr<WindowScene> windowScene() const { return scene_.lock(); }
  void setWindowScene(const std::shared_ptr<WindowScene>& scene);

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const Size& minimumSize() const { return minimumSize_; }
  void setMinimumSize(Size s) { minimumSize_ = s; }

  // Its view fills the window.
  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  void setRootViewController(const std::shared_ptr<ViewController>& vc);

  // In a scene hosted by an AppKit window, that window is shown and made key with it.
  void makeKeyAndVisible();
  void makeKey();
  // No longer the key window (its AppKit host lost the key state).
  void resignKeyWindow();
  bool isKeyWindow() const;

  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  // Only responders inside this window (or the window itself) can hold it; none clears it.
  bool setFirstResponder(const std::shared_ptr<Responder>& r);

  std::shared_ptr<Window> window() const override;
  void setFrame(const Rect& r) override;
  std::shared_ptr<Responder> nextResponder() const override;

  // A click at a view of this window (none: the window itself): the gesture recognisers of that view and
  // of its superviews see the touch begin and end.
  void deliverClick(const std::shared_ptr<View>& target = nullptr, Point where = {});

 private:
  std::weak_ptr<WindowScene> scene_;
  std::string title_;
  Size minimumSize_;
  std::shared_ptr<ViewController> root_;
  std::weak_ptr<Responder> firstResponder_;
};

}  // namespace platform::ui
