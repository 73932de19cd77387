#pragma once
// A drawing layer, headless: frame, corner radius and which corners it rounds, with basic animations of
// its size, position and corner radius that run on the process clock. The presentation values are what
// is on screen at this moment; the model values are where it is going. Main thread.
#include <functional>
#include <map>
#include <string>

#include "platform/dispatch/clock.hpp"
#include "platform/ui/geometry.hpp"

namespace platform::ui {

enum class TimingFunction { Linear, EaseOut, EaseInEaseOut };

struct BasicAnimation {
  std::string keyPath;  // "bounds.size", "position" or "cornerRadius"
  double from[2] = {0, 0};
  double to[2] = {0, 0};
  Seconds duration = 0;
  TimingFunction timing = TimingFunction::Linear;
  Seconds begin = 0;  // clock uptime; set when added
};

class Layer {
 public:
  static constexpr unsigned kMinXMinYCorner = 1, kMaxXMinYCorner = 2, kMinXMaxYCorner = 4, kMaxXMaxYCorner = 8;

  Rect frame;
  double cornerRadius = 0;
  unsigned maskedCorners = 15;

  void addAnimation(BasicAnimation a);
  bool hasAnimations() const;
  void removeAllAnimations() { animations_.clear(); }
  // The values on screen now (the model's when no animation runs).
  Rect presentationFrame() const;
  double presentationCornerRadius() const;

  // Runs `completion` once the animations added since now with the longest duration `duration` have
  // ended (on the main run loop).
  static void commit(Seconds duration, std::function<void()> completion);

 private:
  const BasicAnimation* running(const std::string& key) const;
  std::map<std::string, BasicAnimation> animations_;
};

// The eased share of an animation's time: 0 at the start, 1 at the end.
double timingValue(TimingFunction f, double t);

}  // namespace platform::ui
