/*
 * Headless layer animation. Layer keeps at most one animation per key path in a map: adding one
 * stamps its start with the clock's uptime and replaces any earlier animation on that key. The
 * presentation methods look up a key, treat animations whose time is over as absent, and blend
 * from and to by the eased share that timingValue gives. For the ease curves that share comes from
 * a cubic Bézier solved by bisection. commit only schedules its completion on the main run loop
 * after the duration.
 */
#include "platform/ui/layer.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/run_loop.hpp"

namespace platform::ui {

namespace {

// A cubic Bézier timing curve from (0,0) to (1,1) with controls (x1,y1), (x2,y2): y at x.
double bezier(double x1, double y1, double x2, double y2, double x) {
  // One coordinate of the curve in Bernstein form, with end points fixed at 0 and 1 and the two
  // control values a and b.
  auto coord = [](double a, double b, double t) {
    double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  double lo = 0, hi = 1, t = x;
  // Bisects t until the curve's x at t meets the requested x; 40 halvings narrow t to within
  // 2^-40, which relies on x growing with t for controls in [0, 1].
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    if (coord(x1, x2, t) < x)
      lo = t;
    else
      hi = t;
  }
  // y is taken at the last midpoint tried, so it carries the same bisection error.
  return coord(y1, y2, t);
}

}  // namespace

double timingValue(TimingFunction f, double t) {
  // !(t > 0) also sends NaN to 0; times at or past the end give exactly 1 without evaluating the
  // curve.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  switch (f) {
    case TimingFunction::Linear:
      return t;
    case TimingFunction::EaseOut:
      return bezier(0, 0, 0.58, 1, t);
    case TimingFunction::EaseInEaseOut:
      return bezier(0.42, 0, 0.58, 1, t);
  }
  // Reached only for a value outside the listed timing functions, which is then treated as linear.
  return t;
}

void Layer::addAnimation(BasicAnimation a) {
  // Any begin set by the caller is overwritten; the animation starts now.
  a.begin = clock().uptime();
  // A second animation on the same key path replaces the first one.
  animations_[a.keyPath] = a;
}

const BasicAnimation* Layer::running(const std::string& key) const {
  auto it = animations_.find(key);
  if (it == animations_.end()) return nullptr;
  const BasicAnimation& a = it->second;
  // Ended animations stay in the map but count as absent from the instant uptime reaches begin +
  // duration; an animation of zero or negative duration is never running.
  if (clock().uptime() >= a.begin + a.duration) return nullptr;
  return &a;
}

bool Layer::hasAnimations() const {
  // An animation counts only while it is running, so a map holding only ended animations answers
  // false.
  for (const auto& [k, a] : animations_)
    if (running(k)) return true;
  return false;
}

Rect Layer::presentationFrame() const {
  Rect r = frame;
  auto valor = [](const BasicAnimation& a, int i) {
    // Example: Linear over 2 s from 10 to 30, read 1 s after it began, gives share 0.5 and value
    // 20.
    double k = timingValue(a.timing, a.duration > 0 ? (clock().uptime() - a.begin) / a.duration : 1);
    return a.from[i] + (a.to[i] - a.from[i]) * k;
  };
  // The centre starts at the model frame's middle, so a size animation alone grows and shrinks
  // about that centre: frame (0, 0, 100, 50) at size 60×30 gives (20, 10, 60, 30).
  double cx = r.midX(), cy = r.midY();
  if (auto* s = running("bounds.size")) {
    r.width = valor(*s, 0);
    r.height = valor(*s, 1);
  }
  // A position animation moves the centre; the origin is then derived from that centre and the
  // current size.
  if (auto* p = running("position")) {
    cx = valor(*p, 0);
    cy = valor(*p, 1);
  }
  r.x = cx - r.width / 2;
  r.y = cy - r.height / 2;
  return r;
}

double Layer::presentationCornerRadius() const {
  if (auto* a = running("cornerRadius")) {
    // Same blend as presentationFrame, on the single value in slot 0.
    double k = timingValue(a->timing, a->duration > 0 ? (clock().uptime() - a->begin) / a->duration : 1);
    return a->from[0] + (a->to[0] - a->from[0]) * k;
  }
  return cornerRadius;
}

void Layer::commit(Seconds duration, std::function<void()> completion) {
  // Without a completion nothing is scheduled; a negative duration is treated as 0.
  if (!completion) return;
  RunLoop::main().postAfter(std::max(0.0, duration), std::move(completion));
}

}  // namespace platform::ui
