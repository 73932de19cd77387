/*
 * Keeps one bar that is never destroyed and holds the items it hands out. Removing or resetting
 * marks items as out of the bar, so their button() returns null.
 */
#include "platform/ui/status_bar.hpp"

#include <algorithm>

namespace platform::ui {

StatusBar& StatusBar::system() {
  static auto* bar = new StatusBar();
  return *bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  auto item = std::make_shared<StatusItem>(length);
  items_.push_back(item);
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  if (!item) return;
  item->inBar_ = false;
  // A removed item also loses its menu; other holders of the item keep the object.
  item->menu_.reset();
  std::erase(items_, item);
}

void StatusBar::resetForTesting() {
  for (auto& i : items_) i->inBar_ = false;
  items_.clear();
}

}  // namespace platform::ui
