/*
 * Views form a tree that owns downward and links back upward weakly. A size change resizes
 * flexible subviews, and any move in the tree notifies the whole moved subtree. First responder
 * state lives in the window. Animations apply at once and post their completion. A controller
 * builds its view on first use and is linked back from it weakly.
 */
#include "platform/ui/view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/run_loop.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {
bool finite(const Rect& r) {
  // NaN or infinite in any field fails.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
}  // namespace

// ---- View

rt::ClassRef View::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIView", Responder::runtimeClass());
  return cls;
}

View::View(rt::ClassRef cls) : Responder(cls ? std::move(cls) : runtimeClass()) {}
View::~View() = default;

std::shared_ptr<View> View::viewWithTag(std::int64_t t) {
  // The view itself is checked first; every view starts with tag 0, so looking up 0 usually
  // returns this view.
  if (tag_ == t) return shared<View>();
  for (const auto& sub : subviews_)
    if (auto found = sub->viewWithTag(t)) return found;
  return nullptr;
}

void View::setFrame(const Rect& r) {
  // A frame with any non-finite part is ignored entirely.
  if (!finite(r)) return;
  // Growing from 300 to 500 wide gives dw = 200, so a flexible-width subview 100 wide becomes 300;
  // shrinks stop at 0.
  double dw = r.width - frame_.width, dh = r.height - frame_.height;
  frame_ = r;
  // A pure move leaves the subviews untouched.
  if (dw == 0 && dh == 0) return;
  // Iterates a copy because the virtual setFrame of a subview may change this view's subviews.
  for (const auto& sub : std::vector(subviews_)) {
    unsigned mask = sub->autoresizing_;
    if (!(mask & (kFlexibleWidth | kFlexibleHeight))) continue;
    Rect f = sub->frame_;
    if (mask & kFlexibleWidth) f.width = std::max(0.0, f.width + dw);
    if (mask & kFlexibleHeight) f.height = std::max(0.0, f.height + dh);
    // Goes through setFrame, so flexible descendants deeper down follow in turn.
    sub->setFrame(f);
  }
}

void View::setAlpha(double a) {
  // Non-finite values are ignored; others are clamped, so 1.5 becomes 1.
  if (std::isfinite(a)) alpha_ = std::clamp(a, 0.0, 1.0);
}

void View::addSubview(const std::shared_ptr<View>& v) {
  // Refuses null, itself, and any ancestor, any of which would make a cycle.
  if (!v || v.get() == this || isDescendantOf(*v)) return;  // no cycles
  // Taken out of the old list directly instead of through removeFromSuperview, so only one
  // notification follows. If the old superview is this one, the view just moves to the top.
  if (auto old = v->superview()) {
    auto& list = old->subviews_;
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
  }
  subviews_.push_back(v);
  // shared() requires this view to be owned by a shared_ptr.
  v->superview_ = shared<View>();
  // Sent even when the window stays the same.
  v->notifyMovedToWindow();
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto keep = shared<View>();  // the superview may have held the last reference
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  superview_.reset();
  notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
  // Parent first, then the subviews depth first; it iterates a copy because handlers may change
  // the tree.
  didMoveToWindow();
  for (const auto& sub : std::vector(subviews_)) sub->notifyMovedToWindow();
}

std::shared_ptr<Window> View::window() const {
  auto top = superview();
  // A view with no superview yields none here.
  if (!top) return nullptr;
  while (auto up = top->superview()) top = up;
  // None when the root of the tree is not a window.
  return std::dynamic_pointer_cast<Window>(top);
}

bool View::isDescendantOf(const View& other) const {
  // Walks the weak superview links upward and counts the view itself.
  for (const View* v = this; v;) {
    if (v == &other) return true;
    auto up = v->superview_.lock();
    v = up.get();
  }
  return false;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g) return;
  // Detaching first keeps each recogniser on one view; re-adding it to the same view moves it to
  // the end.
  if (auto old = g->view()) old->removeGestureRecognizer(g);
  recognizers_.push_back(g);
  g->view_ = shared<View>();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), g);
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

std::shared_ptr<Responder> View::nextResponder() const {
  // The owning controller comes before the superview.
  if (auto vc = controller_.lock()) return vc;
  return superview();
}

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto w = window();
  // Fails without a window or when the window refuses.
  return w && w->setFirstResponder(shared());
}

bool View::resignFirstResponder() {
  auto w = window();
  // Clears only when this view is the current first responder; resigning always succeeds.
  if (w && w->firstResponder().get() == this) w->setFirstResponder(nullptr);
  return true;
}

bool View::isFirstResponder() const {
  auto w = window();
  return w && w->firstResponder().get() == this;
}

void View::animate(Seconds duration, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
  // Runs synchronously, so the model already holds the end state before any completion.
  if (animations) animations();
  if (!completion) return;
  // A zero, negative, NaN or infinite duration posts the completion for the next run-loop turn;
  // the completion always receives true.
  if (!(duration > 0) || !std::isfinite(duration))
    RunLoop::main().post([completion = std::move(completion)] { completion(true); });
  else
    RunLoop::main().postAfter(duration, [completion = std::move(completion)] { completion(true); });
}

// ---- GestureRecognizer

rt::ClassRef GestureRecognizer::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIGestureRecognizer", nullptr);
  return cls;
}

GestureRecognizer::GestureRecognizer(Action action, rt::ClassRef cls)
    : rt::Object(cls ? std::move(cls) : runtimeClass()), action_(std::move(action)) {}

void GestureRecognizer::setState(State s) {
  state_ = s;
  // Only Began, Changed and Ended call the action, and each call does so again even if the state
  // is unchanged.
  if ((s == State::Began || s == State::Changed || s == State::Ended) && action_) action_(*this);
}

// ---- ViewController

rt::ClassRef ViewController::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIViewController", Responder::runtimeClass());
  return cls;
}

ViewController::ViewController(rt::ClassRef cls) : Responder(cls ? std::move(cls) : runtimeClass()) {}

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    // An overriding loadView may leave no view, so a plain one is substituted. After
    // setView(nullptr), the next call loads again and calls viewDidLoad again.
    if (!view_) setView(std::make_shared<View>());
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(const std::shared_ptr<View>& v) {
  // The old view loses its link here, so its responder chain no longer reaches this controller.
  if (view_) view_->controller_.reset();
  view_ = v;
  if (view_) view_->controller_ = shared<ViewController>();
}

void ViewController::loadView() { setView(std::make_shared<View>()); }

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  // Leaving the old parent first keeps a child in one list only; re-adding moves it to the end.
  child->removeFromParent();
  children_.push_back(child);
  child->parent_ = shared<ViewController>();
}

void ViewController::removeFromParent() {
  auto p = parent();
  if (!p) return;
  // Keeps this controller alive while the parent drops its reference.
  auto keep = shared<ViewController>();
  auto& list = p->children_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  parent_.reset();
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  // The view's superview comes before the parent controller.
  if (view_)
    if (auto up = view_->superview()) return up;
  return parent();
}

}  // namespace platform::ui
