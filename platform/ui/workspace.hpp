#pragma once
// The desktop around the application, headless: the workspace's own notification centre (sleep and wake
// of the system and of the screens), the distributed centre (screen lock), the reduce-motion setting and
// the standard About panel. Linux tells us none of these here; tests post and set them.
#include <atomic>

#include "platform/foundation/notification_center.hpp"

namespace platform::ui {

inline constexpr const char* kWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline constexpr const char* kWorkspaceScreensDidSleepNotification = "NSWorkspaceScreensDidSleepNotification";
inline constexpr const char* kWorkspaceScreensDidWakeNotification = "NSWorkspaceScreensDidWakeNotification";
// Posted on the default centre when screens are added, removed or change size.
inline constexpr const char* kApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

class Workspace {
 public:
  static Workspace& shared();
  NotificationCenter& notificationCenter() { return center_; }
  bool accessibilityDisplayShouldReduceMotion() const { return reduceMotion_; }
  void setAccessibilityDisplayShouldReduceMotion(bool on) { reduceMotion_ = on; }

 private:
  NotificationCenter center_;
  std::atomic<bool> reduceMotion_{false};
};

// Notifications between processes ("com.apple.screenIsLocked").
NotificationCenter& distributedNotificationCenter();

// The standard About panel; shown is all there is to it here.
void orderFrontStandardAboutPanel();
int standardAboutPanelCount();

}  // namespace platform::ui
