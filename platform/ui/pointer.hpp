#pragma once
// The pointer, headless: its location in screen coordinates (origin at the bottom left, y upwards) and
// tracking areas that report entering and leaving. Tests move the pointer; nothing else does. Main thread.
#include <functional>
#include <memory>

#include "platform/ui/geometry.hpp"

namespace platform::ui {

Point mouseLocation();
// Moves the pointer and tells every live tracking area it entered or left.
void movePointer(Point p);

// A rectangle in screen coordinates, asked afresh on each move, with its two reports. Alive while the
// handle is held.
class TrackingArea {
 public:
  static std::shared_ptr<TrackingArea> make(std::function<Rect()> rect, std::function<void()> entered,
                                            std::function<void()> exited);
  bool isInside() const { return inside_; }

 private:
  friend void movePointer(Point p);
  std::function<Rect()> rect_;
  std::function<void()> entered_, exited_;
  bool inside_ = false;
};

}  // namespace platform::ui
