#pragma once
// A borderless panel window, headless: frame in screen coordinates (origin at the bottom left), level,
// the flags the desktop reads, visibility and the number of times it was placed. Main thread.
#include <optional>

#include "platform/ui/geometry.hpp"

namespace platform::ui {

inline constexpr int kStatusWindowLevel = 25;
inline constexpr unsigned kNonactivatingPanelMask = 1u << 7;

class Panel {
 public:
  const Rect& frame() const { return frame_; }
  // `display` asks for the contents to be drawn at once.
  void setFrame(const Rect& r, bool display) {
    frame_ = r;
    ++frameChanges_;
    if (display) ++displays_;
  }
  int frameChanges() const { return frameChanges_; }

  bool isVisible() const { return visible_; }
  void orderFrontRegardless() { visible_ = true; }
  void orderOut() { visible_ = false; }

  unsigned styleMask = 0;
  int level = 0;
  unsigned collectionBehavior = 0;
  bool opaque = true;
  std::optional<Color> backgroundColor;
  bool hasShadow = true;
  bool movable = true;
  bool hidesOnDeactivate = true;
  bool releasedWhenClosed = true;
  bool ignoresMouseEvents = false;
  double alphaValue = 1;

 private:
  Rect frame_;
  bool visible_ = false;
  int frameChanges_ = 0;
  int displays_ = 0;
};

}  // namespace platform::ui
