#pragma once
// Screens: bounds, the visible frame (without menu bar and dock) and the safe-area insets (the top one
// is the notch). Linux has no notion of these for us, so the headless main screen holds fixed values that
// the environment or tests may replace.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.hpp"
#include "platform/ui/responder.hpp"

namespace platform::ui {

class Screen : public rt::Object {
 public:
  explicit Screen(Rect bounds, std::optional<Rect> visibleFrame = std::nullopt, EdgeInsets safeArea = {});
  static rt::ClassRef runtimeClass();  // "UIScreen"

  const Rect& bounds() const { return bounds_; }
  const Rect& visibleFrame() const { return visible_; }
  const EdgeInsets& safeAreaInsets() const { return safeArea_; }
  void setBounds(const Rect& r) { bounds_ = r; }
  void setVisibleFrame(const Rect& r) { visible_ = r; }
  void setSafeAreaInsets(const EdgeInsets& e) { safeArea_ = e; }
  // The menu-bar areas left and right of a camera housing at the top edge; none on a screen without one.
  const std::optional<Rect>& auxiliaryTopLeftArea() const { return auxLeft_; }
  const std::optional<Rect>& auxiliaryTopRightArea() const { return auxRight_; }
  void setAuxiliaryTopAreas(std::optional<Rect> left, std::optional<Rect> right) {
    auxLeft_ = left;
    auxRight_ = right;
  }

  // The main screen: 1440 × 900 at the origin without insets unless replaced, or the screen that
  // TALLYHOP_SCREEN describes (read whenever the default list is made).
  static std::shared_ptr<Screen> main();
  static std::vector<std::shared_ptr<Screen>> screens();
  // Replaces the screens (the first is the main one); an empty list restores the default.
  static void setScreens(std::vector<std::shared_ptr<Screen>> screens);

 private:
  Rect bounds_;
  Rect visible_;
  EdgeInsets safeArea_;
  std::optional<Rect> auxLeft_, auxRight_;
};

}  // namespace platform::ui
