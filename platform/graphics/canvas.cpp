/*
 * Draws with cairo on an ARGB32 image surface whose pixel size is the point size times the scale,
 * with user space in points. A canvas that failed to build has no Impl, and every call on it does
 * nothing; drawing calls also drop non-finite or degenerate input instead of passing it on. Impl
 * counts the saves made through save() and, for each open layer, the count at which it began, so
 * restore() never goes below a layer's start. Layers are cairo groups: on ending, the popped
 * group's pixels are changed in place by the effects and then painted back.
 */
#include "platform/graphics/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/detail/cairo_bridge.hpp"

namespace platform::graphics {

namespace {

// A canvas over 16384 pixels on a side or 64e6 pixels in all is refused: 10000 by 10000 passes
// each side but not the total.
constexpr int kMaxSide = 16384;
constexpr double kMaxPixels = 64e6;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// NaN and infinities become 0; everything else is held to 0...1.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// An enum value outside the switch falls back to plain source-over.
cairo_operator_t operatorFor(BlendMode m) {
  switch (m) {
    case BlendMode::Normal:
      return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::SourceIn:
      return CAIRO_OPERATOR_IN;
    case BlendMode::SourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationIn:
      return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

void addStops(cairo_pattern_t* p, const std::vector<GradientStop>& stops) {
  for (const auto& s : stops)
    cairo_pattern_add_color_stop_rgba(p, clamp01(s.location), clamp01(s.color.red), clamp01(s.color.green),
                                      clamp01(s.color.blue), clamp01(s.color.alpha));
}

// Pixels per point of the current transform (its mean scale).
double devicePixelsPerPoint(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The square root of the absolute determinant is the geometric mean of the axis scales: scaling
  // by 2 and 8 gives 4, and a rotation leaves it unchanged.
  return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

// Three box blurs in a row come close to a Gaussian of deviation `sigma` (pixels). Works on the four
// premultiplied channels alike, within the surface, and only as far around the drawn pixels as the blur
// reaches: a small shape on a large layer costs its own size, not the layer's.
void boxBlur(cairo_surface_t* s, double sigma) {
  // Written as !(sigma > 0.2) so that NaN is turned away too.
  if (!(sigma > 0.2)) return;
  // Flushing before reading and marking dirty at the end keep cairo's view of the surface in step
  // with the direct pixel writes.
  cairo_surface_flush(s);
  int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned char* surfaceData = cairo_image_surface_get_data(s);
  if (!surfaceData || sw <= 0 || sh <= 0) return;
  sigma = std::min(sigma, 256.0);
  // Box widths for three passes (Kovesi's boxes for a Gaussian).
  double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  // Trace for sigma 2: ideal is sqrt(17), about 4.12, so wl is 3 (4 made odd) and wu is 5; mIdeal
  // is -24/-16 = 1.5, rounded to m = 2, giving radii 1, 1 and 2. For sigma 0.5 every radius is 0
  // and the passes change nothing.
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3.0 * 3) / (-4.0 * wl - 4);
  int m = int(std::lround(mIdeal));
  std::vector<int> radii;
  for (int i = 0; i < 3; ++i) radii.push_back(((i < m ? wl : wu) - 1) / 2);

  // The drawn pixels' bounds, grown by how far the three passes spread them: outside, everything stays 0.
  int minX = sw, minY = sh, maxX = -1, maxY = -1;
  for (int y = 0; y < sh; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(surfaceData + std::size_t(y) * stride);
    for (int x = 0; x < sw; ++x) {
      if (!row[x]) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  // A fully transparent surface stays as it is.
  if (maxX < 0) return;
  const int spread = radii[0] + radii[1] + radii[2];
  const int x0 = std::max(0, minX - spread), y0 = std::max(0, minY - spread);
  // Grown by the sum of the radii (4 in the sigma 2 trace) and cut to the surface; `data` and `at`
  // address pixels from the region's corner.
  const int w = std::min(sw, maxX + spread + 1) - x0, h = std::min(sh, maxY + spread + 1) - y0;
  unsigned char* data = surfaceData + std::size_t(y0) * stride + std::size_t(x0) * 4;

  // One line at a time, with `r` + 1 zeros on either side, so the running sums need no bounds checks.
  const int maxRadius = std::max({radii[0], radii[1], radii[2]});
  // `padded` needs n + 2r + 2 slots: `line` starts r + 1 in, and the window reads from r before
  // index 0 to r + 1 past the last.
  std::vector<std::uint32_t> padded(std::size_t(std::max(w, h) + 2 * maxRadius + 2)), out(std::max(w, h));
  auto pass = [&](int count, int n, auto get, auto set, int r) {
    if (r <= 0) return;
    // Zeroed once per pass: every line overwrites only the same n slots, so the margins stay zero
    // and whatever lies past the region or surface edge counts as transparent.
    std::fill(padded.begin(), padded.end(), 0u);
    std::uint32_t* line = padded.data() + r + 1;
    const long span = 2 * r + 1;
    for (int j = 0; j < count; ++j) {
      for (int i = 0; i < n; ++i) line[i] = get(j, i);
      long sum[4] = {0, 0, 0, 0};
      for (int i = -r; i <= r; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += long((line[i] >> (8 * c)) & 0xff);
      for (int i = 0; i < n; ++i) {
        std::uint32_t px = 0;
        // A rounded average per channel; averaging keeps each colour at most its alpha, so the
        // pixels stay premultiplied.
        for (int c = 0; c < 4; ++c) px |= std::uint32_t((sum[c] + span / 2) / span) << (8 * c);
        out[i] = px;
        // Slides the window one step, adding the pixel that enters at i + r + 1 and dropping the
        // one that leaves at i - r.
        const std::uint32_t in = line[i + r + 1], gone = line[i - r];
        for (int c = 0; c < 4; ++c) sum[c] += long((in >> (8 * c)) & 0xff) - long((gone >> (8 * c)) & 0xff);
      }
      for (int i = 0; i < n; ++i) set(j, i, out[i]);
    }
  };
  auto at = [&](int x, int y) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride)[x];
  };
  // Each radius gets a horizontal pass over the rows, then a vertical pass over the columns.
  for (int r : radii) {
    pass(
        h, w, [&](int y, int x) { return at(x, y); }, [&](int y, int x, std::uint32_t v) { at(x, y) = v; }, r);
    pass(
        w, h, [&](int x, int y) { return at(x, y); }, [&](int x, int y, std::uint32_t v) { at(x, y) = v; }, r);
  }
  cairo_surface_mark_dirty(s);
}

// Replaces every pixel of the whole surface with f of it, bracketed by flush and mark-dirty as in
// the blur.
template <typename F>
void forEachPixel(cairo_surface_t* s, F f) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  if (!data) return;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) row[x] = f(row[x]);
  }
  cairo_surface_mark_dirty(s);
}

// Copies row by row because the two strides can differ, and takes over the device offset so the
// copy, read through the group pattern's matrix, lines up with the group.
cairo_surface_t* copyOf(cairo_surface_t* s) {
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  int ss = cairo_image_surface_get_stride(s), cs = cairo_image_surface_get_stride(c);
  unsigned char *src = cairo_image_surface_get_data(s), *dst = cairo_image_surface_get_data(c);
  if (src && dst)
    for (int y = 0; y < h; ++y) std::memcpy(dst + std::size_t(y) * cs, src + std::size_t(y) * ss, std::size_t(w) * 4);
  cairo_surface_mark_dirty(c);
  double dx, dy;
  cairo_surface_get_device_offset(s, &dx, &dy);
  cairo_surface_set_device_offset(c, dx, dy);
  return c;
}

}  // namespace

namespace detail {

// A colour is set directly with clamped channels; a gradient with a non-finite point or radius
// becomes a fully transparent source, so the shape draws nothing.
void setSource(cairo_t* cr, const Paint& paint) {
  if (auto* c = std::get_if<Color>(&paint)) {
    cairo_set_source_rgba(cr, clamp01(c->red), clamp01(c->green), clamp01(c->blue), clamp01(c->alpha));
    return;
  }
  cairo_pattern_t* p = nullptr;
  bool extend = true;
  if (auto* g = std::get_if<LinearGradient>(&paint)) {
    if (!finite(g->start) || !finite(g->end)) return cairo_set_source_rgba(cr, 0, 0, 0, 0);
    p = cairo_pattern_create_linear(g->start.x, g->start.y, g->end.x, g->end.y);
    addStops(p, g->stops);
    extend = g->extend;
  } else if (auto* g = std::get_if<RadialGradient>(&paint)) {
    double r0 = std::max(0.0, g->startRadius), r1 = std::max(0.0, g->endRadius);
    if (!finite(g->center) || !std::isfinite(r0) || !std::isfinite(r1)) return cairo_set_source_rgba(cr, 0, 0, 0, 0);
    p = cairo_pattern_create_radial(g->center.x, g->center.y, r0, g->center.x, g->center.y, r1);
    addStops(p, std::get<RadialGradient>(paint).stops);
    extend = g->extend;
  }
  // With extend the end colours continue past the gradient; without it the area beyond stays
  // transparent.
  cairo_pattern_set_extend(p, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_set_source(cr, p);
  // The context keeps its own reference, so the local one is released at once.
  cairo_pattern_destroy(p);
}

void appendPath(cairo_t* cr, const Path& path) {
  // A single non-finite point anywhere discards the whole path, leaving the context with an empty
  // one before anything is added.
  for (const auto& e : path.elements()) {
    // The points each element uses: three for a cubic, none for a close, one otherwise.
    int n = e.op == Path::Op::Cubic ? 3 : e.op == Path::Op::Close ? 0 : 1;
    for (int i = 0; i < n; ++i)
      if (!finite(e.p[i])) return cairo_new_path(cr);
  }
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case Path::Op::Move:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Op::Line:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Op::Cubic:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      case Path::Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

}  // namespace detail

struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Size size;
  double scale = 1;
  // Open save() calls across all layers; the save inside push_group is not counted.
  int saves = 0;
  std::vector<int> layers;  // saves open when each layer began

  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // 0 outside any layer, else the count recorded when the innermost layer began.
  int floorOfSaves() const { return layers.empty() ? 0 : layers.back(); }

  void unwindSaves() {
    // A layer begun at 2 saves, with two more save() calls still open, is restored twice back to 2
    // so the group can be popped.
    while (saves > floorOfSaves()) {
      cairo_restore(cr);
      --saves;
    }
  }

  // Puts a popped layer back with its effects.
  void composite(cairo_pattern_t* pattern, const LayerEffects& fx) {
    cairo_surface_t* group = nullptr;
    // A group that is not an image surface has no pixels to edit, so it is painted with opacity
    // alone and the other effects are skipped.
    if (cairo_pattern_get_surface(pattern, &group) != CAIRO_STATUS_SUCCESS || !group ||
        cairo_surface_get_type(group) != CAIRO_SURFACE_TYPE_IMAGE) {
      cairo_set_source(cr, pattern);
      cairo_paint_with_alpha(cr, clamp01(fx.opacity));
      return;
    }
    // Blur and shadow radii are given in points and converted to pixels with the current
    // transform's scale.
    double pxPerPt = devicePixelsPerPoint(cr);
    if (fx.desaturate) {
      forEachPixel(group, [](std::uint32_t p) {
        // A weighted sum of the premultiplied channels; the weights add up to 1, so the grey stays
        // at most alpha.
        double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        auto l = std::uint32_t(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
        return (p & 0xff000000u) | (l << 16) | (l << 8) | l;
      });
    }
    if (fx.tint) {
      Color t = *fx.tint;
      double tr = clamp01(t.red), tg = clamp01(t.green), tb = clamp01(t.blue), ta = clamp01(t.alpha);
      forEachPixel(group, [&](std::uint32_t p) {
        // The new alpha is pixel alpha times tint alpha, and each channel is the tint colour
        // premultiplied by it: alpha 200 under a half-transparent pure red tint becomes alpha 100,
        // red 100, green and blue 0.
        double a = ((p >> 24) & 0xff) * ta;
        auto ch = [&](double c) { return std::uint32_t(std::lround(c * a)); };
        return (std::uint32_t(std::lround(a)) << 24) | (ch(tr) << 16) | (ch(tg) << 8) | ch(tb);
      });
    }
    // The effects change the group in this order, so the shadow below copies pixels that are
    // already desaturated, tinted and blurred.
    if (fx.blur > 0 && std::isfinite(fx.blur)) boxBlur(group, fx.blur * pxPerPt);
    double opacity = clamp01(fx.opacity);
    if (fx.shadow && fx.shadow->color.alpha > 0 && finite(fx.shadow->offset)) {
      cairo_surface_t* shade = copyOf(group);
      double radius = std::isfinite(fx.shadow->radius) ? std::max(0.0, fx.shadow->radius) : 0;
      // Half the shadow radius serves as the blur deviation.
      boxBlur(shade, radius / 2 * pxPerPt);
      cairo_pattern_t* mask = cairo_pattern_create_for_surface(shade);
      cairo_matrix_t m;
      cairo_pattern_get_matrix(pattern, &m);
      // The mask is read through the group's own matrix so it lands where the group would, and the
      // translate then shifts it by the offset.
      cairo_pattern_set_matrix(mask, &m);
      cairo_save(cr);
      cairo_translate(cr, fx.shadow->offset.x, fx.shadow->offset.y);
      const Color& c = fx.shadow->color;
      // The shadow's alpha is scaled by the layer opacity, and it is drawn with the operator in
      // force rather than the blend mode, beneath the layer painted next.
      cairo_set_source_rgba(cr, clamp01(c.red), clamp01(c.green), clamp01(c.blue), clamp01(c.alpha) * opacity);
      cairo_mask(cr, mask);
      cairo_restore(cr);
      cairo_pattern_destroy(mask);
      cairo_surface_destroy(shade);
    }
    cairo_save(cr);
    // The blend mode applies only to the layer itself; the save keeps it from outlasting this
    // call.
    cairo_set_operator(cr, operatorFor(fx.blend));
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
  }
};

namespace detail {
cairo_t* CanvasAccess::context(Canvas& canvas) { return canvas.impl_ ? canvas.impl_->cr : nullptr; }
}  // namespace detail

Canvas::Canvas(Size size, double scale) {
  // A non-finite or non-positive size or scale leaves impl_ null, so isValid is false.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !std::isfinite(scale) || size.width <= 0 ||
      size.height <= 0 || scale <= 0)
    return;
  // The small subtraction keeps float error from adding a pixel: 1.1 times 10 is
  // 11.000000000000002 in doubles and still gives 11.
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  if (pw > kMaxSide || ph > kMaxSide || pw * ph > kMaxPixels) return;
  auto impl = std::make_unique<Impl>();
  impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph));
  // On failure the Impl is dropped along with its surface, and the canvas stays invalid.
  if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return;
  impl->cr = cairo_create(impl->surface);
  cairo_scale(impl->cr, scale, scale);
  cairo_set_fill_rule(impl->cr, CAIRO_FILL_RULE_WINDING);
  impl->size = size;
  impl->scale = scale;
  impl_ = std::move(impl);
}

Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

