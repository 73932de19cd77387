// Symbols of the menus and of the menu-bar item's panel, drawn on a 24-unit grid like the others.
#include <cmath>
#include <functional>
#include <map>

#include "platform/graphics/detail/symbols_more.hpp"

namespace platform::graphics::detail {

namespace {

using Part = Symbol::Part;

// The same part helpers as the main symbol set, in this file's own unnamed namespace.
Part stroke(Path p, double w) { return {std::move(p), true, w}; }
Part fill(Path p) { return {std::move(p), false, 0}; }

// An open two-point segment; moveTo makes it begin its own subpath.
Path line(Point a, Point b) {
  Path p;
  p.moveTo(a);
  p.lineTo(b);
  return p;
}

// Lines through the points in order, then close back to the start of the subpath.
Path polygon(std::initializer_list<Point> pts) {
  Path p;
  for (Point q : pts) p.lineTo(q);
  p.close();
  return p;
}

Path circle(Point c, double r) { return Path::ellipse({c.x - r, c.y - r, 2 * r, 2 * r}); }

// An arc from `from` to `to` in radians, always clockwise on screen, meaning angles grow with y
// pointing down.
Path arc(Point c, double r, double from, double to) {
  Path p;
  p.addArc(c, r, from, to, true);
  return p;
}

// Degrees to radians. For example, deg(90) = π/2, which points straight down on screen.
double deg(double d) { return d * kPi / 180; }

using Maker = std::function<Symbol()>;

const std::map<std::string, Maker, std::less<>>& registry() {
  static const std::map<std::string, Maker, std::less<>> kSymbols = {
      {"play", [] { return Symbol("play", {20, 24}, {stroke(polygon({{5, 4}, {17.5, 12}, {5, 20}}), 2)}); }},
      {"pause",
       [] { return Symbol("pause", {20, 24}, {stroke(line({6.5, 4.5}, {6.5, 19.5}), 3), stroke(line({13.5, 4.5}, {13.5, 19.5}), 3)}); }},
      {"forward.end",
       [] {
         return Symbol("forward.end", {22, 24},
                       {stroke(polygon({{3.5, 5}, {14, 12}, {3.5, 19}}), 1.9), stroke(line({18, 5}, {18, 19}), 2.4)});
       }},
      {"pause.circle",
       [] {
         return Symbol("pause.circle", {24, 24},
                       {stroke(circle({12, 12}, 10.3), 1.6), stroke(line({9.5, 8}, {9.5, 16}), 2.2),
                        stroke(line({14.5, 8}, {14.5, 16}), 2.2)});
       }},
      {"cup.and.saucer",
       [] {
         Path cup;
         // A flat rim from x 4 to 18 and straight sides down to y 11, then two curves that meet at
         // the bottom centre (11, 18); close returns up the left side.
         cup.moveTo({4, 7});
         cup.lineTo({18, 7});
         cup.lineTo({18, 11});
         cup.curveTo({18, 15.5}, {15, 18}, {11, 18});
         cup.curveTo({7, 18}, {4, 15.5}, {4, 11});
         cup.close();
         Path handle;
         handle.moveTo({18, 8.5});
         // The handle leaves the right wall at y 8.5, bulges outward and comes back to x 17.5 at y
         // 14, just inside the wall.
         handle.curveTo({22.5, 8.5}, {22.5, 14}, {17.5, 14});
         std::vector<Part> parts{stroke(cup, 1.7), stroke(handle, 1.6), stroke(line({2, 21}, {20, 21}), 1.7)};
         // Two short strokes above the rim, clear of it by 2.5 units.
         parts.push_back(stroke(line({8, 2}, {8, 4.5}), 1.4));
         parts.push_back(stroke(line({12, 2}, {12, 4.5}), 1.4));
         return Symbol("cup.and.saucer", {24, 24}, std::move(parts));
       }},
      {"info.circle",
       [] {
         return Symbol("info.circle", {24, 24},
                       {stroke(circle({12, 12}, 10.3), 1.6), fill(circle({12, 7.3}, 1.4)), stroke(line({12, 11}, {12, 17.5}), 2)});
       }},
      {"questionmark.circle",
       [] {
         // The hook of the question mark goes over the top and down the right side to the stem end
         // at (12.1, 14.2). The dot is a separate filled circle centred 3.4 units lower.
         Path q;
         q.moveTo({8.8, 9.4});
         q.curveTo({8.8, 7.2}, {10.3, 5.8}, {12.2, 5.8});
         q.curveTo({14.2, 5.8}, {15.5, 7.1}, {15.5, 8.9});
         q.curveTo({15.5, 11.6}, {12.1, 11.8}, {12.1, 14.2});
         return Symbol("questionmark.circle", {24, 24},
                       {stroke(circle({12, 12}, 10.3), 1.6), stroke(q, 1.9), fill(circle({12.1, 17.6}, 1.3))});
       }},
      {"power",
       [] {
         // The arc runs clockwise from −60° through 90° (straight down) to 240°, leaving a 60°
         // opening centred on straight up. The stem from y 2.5 to 11.5 passes through that
         // opening, where the ring's top would be at 13 − 8.5 = 4.5.
         return Symbol("power", {24, 24},
                       {stroke(arc({12, 13}, 8.5, deg(-60), deg(240)), 2), stroke(line({12, 2.5}, {12, 11.5}), 2)});
       }},
      {"circle.lefthalf.filled",
       [] {
         Path half;
         // The arc goes from 90° (bottom) clockwise through 180° (left) to 270° (top). close then
         // draws the vertical diameter back down, and the result is filled as the left half.
         half.addArc({12, 12}, 10.3, deg(90), deg(270), true);
         half.close();
         return Symbol("circle.lefthalf.filled", {24, 24}, {stroke(circle({12, 12}, 10.3), 1.6), fill(half)});
       }},
      {"gearshape",
       [] {
         Path gear;
         // Eight teeth 45° apart, each a flat top spanning ±11° at radius 10.5. The outline then
         // drops to radius 8 six degrees past the tooth and runs to six degrees before the next
         // one, where the next tooth's lineTo climbs back. For i = 0 the root spans 17° to 28° and
         // the next tooth starts at 34°.
         for (int i = 0; i < 8; ++i) {
           double a = deg(i * 45.0);
           double w = deg(11);
           auto at = [](double ang, double r) { return Point{12 + r * std::cos(ang), 12 + r * std::sin(ang)}; };
           // Only the first tooth starts the subpath; the close after the loop joins the last root
           // point back to it.
           if (i == 0)
             gear.moveTo(at(a - w, 10.5));
           else
             gear.lineTo(at(a - w, 10.5));
           gear.lineTo(at(a + w, 10.5));
           gear.lineTo(at(a + w + deg(6), 8));
           gear.lineTo(at(a + deg(45) - w - deg(6), 8));
         }
         gear.close();
         return Symbol("gearshape", {24, 24}, {stroke(gear, 1.6), stroke(circle({12, 12}, 3.3), 1.6)});
       }},
      {"macwindow",
       [] {
         return Symbol("macwindow", {26, 24},
                       {stroke(Path::roundedRect({2, 3.5, 22, 17}, 3), 1.6), stroke(line({2, 8.5}, {24, 8.5}), 1.4)});
       }},
      {"leaf",
       [] {
         Path leaf;
         leaf.moveTo({4, 20});
         leaf.curveTo({3, 10}, {10, 4}, {21, 3.5});
         leaf.curveTo({21.5, 14}, {15, 21}, {5.5, 19});
         leaf.close();
         Path vein;
         vein.moveTo({2.5, 22});
         vein.curveTo({7, 16}, {11, 12}, {16, 8.5});
         return Symbol("leaf", {24, 24}, {stroke(leaf, 1.6), stroke(vein, 1.5)});
       }},
      {"target",
       [] {
         return Symbol("target", {24, 24},
                       {stroke(circle({12, 12}, 10.3), 1.6), stroke(circle({12, 12}, 6.2), 1.6), fill(circle({12, 12}, 2.3))});
       }},
      {"flame",
       [] {
         Path f;
         f.moveTo({12, 22});
         f.curveTo({7, 22}, {4.5, 18.5}, {4.5, 15});
         f.curveTo({4.5, 10.5}, {8.5, 8.5}, {9.5, 2.5});
         f.curveTo({13, 4.5}, {15, 8}, {14.5, 11});
         f.curveTo({16, 10}, {16.8, 8.6}, {17, 7.5});
         f.curveTo({18.7, 9.6}, {19.5, 12.5}, {19.5, 15});
         f.curveTo({19.5, 18.8}, {16.5, 22}, {12, 22});
         f.close();
         return Symbol("flame", {24, 24}, {stroke(f, 1.6)});
       }},
      {"lock",
       [] {
         Path shackle;
         // The shackle's legs end at y 10.5, the top edge of the filled body, so the two parts
         // meet.
         shackle.moveTo({7.5, 10.5});
         shackle.lineTo({7.5, 7.5});
         shackle.curveTo({7.5, 4.6}, {9.5, 2.5}, {12, 2.5});
         shackle.curveTo({14.5, 2.5}, {16.5, 4.6}, {16.5, 7.5});
         shackle.lineTo({16.5, 10.5});
         return Symbol("lock", {24, 24}, {stroke(shackle, 2), fill(Path::roundedRect({4.5, 10.5, 15, 11.5}, 2.2))});
       }},
  };
  return kSymbols;
}

}  // namespace

// The last step of the lookup chain, so a name unknown here gives no symbol at all.
std::optional<Symbol> menuSymbolNamed(std::string_view name) {
  const auto& r = registry();
  auto it = r.find(name);
  if (it == r.end()) return std::nullopt;
  return it->second();
}

std::vector<std::string> menuSymbolNames() {
  std::vector<std::string> out;
  // Names come in the map's sorted order.
  for (const auto& [name, make] : registry()) out.push_back(name);
  return out;
}

}  // namespace platform::graphics::detail
