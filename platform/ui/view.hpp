#pragma once
// Headless views: a tree with frames, tags, alpha, hidden flag, background colour and gesture
// recognisers. Nothing is drawn; the state is what the programs and tests read.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/clock.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/responder.hpp"

namespace platform::ui {

class Window;
class ViewController;
class GestureRecognizer;

// The appearance a view (and what lies inside it) is forced into; unspecified follows the system.
enum class UserInterfaceStyle { Unspecified, Light, Dark };

class View : public Responder {
 public:
  explicit View(rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIView"
  ~View() override;

  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t t) { tag_ = t; }
  // The view itself or its first descendant (depth first, in subview order) with this tag.
  std::shared_ptr<View> viewWithTag(std::int64_t t);

  const Rect& frame() const { return frame_; }
  virtual void setFrame(const Rect& r);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  double alpha() const { return alpha_; }
  void setAlpha(double a);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c) { background_ = c; }
  UserInterfaceStyle overrideUserInterfaceStyle() const { return style_; }
  void setOverrideUserInterfaceStyle(UserInterfaceStyle s) { style_ = s; }

  // Which of the view's sizes follow its superview's when that changes size (the system's bit values;
  // only width and height are modelled).
  static constexpr unsigned kFlexibleWidth = 1u << 1;
  static constexpr unsigned kFlexibleHeight = 1u << 4;
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }

  // Subviews in back-to-front order; adding moves a view out of its old superview, on top.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& v);
  void removeFromSuperview();
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // The window the view is in (a window is in itself), or none.
  virtual std::shared_ptr<Window> window() const;
  // This view is `other` or lies inside it.
  bool isDescendantOf(const View& other) const;

  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // Responder chain: the controller whose view this is, else the superview.
  std::shared_ptr<Responder> nextResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;

  // Called after the view moved into or out of a window.
  virtual void didMoveToWindow() {}

  // Animations: the changes apply at once to the model; `completion` runs on the main run loop
  // `duration` seconds later (with true).
  static void animate(Seconds duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});

 private:
  friend class ViewController;
  void notifyMovedToWindow();
  std::int64_t tag_ = 0;
  Rect frame_;
  double alpha_ = 1;
  bool hidden_ = false;
  std::optional<Color> background_;
  UserInterfaceStyle style_ = UserInterfaceStyle::Unspecified;
  unsigned autoresizing_ = 0;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

// A gesture recogniser attached to a view. Subclasses watch touches and move their state; touches are
// handed to the recognisers of the touched view and of its superviews.
class GestureRecognizer : public rt::Object {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {}, rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIGestureRecognizer"

  State state() const { return state_; }
  void setState(State s);
  std::shared_ptr<View> view() const { return view_.lock(); }

  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool b) { cancelsTouches_ = b; }
  bool delaysTouchesBegan() const { return delaysBegan_; }
  void setDelaysTouchesBegan(bool b) { delaysBegan_ = b; }
  bool delaysTouchesEnded() const { return delaysEnded_; }
  void setDelaysTouchesEnded(bool b) { delaysEnded_ = b; }

  virtual void touchesBegan(Point where) {}
  virtual void touchesEnded(Point where) {}
  // Back to Possible once a touch sequence is over.
  virtual void reset() { state_ = State::Possible; }

 private:
  friend class View;
  Action action_;
  State state_ = State::Possible;
  std::weak_ptr<View> view_;
  bool cancelsTouches_ = true;
  bool delaysBegan_ = false;
  bool delaysEnded_ = true;
};

class ViewController : public Responder {
 public:
  explicit ViewController(rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIViewController"

  // The controller's view, made on first use (loadView, then viewDidLoad).
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const std::shared_ptr<View>& v);

  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
  void addChild(const std::shared_ptr<ViewController>& child);
  void removeFromParent();

  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  virtual void loadView();
  virtual void viewDidLoad() {}

 private:
  std::shared_ptr<View> view_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::weak_ptr<ViewController> parent_;
};

}  // namespace platform::ui
