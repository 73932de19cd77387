/*
 * Builds paths as a list of Move, Line, Cubic and Close elements, while tracking the current point
 * and the start of the subpath. Arcs, ellipses, rounded rectangles and quadratics are all turned
 * into cubics. Measuring and trimming walk Segments made from the elements, where each cubic
 * carries cumulative chord lengths at 32 steps. trimmed maps fractions of the total length onto
 * segments and cuts cubics with De Casteljau at a parameter interpolated from that table. Lengths
 * are therefore those of the 32-step polyline.
 */
#include "platform/graphics/path.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace platform::graphics {

namespace {

constexpr double kKappa = 0.5522847498307936;  // circle quadrant as a cubic
constexpr int kSteps = 32;                     // flattening steps per cubic when measuring

double dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Bernstein form of the cubic at parameter t.
Point cubicAt(const Point (&c)[4], double t) {
  double u = 1 - t;
  double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return {b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x, b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// De Casteljau: the part of the cubic from 0 to t (left) and from t to 1 (right).
void split(const Point (&c)[4], double t, Point (&left)[4], Point (&right)[4]) {
  Point p01 = lerp(c[0], c[1], t), p12 = lerp(c[1], c[2], t), p23 = lerp(c[2], c[3], t);
  Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
  Point m = lerp(p012, p123, t);
  left[0] = c[0], left[1] = p01, left[2] = p012, left[3] = m;
  right[0] = m, right[1] = p123, right[2] = p23, right[3] = c[3];
}

// One drawable segment of a path, as the trimming and measuring code walks it.
struct Segment {
  // startsSubpath marks the first segment after a Move or a Close. length is the straight distance
  // for a line, or the polyline sum for a cubic.
  bool cubic = false;
  bool startsSubpath = false;
  Point c[4];                                   // line: c[0] -> c[3]
  std::array<double, kSteps + 1> cumulative{};  // length at t = i / kSteps (cubics)
  double length = 0;
};

std::vector<Segment> segmentsOf(const std::vector<Path::Element>& elements) {
  std::vector<Segment> out;
  Point cur{}, start{};
  // A Move that no segment follows produces nothing. A Close adds the line back to the start, even
  // when it has zero length.
  bool fresh = true;
  for (const auto& e : elements) {
    switch (e.op) {
      case Path::Op::Move:
        cur = start = e.p[0];
        fresh = true;
        break;
      case Path::Op::Line:
      case Path::Op::Close: {
        Point to = e.op == Path::Op::Line ? e.p[0] : start;
        Segment s;
        s.startsSubpath = fresh;
        s.c[0] = cur, s.c[3] = to;
        s.length = dist(cur, to);
        out.push_back(s);
        cur = to;
        // After a Close, the next segment begins a new subpath.
        fresh = e.op == Path::Op::Close;
        break;
      }
      case Path::Op::Cubic: {
        Segment s;
        s.cubic = true;
        s.startsSubpath = fresh;
        s.c[0] = cur, s.c[1] = e.p[0], s.c[2] = e.p[1], s.c[3] = e.p[2];
        Point prev = cur;
        // cumulative[0] stays 0 from value initialisation, and each step adds one chord.
        for (int i = 1; i <= kSteps; ++i) {
          Point p = cubicAt(s.c, double(i) / kSteps);
          s.cumulative[i] = s.cumulative[i - 1] + dist(prev, p);
          prev = p;
        }
        s.length = s.cumulative[kSteps];
        out.push_back(s);
        cur = e.p[2];
        fresh = false;
        break;
      }
    }
  }
  return out;
}

// Curve parameter at which a cubic segment has run `len` of its length.
double paramAt(const Segment& s, double len) {
  // Finds the first step whose cumulative length reaches len, then interpolates linearly inside
  // it. A len halfway between cumulative[3] and cumulative[4] gives 3.5/32. Zero length gives 0,
  // and a len past the end gives 1.
  if (s.length <= 0) return 0;
  for (int i = 1; i <= kSteps; ++i) {
    if (s.cumulative[i] >= len) {
      double span = s.cumulative[i] - s.cumulative[i - 1];
      double f = span > 0 ? (len - s.cumulative[i - 1]) / span : 0;
      return (i - 1 + f) / kSteps;
    }
  }
  return 1;
}

// NaN becomes 0.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

std::optional<Point> Path::currentPoint() const {
  if (!hasCurrent_) return std::nullopt;
  return current_;
}

void Path::moveTo(Point p) {
  elements_.push_back({Op::Move, {p}});
  start_ = current_ = p;
  hasCurrent_ = true;
}

void Path::lineTo(Point p) {
  // Without a current point, a line only moves there.
  if (!hasCurrent_) return moveTo(p);
  elements_.push_back({Op::Line, {p}});
  current_ = p;
}

void Path::curveTo(Point c1, Point c2, Point end) {
  // Without a current point, the curve starts at its first control point.
  if (!hasCurrent_) moveTo(c1);
  elements_.push_back({Op::Cubic, {c1, c2, end}});
  current_ = end;
}

// Degree elevation: each cubic handle lies two-thirds of the way from its end towards c. For (0,
// 0), c = (3, 3) and end (6, 0), this gives (2, 2) and (4, 2).
void Path::quadTo(Point c, Point end) {
  if (!hasCurrent_) moveTo(c);
  Point p0 = current_;
  curveTo(p0 + (c - p0) * (2.0 / 3.0), end + (c - end) * (2.0 / 3.0), end);
}

// current_ returns to the subpath start, and hasCurrent_ stays true.
void Path::close() {
  if (!hasCurrent_) return;
  elements_.push_back({Op::Close, {}});
  current_ = start_;
}

void Path::addArc(Point center, double radius, double start, double end, bool clockwise) {
  if (!std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end)) return;
  radius = std::fabs(radius);
  // Clockwise sweeps become non-negative and counter-clockwise ones non-positive. For example,
  // clockwise from 0 to −π/2 gives 3π/2. Equal angles give a sweep of 0, not a full circle.
  double sweep = end - start;
  if (clockwise) {
    while (sweep < 0) sweep += 2 * kPi;
  } else {
    while (sweep > 0) sweep -= 2 * kPi;
  }
  // Limits the sweep to 32 turns, so at most 128 pieces are made.
  sweep = std::clamp(sweep, -64 * kPi, 64 * kPi);
  auto at = [&](double a) { return Point{center.x + radius * std::cos(a), center.y + radius * std::sin(a)}; };
  Point first = at(start);
  // An existing current point is joined to the arc with a line.
  if (hasCurrent_)
    lineTo(first);
  else
    moveTo(first);
  // Each piece covers at most a quarter turn, so π makes 2 pieces. The 1e-9 stops exact multiples
  // of π/2 from gaining an extra piece through rounding.
  int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / pieces;
  // The handle length ratio for an arc of angle step. For a quarter circle it is about 0.5523,
  // which equals kKappa. It is negative for negative sweeps, which turns the handles around.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    double a0 = start + step * i, a1 = a0 + step;
    Point p0 = at(a0), p1 = at(a1);
    // The handles lie along the tangent (−sin, cos): forwards from p0 and backwards from p1.
    Point c1{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
    Point c2{p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)};
    curveTo(c1, c2, p1);
  }
}

// Always starts a new subpath, and runs clockwise on screen from the top-left corner.
void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}

