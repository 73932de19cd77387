/*
 * Tracks one process-wide pointer location and a registry of tracking areas. The registry holds
 * them weakly, so an area lives only while its handle is held. Each move re-asks every live area
 * for its rectangle and reports only changes between inside and outside.
 */
#include "platform/ui/pointer.hpp"

#include <vector>

namespace platform::ui {

namespace {
Point gLocation{};
std::vector<std::weak_ptr<TrackingArea>>& areas() {
  // Allocated once and never destroyed, so the registry stays usable while static objects are torn
  // down at exit.
  static auto* v = new std::vector<std::weak_ptr<TrackingArea>>();
  return *v;
}
}  // namespace

Point mouseLocation() { return gLocation; }

std::shared_ptr<TrackingArea> TrackingArea::make(std::function<Rect()> rect, std::function<void()> entered,
                                                 std::function<void()> exited) {
  auto a = std::make_shared<TrackingArea>();
  a->rect_ = std::move(rect);
  a->entered_ = std::move(entered);
  a->exited_ = std::move(exited);
  // Starts from the current location, so an area made under the pointer reports no entry until it
  // is left and re-entered.
  a->inside_ = a->rect_ && a->rect_().contains(gLocation);
  areas().push_back(a);
  return a;
}

void movePointer(Point p) {
  gLocation = p;
  std::erase_if(areas(), [](const std::weak_ptr<TrackingArea>& w) { return w.expired(); });
  // The walk runs over a copy, so callbacks that make areas do not change the list being walked;
  // areas made during a callback are first checked on the next move.
  auto vivas = areas();
  for (auto& w : vivas) {
    auto a = w.lock();
    if (!a || !a->rect_) continue;
    bool dentro = a->rect_().contains(p);
    if (dentro == a->inside_) continue;
    a->inside_ = dentro;
    if (dentro && a->entered_) a->entered_();
    if (!dentro && a->exited_) a->exited_();
  }
}

}  // namespace platform::ui
