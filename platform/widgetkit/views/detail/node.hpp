#pragma once
// Private to the view layer: the nodes behind views and the two questions the layout pass asks them.
#include <optional>
#include <utility>
#include <vector>

#include "platform/widgetkit/views/layout.hpp"
#include "platform/widgetkit/views/view.hpp"

namespace platform::widgetkit::detail {

// A size offered to a view: none on an axis asks for its ideal size there, infinity for its largest.
struct Proposal {
  std::optional<double> width, height;
};

// Shared by one layout pass.
struct LayoutContext {
  std::optional<std::pair<View, Environment>> containerBackground;
};

class Node {
 public:
  virtual ~Node() = default;
  // The size this view takes when offered `p`.
  virtual Size sizeThatFits(const Proposal& p, const Environment& env) const = 0;
  // Places the view in `frame` (a size it gave for some proposal), appending what it draws to `out`.
  virtual void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const = 0;
  virtual double layoutPriority() const { return 0; }
  virtual bool isEmpty() const { return false; }
};

ResolvedStyle resolveStyle(const ShapeStyle& style, const Environment& env);
Rect alignedRect(Size size, const Rect& frame, Alignment alignment);

}  // namespace platform::widgetkit::detail