bool Canvas::isValid() const { return impl_ != nullptr; }
Size Canvas::size() const { return impl_ ? impl_->size : Size{}; }
double Canvas::scale() const { return impl_ ? impl_->scale : 1; }
int Canvas::layerDepth() const { return impl_ ? int(impl_->layers.size()) : 0; }

void Canvas::save() {
  if (!impl_) return;
  cairo_save(impl_->cr);
  ++impl_->saves;
}

void Canvas::restore() {
  // Never restores past the saves that were open when the innermost layer began.
  if (!impl_ || impl_->saves <= impl_->floorOfSaves()) return;
  cairo_restore(impl_->cr);
  --impl_->saves;
}

void Canvas::translate(double dx, double dy) {
  if (impl_ && std::isfinite(dx) && std::isfinite(dy)) cairo_translate(impl_->cr, dx, dy);
}

void Canvas::rotate(double radians) {
  if (impl_ && std::isfinite(radians)) cairo_rotate(impl_->cr, radians);
}

void Canvas::scaleBy(double sx, double sy) {
  if (!impl_ || !std::isfinite(sx) || !std::isfinite(sy)) return;
  // A zero scale would leave the context unusable for good; a tiny one draws nothing visible instead.
  auto keep = [](double s) { return std::fabs(s) < 1e-9 ? (s < 0 ? -1e-9 : 1e-9) : s; };
  cairo_scale(impl_->cr, keep(sx), keep(sy));
}

