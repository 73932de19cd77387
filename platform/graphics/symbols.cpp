/*
 * Builds the main set of named symbols and draws any symbol onto a canvas. Each name in a static
 * map holds a function that builds a fresh Symbol from paths in design units. symbolNamed looks in
 * that map first and then in the menu set from detail, and symbolNames lists both sets.
 * Symbol::draw fits the viewBox into a rectangle with one uniform scale, then strokes or fills
 * each part in order. Strokes thicken by the factor that symbolWeightFactor derives from a font
 * weight.
 */
#include "platform/graphics/symbols.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/graphics/detail/symbols_more.hpp"

namespace platform::graphics {

namespace {

using Part = Symbol::Part;

// A stroked part's `w` is a width in design units, which draw multiplies by the weight factor;
// fill leaves the width at 0, and draw never reads it for filled parts.
Part stroke(Path p, double w) { return {std::move(p), true, w}; }
Part fill(Path p) { return {std::move(p), false, 0}; }

// Joins the points with lines in the given order and leaves the figure open; callers call close
// themselves when they need a closed outline.
Path polyline(std::initializer_list<Point> pts) {
  Path p;
  for (Point q : pts) p.lineTo(q);
  return p;
}

// A circle is the ellipse of its bounding square, so it starts at the rightmost point and runs
// clockwise on screen like addEllipse.
Path circle(Point c, double r) { return Path::ellipse({c.x - r, c.y - r, 2 * r, 2 * r}); }

// Head and shoulders of a person, the shoulders' bottom edge at `bottom`.
void person(std::vector<Part>& parts, Point head, double headRadius, double halfWidth, double bottom, double w) {
  parts.push_back(stroke(circle(head, headRadius), w));
  // The shoulders' top sits 2.2 units below the bottom of the head: with head {11, 8} and radius
  // 4.2, as in person.2, that is y 14.4. Both curves rise from `bottom` at the outer edges to meet
  // at that point, and close draws the flat bottom edge.
  double top = head.y + headRadius + 2.2;
  Path body;
  body.moveTo({head.x - halfWidth, bottom});
  body.curveTo({head.x - halfWidth, top + 1.2}, {head.x - halfWidth * 0.45, top}, {head.x, top});
  body.curveTo({head.x + halfWidth * 0.45, top}, {head.x + halfWidth, top + 1.2}, {head.x + halfWidth, bottom});
  body.close();
  parts.push_back(stroke(body, w));
}

using Maker = std::function<Symbol()>;

// The map is built on first use as a function-local static, and std::less<> lets find take a
// string_view without building a string. Each entry's Maker builds a new Symbol on every call
// instead of handing out a shared one.
const std::map<std::string, Maker, std::less<>>& registry() {
  static const std::map<std::string, Maker, std::less<>> kSymbols = {
      {"checkmark",
       [] {
         return Symbol("checkmark", {26, 24}, {stroke(polyline({{3, 13}, {9.5, 20}, {23, 4}}), 2.6)});
       }},
      {"play.fill",
       [] {
         Path tri = polyline({{4, 3.2}, {18.5, 12}, {4, 20.8}});
         tri.close();
         // The same closed triangle is filled and then stroked at width 2. The round joins that
         // draw sets round off its corners and widen it by one unit on each side.
         return Symbol("play.fill", {20, 24}, {fill(tri), stroke(tri, 2)});
       }},
      {"square.grid.3x3",
       [] {
         std::vector<Part> parts;
         // Three by three cells 5.6 units wide on a 7.9-unit pitch. The last cell starts at 1.6 +
         // 2 × 7.9 = 17.4 and ends at 23.
         for (int i = 0; i < 3; ++i)
           for (int j = 0; j < 3; ++j)
             parts.push_back(stroke(Path::roundedRect({1.6 + i * 7.9, 1.6 + j * 7.9, 5.6, 5.6}, 1.2), 1.5));
         return Symbol("square.grid.3x3", {24, 24}, std::move(parts));
       }},
      {"building.2",
       [] {
         std::vector<Part> parts;
         parts.push_back(stroke(polyline({{3, 21.5}, {3, 3}, {13.5, 3}, {13.5, 21.5}}), 1.6));
         parts.push_back(stroke(polyline({{13.5, 9}, {21, 9}, {21, 21.5}}), 1.6));
         parts.push_back(stroke(polyline({{1, 21.5}, {23, 21.5}}), 1.6));
         // Two window columns of three filled 2-unit squares in the tall block, then two more
         // windows in the low wing at x 16.3.
         for (double x : {5.6, 9.4})
           for (double y : {6.0, 10.0, 14.0}) parts.push_back(fill(Path::rect({x, y, 2, 2})));
         for (double y : {12.5, 16.5}) parts.push_back(fill(Path::rect({16.3, y, 2, 2})));
         return Symbol("building.2", {24, 24}, std::move(parts));
       }},
      {"house.lodge",
       [] {
         std::vector<Part> parts;
         parts.push_back(stroke(polyline({{1.5, 11.5}, {13, 3}, {24.5, 11.5}}), 1.8));
         parts.push_back(stroke(polyline({{4.5, 9.5}, {4.5, 21.5}, {21.5, 21.5}, {21.5, 9.5}}), 1.6));
         parts.push_back(stroke(polyline({{18.5, 7.3}, {18.5, 3.5}, {20.5, 3.5}, {20.5, 8.8}}), 1.4));
         parts.push_back(stroke(polyline({{10.5, 21.5}, {10.5, 14.5}, {15.5, 14.5}, {15.5, 21.5}}), 1.4));
         parts.push_back(stroke(polyline({{6.5, 12.5}, {8.5, 12.5}}), 1.2));
         parts.push_back(stroke(polyline({{17.5, 12.5}, {19.5, 12.5}}), 1.2));
         return Symbol("house.lodge", {26, 24}, std::move(parts));
       }},
      {"timer",
       [] {
         std::vector<Part> parts;
         Path ring;
         // A 14° gap on each side of straight up (−π/2) leaves a 28° opening in the ring. The stem
         // at x 12 passes through that opening, where the ring's top would be at y 13 − 9.5 = 3.5.
         double gap = 14 * kPi / 180;
         ring.addArc({12, 13}, 9.5, -kPi / 2 + gap, 3 * kPi / 2 - gap, true);
         parts.push_back(stroke(ring, 1.7));
         parts.push_back(stroke(polyline({{12, 2}, {12, 6}}), 1.7));
         parts.push_back(stroke(polyline({{12, 13}, {7.6, 8.6}}), 1.7));
         parts.push_back(fill(circle({12, 13}, 1.5)));
         return Symbol("timer", {24, 24}, std::move(parts));
       }},
      {"person.2",
       [] {
         std::vector<Part> parts;
         parts.push_back(stroke(circle({21, 7}, 3.5), 1.5));
         Path back;
         // The rear figure's shoulder stays open. It runs from beside the front head out to x 28.5
         // and back in to x 21.5, clear of the front figure's body, which spans x 3 to 19.
         back.moveTo({20.5, 13.2});
         back.curveTo({21, 12.9}, {22, 12.8}, {22.3, 12.8});
         back.curveTo({25.5, 12.8}, {28.5, 14.5}, {28.5, 19.8});
         back.lineTo({21.5, 19.8});
         parts.push_back(stroke(back, 1.5));
         person(parts, {11, 8}, 4.2, 8, 21.5, 1.6);
         return Symbol("person.2", {30, 24}, std::move(parts));
       }},
      {"storefront",
       [] {
         std::vector<Part> parts;
         Path awning;
         awning.moveTo({2, 8});
         awning.lineTo({2, 3});
         awning.lineTo({24, 3});
         awning.lineTo({24, 8});
         // Scallops are added right to left. With i = 3 the centre is 21.25 and the radius 2.75,
         // so the arc starts at x 24, where the line above ended, and ends at x 18.5, where the
         // next scallop begins. Angles 0 to π clockwise on screen pass through π/2, below the
         // centre, so each scallop hangs under y 8.
         for (int i = 3; i >= 0; --i) awning.addArc({2 + 5.5 * i + 2.75, 8}, 2.75, 0, kPi, true);
         parts.push_back(stroke(awning, 1.5));
         parts.push_back(stroke(polyline({{3.5, 11}, {3.5, 21.5}, {22.5, 21.5}, {22.5, 11}}), 1.5));
         parts.push_back(stroke(polyline({{7, 21.5}, {7, 14.5}, {12, 14.5}, {12, 21.5}}), 1.4));
         parts.push_back(stroke(Path::rect({14.5, 14, 5, 4}), 1.3));
         return Symbol("storefront", {26, 24}, std::move(parts));
       }},
      {"person.crop.circle",
       [] {
         std::vector<Part> parts;
         parts.push_back(stroke(circle({12, 12}, 10.5), 1.6));
         parts.push_back(stroke(circle({12, 9.3}, 3.7), 1.6));
         Path shoulders;
         shoulders.moveTo({5.3, 19.2});
         shoulders.curveTo({6.6, 16}, {9, 14.8}, {12, 14.8});
         shoulders.curveTo({15, 14.8}, {17.4, 16}, {18.7, 19.2});
         parts.push_back(stroke(shoulders, 1.6));
         return Symbol("person.crop.circle", {24, 24}, std::move(parts));
       }},
  };
  return kSymbols;
}

}  // namespace

Symbol::Symbol(std::string name, Size viewBox, std::vector<Part> parts)
    : name_(std::move(name)), viewBox_(viewBox), parts_(std::move(parts)) {}

void Symbol::draw(Canvas& canvas, const Rect& rect, const Paint& paint, double weightFactor) const {
  // Nothing is drawn for an empty target or a viewBox without area; the scale below would divide
  // by zero.
  if (rect.isEmpty() || viewBox_.width <= 0 || viewBox_.height <= 0) return;
  // One scale for both axes keeps the aspect ratio. For example, a 48×30 rect and a 24×24 viewBox
  // give k = min(2, 1.25) = 1.25, so the symbol is drawn 30×30.
  double k = std::min(rect.width / viewBox_.width, rect.height / viewBox_.height);
  if (!std::isfinite(k) || k <= 0) return;
  // A non-finite, zero or negative factor falls back to the regular weight.
  if (!std::isfinite(weightFactor) || weightFactor <= 0) weightFactor = 1;
  canvas.save();
  // Moves the scaled viewBox so its centre lands on the rect's centre; in the example above the
  // 30-unit-wide drawing starts at midX − 15.
  canvas.translate(rect.midX() - viewBox_.width * k / 2, rect.midY() - viewBox_.height * k / 2);
  canvas.scaleBy(k, k);
  for (const Part& p : parts_) {
    if (p.stroked) {
      StrokeStyle s;
      // At Bold (1.4) a 1.6-unit stroke becomes 2.24 units.
      s.width = p.lineWidth * weightFactor;
      s.cap = LineCap::Round;
      s.join = LineJoin::Round;
      canvas.stroke(p.path, paint, s);
    } else {
      canvas.fill(p.path, paint);
    }
  }
  // Pairs with the save above, so the translate and scale do not carry into later drawing.
  canvas.restore();
}

Size Symbol::sizeFor(double pointSize) const {
  // Returns an empty size for a non-finite, zero or negative point size, or for a viewBox without
  // height.
  if (!std::isfinite(pointSize) || pointSize <= 0 || viewBox_.height <= 0) return {};
  // The symbol is 0.9 of the point size high and keeps the viewBox aspect. At 20 points a 26×24
  // symbol is 18 high and 18 × 26 / 24 = 19.5 wide.
  double h = pointSize * 0.9;
  return {h * viewBox_.width / viewBox_.height, h};
}

std::optional<Symbol> symbolNamed(std::string_view name) {
  const auto& r = registry();
  auto it = r.find(name);
  // A name missing from this map is looked up in the menu set; a name present in both resolves
  // here.
  if (it == r.end()) return detail::menuSymbolNamed(name);
  return it->second();
}

std::vector<std::string> symbolNames() {
  std::vector<std::string> out;
  // This map's names come first, in the map's sorted order, followed by the menu set's names; a
  // name in both sets would be listed twice.
  for (const auto& [name, make] : registry()) out.push_back(name);
  for (auto& name : detail::menuSymbolNames()) out.push_back(std::move(name));
  return out;
}

double symbolWeightFactor(FontWeight weight) {
  switch (weight) {
    case FontWeight::UltraLight:
      return 0.45;
    case FontWeight::Thin:
      return 0.6;
    case FontWeight::Light:
      return 0.8;
    case FontWeight::Regular:
      return 1;
    case FontWeight::Medium:
      return 1.12;
    case FontWeight::Semibold:
      return 1.25;
    case FontWeight::Bold:
      return 1.4;
    case FontWeight::Heavy:
      return 1.6;
    case FontWeight::Black:
      return 1.75;
  }
  // Reached only for a value outside the listed weights.
  return 1;
}

}  // namespace platform::graphics
