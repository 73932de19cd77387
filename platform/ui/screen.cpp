#include "platform/ui/screen.hpp"

#include <mutex>

namespace platform::ui {

namespace {
std::mutex gMutex;
std::vector<std::shared_ptr<Screen>>& screenList() {
  static auto* list = new std::vector<std::shared_ptr<Screen>>();
  return *list;
}
std::shared_ptr<Screen> defaultScreen() { return std::make_shared<Screen>(Rect{0, 0, 1440, 900}); }
}  // namespace

rt::ClassRef Screen::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIScreen", nullptr);
  return cls;
}

Screen::Screen(Rect bounds, std::optional<Rect> visibleFrame, EdgeInsets safeArea)
    : rt::Object(runtimeClass()), bounds_(bounds), visible_(visibleFrame.value_or(bounds)), safeArea_(safeArea) {}

std::shared_ptr<Screen> Screen::main() { return screens().front(); }

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  std::lock_guard lock(gMutex);
  auto& list = screenList();
  if (list.empty()) list.push_back(defaultScreen());
  return list;
}

void Screen::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
  std::lock_guard lock(gMutex);
  std::erase(screens, nullptr);
  screenList() = std::move(screens);
}

}  // namespace platform::ui
