#pragma once
// Colours: sRGB components 0...1 with an opacity, not premultiplied.
#include <cstdint>

namespace platform::graphics {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;

  constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
  // The same colour with its opacity multiplied by `k`.
  constexpr Color opacity(double k) const { return {red, green, blue, alpha * k}; }
  // Components times 255, rounded: "B3822E".
  static Color fromRGB8(std::uint8_t r, std::uint8_t g, std::uint8_t b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
  }

  static constexpr Color white(double a = 1) { return {1, 1, 1, a}; }
  static constexpr Color black(double a = 1) { return {0, 0, 0, a}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};

}  // namespace platform::graphics