void Canvas::concat(const AffineTransform& t) {
  if (!impl_) return;
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  // Inverted on a copy because cairo_matrix_invert works in place. A singular matrix such as a, b,
  // c, d = 1, 2, 2, 4 is refused, and so is any non-finite entry, since it makes the sum
  // non-finite.
  cairo_matrix_t probe = m;
  if (!std::isfinite(t.a + t.b + t.c + t.d + t.tx + t.ty) || cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS)
    return;
  cairo_transform(impl_->cr, &m);
}

void Canvas::clip(const Path& path, FillRule rule) {
  if (!impl_) return;
  cairo_new_path(impl_->cr);
  // The clip intersects with the current one and lasts until the enclosing restore; a path with a
  // non-finite point clips to nothing.
  detail::appendPath(impl_->cr, path);
  cairo_set_fill_rule(impl_->cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(impl_->cr);
}

void Canvas::fill(const Path& path, const Paint& paint, FillRule rule) {
  if (!impl_ || path.isEmpty()) return;
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  detail::appendPath(cr, path);
  detail::setSource(cr, paint);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
  if (!impl_ || path.isEmpty() || !(style.width > 0) || !std::isfinite(style.width)) return;
  cairo_t* cr = impl_->cr;
  // Save and restore keep the width, cap, join, miter limit and dash from leaking into later
  // drawing.
  cairo_save(cr);
  cairo_new_path(cr);
  detail::appendPath(cr, path);
  detail::setSource(cr, paint);
  cairo_set_line_width(cr, style.width);
  cairo_set_line_cap(cr, style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
  // A miter limit below 1, or one that is not finite, falls back to 10.
  cairo_set_miter_limit(cr, std::isfinite(style.miterLimit) && style.miterLimit >= 1 ? style.miterLimit : 10);
  // A dash is used only when it is non-empty, its phase is finite, every entry is finite and
  // non-negative, and the sum is positive; {0, 0} strokes solid.
  bool dashOk = !style.dash.empty() && std::isfinite(style.dashPhase);
  double dashSum = 0;
  for (double d : style.dash) {
    if (!std::isfinite(d) || d < 0)
      dashOk = false;
    else
      dashSum += d;
  }
  if (dashOk && dashSum > 0) cairo_set_dash(cr, style.dash.data(), int(style.dash.size()), style.dashPhase);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Canvas::drawImage(const Image& image, const Rect& rect, double opacity) {
  cairo_surface_t* s = detail::ImageAccess::surface(image);
  if (!impl_ || !s || rect.isEmpty() || !std::isfinite(rect.x + rect.y + rect.width + rect.height)) return;
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr);
  cairo_translate(cr, rect.x, rect.y);
  // After clipping to the rect, the pixel grid is scaled onto it: a 200-pixel-wide image in a
  // 100-point rect gets 0.5.
  cairo_scale(cr, rect.width / image.pixelWidth(), rect.height / image.pixelHeight());
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels, so filtering at the border does not fade into transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, clamp01(opacity));
  cairo_restore(cr);
}

void Canvas::beginLayer() {
  if (!impl_) return;
  cairo_push_group(impl_->cr);
  // Records the save count as the floor that restore() may not pass inside this layer.
  impl_->layers.push_back(impl_->saves);
}

void Canvas::endLayer(const LayerEffects& effects) {
  if (!impl_ || impl_->layers.empty()) return;
  impl_->unwindSaves();
  cairo_pattern_t* p = cairo_pop_group(impl_->cr);
  impl_->layers.pop_back();
  impl_->composite(p, effects);
  cairo_pattern_destroy(p);
}

void Canvas::endMaskedLayer(const LayerEffects& effects) {
  // The layer begun last is the mask and the one before it is the content; with fewer than two
  // open layers this behaves as endLayer.
  if (!impl_ || impl_->layers.size() < 2) return endLayer(effects);
  cairo_t* cr = impl_->cr;
  impl_->unwindSaves();
  cairo_pattern_t* mask = cairo_pop_group(cr);
  impl_->layers.pop_back();
  impl_->unwindSaves();
  cairo_pattern_t* content = cairo_pop_group(cr);
  impl_->layers.pop_back();
  cairo_push_group(cr);
  cairo_set_source(cr, content);
  // The content is painted through the mask's alpha into a new group, which is then composited
  // with the effects like any layer.
  cairo_mask(cr, mask);
  cairo_pattern_t* masked = cairo_pop_group(cr);
  impl_->composite(masked, effects);
  cairo_pattern_destroy(masked);
  cairo_pattern_destroy(content);
  cairo_pattern_destroy(mask);
}

Image Canvas::makeImage() const {
  if (!impl_) return {};
  // Open layers still draw into their groups, so only what has been composited back reaches the
  // copy.
  cairo_surface_flush(impl_->surface);
  int w = cairo_image_surface_get_width(impl_->surface), h = cairo_image_surface_get_height(impl_->surface);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, impl_->surface, 0, 0);
  // SOURCE replaces the blank copy's pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return detail::ImageAccess::adopt(copy, impl_->scale);
}

}  // namespace platform::graphics
