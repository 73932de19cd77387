#pragma once
// The system status bar, headless: items of a length with a button (image, title, tint, tool tip,
// accessibility label) and a menu. Nothing is shown; the state is what the owner and tests read. Main
// thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.hpp"

namespace platform::ui {

class Menu;

// An image as the bar keeps it: its size in points and whether it is a template (tinted by the bar). What
// it looks like is its owner's business (a subclass draws it).
struct StatusImage {
  virtual ~StatusImage() = default;
  Size size;
  bool isTemplate = false;
  std::string accessibilityDescription;
};

enum class ImagePosition { NoImage, ImageOnly, ImageLeading, ImageLeft };

struct StatusBarButton {
  std::shared_ptr<const StatusImage> image;
  ImagePosition imagePosition = ImagePosition::ImageLeft;
  // The attributed title's text and its foreground colour (none: the bar's own).
  std::string title;
  std::optional<Color> titleColor;
  std::optional<Color> contentTintColor;
  std::string toolTip;
  std::string accessibilityLabel;
};

class StatusItem {
 public:
  static constexpr double kVariableLength = -1;
  explicit StatusItem(double length) : length_(length) {}

  double length() const { return length_; }
  // Absent once the item has left the bar.
  StatusBarButton* button() { return inBar_ ? &button_ : nullptr; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> m) { menu_ = std::move(m); }
  bool isInBar() const { return inBar_; }

 private:
  friend class StatusBar;
  double length_;
  bool inBar_ = true;
  StatusBarButton button_;
  std::shared_ptr<Menu> menu_;
};

class StatusBar {
 public:
  static StatusBar& system();
  std::shared_ptr<StatusItem> statusItem(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  // Tests: empties the bar.
  void resetForTesting();

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace platform::ui
