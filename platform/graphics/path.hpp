#pragma once
// Vector paths: straight lines and cubic curves in subpaths. Arcs, ellipses and rounded corners are kept
// as cubic curves, so every path can be transformed and trimmed the same way.
#include <optional>
#include <vector>

#include "platform/graphics/geometry.hpp"

namespace platform::graphics {

// Circular corners, or the smoother "continuous" corners whose curvature starts gently along the edge.
enum class CornerStyle { Circular, Continuous };

class Path {
 public:
  enum class Op { Move, Line, Cubic, Close };
  struct Element {
    Op op;
    Point p[3];  // move/line: p[0]; cubic: control 1, control 2, end
  };

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  void quadTo(Point c, Point end);
  void close();

  // Arc of a circle from `start` to `end` (radians, 0 along +x). `clockwise` means on screen (angles
  // growing, y down). Joined to the current point with a line, or starts a subpath when there is none.
  void addArc(Point center, double radius, double start, double end, bool clockwise = true);
  void addRect(const Rect& r);
  // Starts at the rightmost point and runs clockwise on screen.
  void addEllipse(const Rect& r);
  void addRoundedRect(const Rect& r, double radius, CornerStyle style = CornerStyle::Circular);
  // Corner radius half the shorter side.
  void addCapsule(const Rect& r, CornerStyle style = CornerStyle::Circular);
  void addPath(const Path& other, const AffineTransform& t = {});

  static Path rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
  }
  static Path ellipse(const Rect& r) {
    Path p;
    p.addEllipse(r);
    return p;
  }
  static Path roundedRect(const Rect& r, double radius, CornerStyle s = CornerStyle::Circular) {
    Path p;
    p.addRoundedRect(r, radius, s);
    return p;
  }
  static Path capsule(const Rect& r, CornerStyle s = CornerStyle::Circular) {
    Path p;
    p.addCapsule(r, s);
    return p;
  }

  Path transformed(const AffineTransform& t) const;
  // The part of the path between the fractions `from` and `to` of its length (each clamped to 0...1),
  // open at both ends. Nothing when `to` <= `from`.
  Path trimmed(double from, double to) const;
  double length() const;
  // Bounds of all points, controls included; an empty rect for an empty path.
  Rect bounds() const;

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<Point> currentPoint() const;

 private:
  std::vector<Element> elements_;
  Point start_{};  // start of the current subpath
  bool hasCurrent_ = false;
  Point current_{};
};

}  // namespace platform::graphics
