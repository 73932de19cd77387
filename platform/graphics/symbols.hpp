#pragma once
// Named symbol glyphs drawn as vector paths, for the system symbol names the programs use. A name that is
// not in the registry gives no symbol.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.hpp"
#include "platform/graphics/text.hpp"

namespace platform::graphics {

class Symbol {
 public:
  struct Part {
    Path path;
    bool stroked = false;  // stroked with round caps and joins, else filled
    double lineWidth = 0;  // design units, before the weight factor
  };

  Symbol(std::string name, Size viewBox, std::vector<Part> parts);

  const std::string& name() const { return name_; }
  Size viewBox() const { return viewBox_; }  // design units; every symbol is 24 units high
  const std::vector<Part>& parts() const { return parts_; }

  // The symbol fitted into `rect` (aspect kept, centred); strokes thicken with `weightFactor`.
  void draw(Canvas& canvas, const Rect& rect, const Paint& paint, double weightFactor = 1) const;
  // Its size beside text of `pointSize` points.
  Size sizeFor(double pointSize) const;

 private:
  std::string name_;
  Size viewBox_;
  std::vector<Part> parts_;
};

std::optional<Symbol> symbolNamed(std::string_view name);
std::vector<std::string> symbolNames();
// How much thicker a symbol's strokes are at a font weight than at regular.
double symbolWeightFactor(FontWeight weight);

}  // namespace platform::graphics
