#include "platform/ui/workspace.hpp"

namespace platform::ui {

namespace {
std::atomic<int> gAboutPanel{0};
}

Workspace& Workspace::shared() {
  static auto* w = new Workspace();
  return *w;
}

NotificationCenter& distributedNotificationCenter() {
  static auto* c = new NotificationCenter();
  return *c;
}

void orderFrontStandardAboutPanel() { ++gAboutPanel; }
int standardAboutPanelCount() { return gAboutPanel; }

}  // namespace platform::ui
