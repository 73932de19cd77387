#pragma once
// The desktop around the application, headless: the workspace's own notification centre (sleep and wake
// of the system and of the screens), the distributed centre (screen lock), the reduce-motion setting and
// the standard About panel. Linux tells us none of these here; tests post and set them. And the desktop's
// opener: hands an address to the user's default application for it (xdg-open, found on PATH, started
// without a shell; the address is one argument and never read as an option).
#include <atomic>
#include <string>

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

// True when the opener could be started; what it does with the address is the desktop's.
bool openWithDefaultApplication(const std::string& url);

}  // namespace platform::ui
