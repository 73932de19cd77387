/*
 * Keeps the process-wide screen list behind a mutex. When the list is empty it is filled from an
 * environment setting on the next query, so replacing it with an empty list brings the default
 * back. The main screen is always the first entry.
 */
#include "platform/ui/screen.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::ui {

namespace {
// Guards only the list; the screens it holds are shared and not locked.
std::mutex gMutex;
std::vector<std::shared_ptr<Screen>>& screenList() {
  static auto* list = new std::vector<std::shared_ptr<Screen>>();
  return *list;
}

// NaN, infinite, zero and negative values all fail.
bool fits(double v, double limit) { return std::isfinite(v) && v > 0 && v <= limit; }

// TALLYHOP_SCREEN: "WxH" for a plain screen of that size, "WxH,notch=NWxNH" for one whose camera housing
// is NW points wide between the two menu-bar areas and NH points high (the menu bar's thickness). Anything
// else gives the plain 1440 × 900 screen.
std::shared_ptr<Screen> defaultScreen() {
  const char* setting = std::getenv("TALLYHOP_SCREEN");
  double w = 0, h = 0, nw = 0, nh = 0;
  // Filled by %n with the number of characters read; it is reached only when both sizes convert.
  int end = -1;
  if (setting && std::sscanf(setting, "%lfx%lf%n", &w, &h, &end) == 2 && fits(w, 100000) && fits(h, 100000)) {
    std::string rest = setting + end;
    if (rest.empty()) return std::make_shared<Screen>(Rect{0, 0, w, h});
    // Reset so that the check below confirms the notch part consumed the whole remainder and
    // nothing trails it.
    end = -1;
    if (std::sscanf(rest.c_str(), ",notch=%lfx%lf%n", &nw, &nh, &end) == 2 && end == int(rest.size()) &&
        std::isfinite(nw) && nw >= 0 && nw < w && fits(nh, h / 2)) {
      // The visible frame loses the top nh points, and the top safe-area inset is nh.
      auto screen = std::make_shared<Screen>(Rect{0, 0, w, h}, Rect{0, 0, w, h - nh}, EdgeInsets{nh, 0, 0, 0});
      // With w = 1512, nw = 200 and nh = 38, side is 656: the left area is {0, h − 38, 656, 38}
      // and the right is {856, h − 38, 656, 38}.
      double side = (w - nw) / 2;
      screen->setAuxiliaryTopAreas(Rect{0, h - nh, side, nh}, Rect{w - side, h - nh, side, nh});
      return screen;
    }
  }
  // Used when the setting is unset or malformed.
  return std::make_shared<Screen>(Rect{0, 0, 1440, 900});
}
}  // namespace

rt::ClassRef Screen::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIScreen", nullptr);
  return cls;
}

Screen::Screen(Rect bounds, std::optional<Rect> visibleFrame, EdgeInsets safeArea)
    : rt::Object(runtimeClass()), bounds_(bounds), visible_(visibleFrame.value_or(bounds)), safeArea_(safeArea) {}

// screens() refills an empty list, so front() always has an element.
std::shared_ptr<Screen> Screen::main() { return screens().front(); }

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  std::lock_guard lock(gMutex);
  auto& list = screenList();
  if (list.empty()) list.push_back(defaultScreen());
  // Returns a copy of the list; the screens inside are shared.
  return list;
}

void Screen::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
  std::lock_guard lock(gMutex);
  // Null entries are dropped, so a list of nulls acts as an empty one.
  std::erase(screens, nullptr);
  screenList() = std::move(screens);
}

}  // namespace platform::ui
