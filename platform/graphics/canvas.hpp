#pragma once
// A drawing surface in points over a bitmap: paths filled and stroked with colours or gradients, clipping,
// transforms, images, and layers that are composited back with opacity, a blend mode, a blur, a tint or a
// shadow. Not thread-safe: one canvas belongs to one thread at a time.
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/graphics/geometry.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/path.hpp"

namespace platform::graphics {

struct GradientStop {
  double location = 0;  // 0...1
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Before the first stop and after the last the end colours continue, unless `extend` is false (then
// nothing is painted there). No stops paint nothing.
struct LinearGradient {
  Point start, end;
  std::vector<GradientStop> stops;
  bool extend = true;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
  Point center;
  double startRadius = 0, endRadius = 0;
  std::vector<GradientStop> stops;
  bool extend = true;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

using Paint = std::variant<Color, LinearGradient, RadialGradient>;

enum class FillRule { Winding, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
  double width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dash;
  double dashPhase = 0;
  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

enum class BlendMode {
  Normal,
  Multiply,
  Screen,
  Overlay,
  SourceIn,
  SourceAtop,
  DestinationIn,
  DestinationOut,
  PlusLighter
};

struct Shadow {
  Color color = Color::black(0.33);
  double radius = 0;  // blur radius in points (a Gaussian of deviation radius / 2)
  Point offset{};
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// How a layer goes back onto what lies below it, applied in this order: desaturate, tint, blur, then the
// shadow (from the result's opacity), then the layer at `opacity` with `blend`.
struct LayerEffects {
  double opacity = 1;
  BlendMode blend = BlendMode::Normal;
  double blur = 0;  // Gaussian deviation in points
  std::optional<Shadow> shadow{};
  std::optional<Color> tint{};  // every pixel becomes this colour, keeping its opacity
  bool desaturate = false;
};

namespace detail {
struct CanvasAccess;
}

class Canvas {
 public:
  // A transparent bitmap of size × scale pixels (rounded up); points are the drawing unit.
  explicit Canvas(Size size, double scale = 1);
  ~Canvas();
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // False when the bitmap could not be made (size not finite, not positive or too large); drawing on an
  // invalid canvas does nothing.
  bool isValid() const;
  Size size() const;
  double scale() const;

  void save();
  void restore();  // unmatched restores are ignored
  void translate(double dx, double dy);
  void rotate(double radians);
  void scaleBy(double sx, double sy);
  void concat(const AffineTransform& t);

  void clip(const Path& path, FillRule rule = FillRule::Winding);
  void fill(const Path& path, const Paint& paint, FillRule rule = FillRule::Winding);
  void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);
  void fillRect(const Rect& rect, const Paint& paint) { fill(Path::rect(rect), paint); }
  // The whole image stretched into `rect`, filtered smoothly.
  void drawImage(const Image& image, const Rect& rect, double opacity = 1);

  // Drawing until the matching endLayer goes into a fresh transparent layer.
  void beginLayer();
  void endLayer(const LayerEffects& effects = {});
  // Two layers are open: the content, and on top of it a mask. The content goes back where the mask is
  // opaque (by the mask's opacity).
  void endMaskedLayer(const LayerEffects& effects = {});
  int layerDepth() const;

  // A copy of the bitmap as it is now (open layers are not included).
  Image makeImage() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct detail::CanvasAccess;
};

}  // namespace platform::graphics
