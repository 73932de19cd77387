/*
 * Plain value types for 2D geometry in points, with y growing downwards. Rect keeps its origin and
 * size exactly as given, even when the size is negative. AffineTransform stores the six
 * coefficients of a 2×3 matrix, and `then` composes two transforms in the order they are applied.
 */
#pragma once
// Points, sizes, rectangles and affine transforms in points (y grows downwards, as on screen).
#include <algorithm>
#include <cmath>

namespace platform::graphics {

inline constexpr double kPi = 3.14159265358979323846;

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double k) const { return {x * k, y * k}; }
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  Rect() = default;
  Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
  Rect(Point o, Size s) : x(o.x), y(o.y), width(s.width), height(s.height) {}
  friend bool operator==(const Rect&, const Rect&) = default;

  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point center() const { return {midX(), midY()}; }
  // Written as !(w > 0) so that NaN sizes count as empty, as do zero and negative ones.
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  // The rectangle is half-open: Rect(0, 0, 10, 10) contains (0, 0) but not (10, 5).
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  // Positive insets shrink each side. Insets larger than half the size leave a negative width or
  // height, which isEmpty then reports.
  Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  // Empty rectangles are not skipped, so a union with Rect() pulls the origin towards (0, 0).
  Rect unionWith(const Rect& o) const {
    double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
  }
};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

  static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Positive angles turn clockwise on screen.
  static AffineTransform rotation(double radians) {
    double cs = std::cos(radians), sn = std::sin(radians);
    // With y pointing down, (1, 0) maps to (cos, sin), so at π/2 it lands on (0, 1), which is a
    // clockwise turn on screen.
    return {cs, sn, -sn, cs, 0, 0};
  }
  // This transform applied first, then `o`.
  AffineTransform then(const AffineTransform& o) const {
    // This is the matrix product with `o` on the outside. For example, translation(5,
    // 0).then(scaling(2, 2)) maps (0, 0) to (10, 0).
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The comparison is exact, so a rotation by 2π is not identity because of rounding.
  bool isIdentity() const { return *this == AffineTransform{}; }
};

}  // namespace platform::graphics
