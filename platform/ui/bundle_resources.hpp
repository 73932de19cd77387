#pragma once
// What an application finds among its bundle's resources besides files: named colours of its asset
// catalog and storyboards with an initial view controller. Both are property lists in
// Contents/Resources:
//
//   Colors.plist          <dict><key>Papel</key><dict><key>red</key><real>..</real> green, blue, alpha</dict></dict>
//   <Name>.storyboard     <dict><key>initialViewController</key><dict>
//                           <key>backgroundColor</key> a colour name of Colors.plist, or a colour dict
//                         </dict></dict>
//
// Components are 0...1; a missing alpha is 1. Anything malformed reads as missing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/geometry.hpp"
#include "platform/ui/view.hpp"

namespace platform {
class Bundle;
}

namespace platform::ui {

// The colour `name` of the bundle's asset catalog (none: the main bundle), or none.
std::optional<Color> colorNamed(std::string_view name, const std::shared_ptr<Bundle>& bundle = nullptr);

class Storyboard {
 public:
  // The storyboard `name` of the bundle (none: the main bundle), or none when it has no such file.
  static std::shared_ptr<Storyboard> named(std::string_view name, const std::shared_ptr<Bundle>& bundle = nullptr);
  // A new controller with its view loaded, or none when the storyboard names no initial controller.
  std::shared_ptr<ViewController> instantiateInitialViewController() const;

 private:
  Storyboard() = default;
  bool hasInitial_ = false;
  std::optional<Color> background_;
};

}  // namespace platform::ui