void Path::addEllipse(const Rect& r) {
  // Four quarter cubics, starting at the rightmost point and passing through the bottom first.
  double rx = r.width / 2, ry = r.height / 2, cx = r.midX(), cy = r.midY();
  double kx = rx * kKappa, ky = ry * kKappa;
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

void Path::addRoundedRect(const Rect& rIn, double radius, CornerStyle style) {
  Rect r = rIn;
  // A negative size is flipped so the corner maths works on a normal rectangle.
  if (r.width < 0) r.x += r.width, r.width = -r.width;
  if (r.height < 0) r.y += r.height, r.height = -r.height;
  double half = std::min(r.width, r.height) / 2;
  // A radius that is non-positive, NaN or infinite, or a degenerate rectangle, gives a plain
  // rectangle.
  if (!(radius > 0) || !std::isfinite(radius) || half <= 0) return addRect(r);
  // Continuous corners run 1.528665 radii along each edge; when that does not fit, circular corners.
  constexpr double kReach = 1.52866483;
  // In a 20×20 rectangle with radius 8, 8 × 1.5287 ≈ 12.2 exceeds 10, so the corners are circular.
  bool continuous = style == CornerStyle::Continuous && radius * kReach <= half;
  radius = std::min(radius, half);
  struct AB {
    double a, b;
  };
  // Points of one corner, as distances back along the incoming edge (a) and forward along the outgoing (b).
  static constexpr AB kContinuous[9] = {{1.08849323, 0},          {0.86840689, 0},          {0.63149399, 0.07491100},
                                        {0.37282392, 0.16906013}, {0.16906013, 0.37282392}, {0.07491100, 0.63149399},
                                        {0, 0.86840689},          {0, 1.08849323},          {0, kReach}};
  // A single cubic from 1 radius back along the incoming edge to 1 radius along the outgoing edge,
  // with both handles 1 − kKappa radii from the corner.
  static constexpr AB kCircular[3] = {{1 - kKappa, 0}, {0, 1 - kKappa}, {0, 1}};
  double reach = continuous ? kReach : 1;
  struct Corner {
    Point k, u, v;
  };
  // Corners run clockwise from the top-right. u is the direction of the incoming edge and v that
  // of the outgoing edge.
  Corner corners[4] = {{{r.maxX(), r.minY()}, {1, 0}, {0, 1}},
                       {{r.maxX(), r.maxY()}, {0, 1}, {-1, 0}},
                       {{r.minX(), r.maxY()}, {-1, 0}, {0, -1}},
                       {{r.minX(), r.minY()}, {0, -1}, {1, 0}}};
  // Moves a radii back along u and b radii forward along v from the corner point k.
  auto pt = [&](const Corner& c, AB ab) { return c.k - c.u * (ab.a * radius) + c.v * (ab.b * radius); };
  // The top-left corner's curve ends exactly here, so the final close adds a zero-length line.
  moveTo({r.minX() + reach * radius, r.minY()});
  for (const Corner& c : corners) {
    lineTo(pt(c, {reach, 0}));
    if (continuous) {
      // Each continuous corner uses three cubics taken from the nine table points.
      for (int i = 0; i < 9; i += 3)
        curveTo(pt(c, kContinuous[i]), pt(c, kContinuous[i + 1]), pt(c, kContinuous[i + 2]));
    } else {
      curveTo(pt(c, kCircular[0]), pt(c, kCircular[1]), pt(c, kCircular[2]));
    }
  }
  close();
}

void Path::addCapsule(const Rect& r, CornerStyle style) {
  // The radius is half the shorter side, with the sign of the size ignored.
  addRoundedRect(r, std::min(std::fabs(r.width), std::fabs(r.height)) / 2, style);
}

void Path::addPath(const Path& other, const AffineTransform& t) {
  // Goes through the public builders, so the current point and subpath start follow the appended
  // elements. A leading Line in `other` turns into a move when this path is empty.
  for (const auto& e : other.elements_) {
    switch (e.op) {
      case Op::Move:
        moveTo(t.apply(e.p[0]));
        break;
      case Op::Line:
        lineTo(t.apply(e.p[0]));
        break;
      case Op::Cubic:
        curveTo(t.apply(e.p[0]), t.apply(e.p[1]), t.apply(e.p[2]));
        break;
      case Op::Close:
        close();
        break;
    }
  }
}

Path Path::transformed(const AffineTransform& t) const {
  Path p;
  p.addPath(*this, t);
  return p;
}

// Includes the closing segments.
double Path::length() const {
  double total = 0;
  for (const auto& s : segmentsOf(elements_)) total += s.length;
  return total;
}

Path Path::trimmed(double from, double to) const {
  Path out;
  from = clamp01(from), to = clamp01(to);
  // An empty or reversed range, after clamping, gives an empty path.
  if (to <= from) return out;
  auto segs = segmentsOf(elements_);
  double total = 0;
  for (const auto& s : segs) total += s.length;
  if (total <= 0) return out;
  double l0 = from * total, l1 = to * total;
  double pos = 0;
  bool drawing = false;
  for (const auto& s : segs) {
    double s0 = pos, s1 = pos + s.length;
    pos = s1;
    // Resetting at each subpath start makes a trim that spans subpaths begin the next one with a
    // moveTo.
    if (s.startsSubpath) drawing = false;
    // Segments outside the range, and zero-length segments, are skipped and break the drawing run.
    // Because the test is strict, a segment ending exactly at l0 still adds a zero-length piece.
    if (s1 < l0 || s0 > l1 || s.length <= 0) {
      drawing = false;
      continue;
    }
    // a and b are the trim's start and end as lengths from the segment's own start.
    double a = std::max(l0, s0) - s0, b = std::min(l1, s1) - s0;
    if (!s.cubic) {
      Point p0 = lerp(s.c[0], s.c[3], a / s.length), p1 = lerp(s.c[0], s.c[3], b / s.length);
      if (!drawing) out.moveTo(p0);
      out.lineTo(p1);
    } else {
      // The cubic is split at t1 first. The left part spans parameters 0 to t1, so it is split
      // again at t0/t1: for t0 = 0.2 and t1 = 0.5 that is 0.4.
      double t0 = paramAt(s, a), t1 = paramAt(s, b);
      Point left[4], right[4], piece[4], rest[4];
      split(s.c, t1, left, right);
      // When t1 is 0, the left part is the single start point.
      if (t1 > 0)
        split(left, t0 / t1, rest, piece);
      else
        std::copy(std::begin(left), std::end(left), piece);
      if (!drawing) out.moveTo(piece[0]);
      out.curveTo(piece[1], piece[2], piece[3]);
    }
    drawing = true;
  }
  return out;
}

// Covers the points of every element, including the cubic control points that enclose each curve,
// so it can be larger than the drawn outline. An empty path gives Rect().
Rect Path::bounds() const {
  if (elements_.empty()) return {};
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& e : elements_) {
    int n = e.op == Op::Cubic ? 3 : e.op == Op::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.p[i].x), y0 = std::min(y0, e.p[i].y);
      x1 = std::max(x1, e.p[i].x), y1 = std::max(y1, e.p[i].y);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform::graphics
