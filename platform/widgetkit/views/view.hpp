#pragma once
// A small declarative view layer for widgets. Views are immutable values built from leaves (text, shapes,
// images, symbols, canvases) and containers (stacks), then changed by modifiers that each wrap the view in
// a new one: frames, padding, backgrounds and overlays, clipping, offsets, effects, links, and environment
// values (fonts, colours, colour scheme) that reach every view below. layout.hpp turns a view into placed
// frames; render.hpp draws them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/path.hpp"
#include "platform/graphics/symbols.hpp"
#include "platform/graphics/text.hpp"
#include "platform/widgetkit/widget.hpp"

namespace platform::widgetkit {

using graphics::Color;
using graphics::CornerStyle;
using graphics::Font;
using graphics::FontWeight;
using graphics::Point;
using graphics::Rect;
using graphics::Size;
using graphics::TextAlignment;

// A point in a view's frame as shares of its width and height: (0, 0) top left, (1, 1) bottom right.
struct UnitPoint {
  double x = 0.5, y = 0.5;
  friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint topTrailing() { return {1, 0}; }
  static constexpr UnitPoint bottomLeading() { return {0, 1}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
};

enum class HorizontalAlignment { Leading, Center, Trailing };
enum class VerticalAlignment { Top, Center, Bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::Center;
  VerticalAlignment vertical = VerticalAlignment::Center;
  friend bool operator==(const Alignment&, const Alignment&) = default;
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() { return {HorizontalAlignment::Center, VerticalAlignment::Top}; }
  static constexpr Alignment bottom() { return {HorizontalAlignment::Center, VerticalAlignment::Bottom}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::Leading, VerticalAlignment::Center}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::Trailing, VerticalAlignment::Center}; }
  static constexpr Alignment topLeading() { return {HorizontalAlignment::Leading, VerticalAlignment::Top}; }
  static constexpr Alignment topTrailing() { return {HorizontalAlignment::Trailing, VerticalAlignment::Top}; }
  static constexpr Alignment bottomLeading() { return {HorizontalAlignment::Leading, VerticalAlignment::Bottom}; }
  static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::Trailing, VerticalAlignment::Bottom}; }
};

// Gradients laid over the frame of the view they paint.
struct LinearGradientStyle {
  std::vector<graphics::GradientStop> stops;
  UnitPoint start = UnitPoint::top(), end = UnitPoint::bottom();
  friend bool operator==(const LinearGradientStyle&, const LinearGradientStyle&) = default;
};
// Colours spread evenly from 0 to 1.
LinearGradientStyle linearGradient(const std::vector<Color>& colors, UnitPoint start, UnitPoint end);

struct RadialGradientStyle {
  std::vector<graphics::GradientStop> stops;
  UnitPoint center = UnitPoint::center();
  double startRadius = 0, endRadius = 0;  // points
  friend bool operator==(const RadialGradientStyle&, const RadialGradientStyle&) = default;
};

// Styles that depend on where they are drawn: the foreground style in force, or the primary colour of
// the colour scheme (black on light, white on dark).
enum class SemanticStyle { Foreground, Primary };

using ShapeStyle = std::variant<Color, LinearGradientStyle, RadialGradientStyle, SemanticStyle>;

enum class ColorScheme { Light, Dark };
enum class RenderingMode { FullColor, Accented, Vibrant };

// Values that reach every view below where they are set.
struct Environment {
  ColorScheme colorScheme = ColorScheme::Light;
  RenderingMode renderingMode = RenderingMode::FullColor;
  WidgetFamily family = WidgetFamily::SystemSmall;

  std::optional<Font> font;              // none: the system font at 13 points
  std::optional<ShapeStyle> foreground;  // none: primary
  int lineLimit = 0;                     // 0: none
  double minimumScaleFactor = 1;
  bool monospacedDigit = false;
  double kerning = 0;
  TextAlignment multilineTextAlignment = TextAlignment::Leading;
  bool imagesDesaturatedWhenAccented = false;

  // Set by stacks for the spacers among their children.
  enum class StackAxis { None, Horizontal, Vertical } stackAxis = StackAxis::None;

  Font resolvedFont() const { return font ? *font : Font::system(13); }
};

class View;

class Shape {
 public:
  enum class Kind { Rectangle, RoundedRectangle, Capsule, Circle, Ellipse, Custom };

  static Shape rectangle() { return Shape(Kind::Rectangle); }
  static Shape roundedRectangle(double cornerRadius, CornerStyle style = CornerStyle::Circular);
  static Shape capsule(CornerStyle style = CornerStyle::Circular);
  // The largest circle centred in the frame.
  static Shape circle() { return Shape(Kind::Circle); }
  static Shape ellipse() { return Shape(Kind::Ellipse); }
  static Shape custom(std::function<graphics::Path(const Rect&)> path);

  // Only the part from `from` to `to` of the outline (shares of its length).
  Shape trim(double from, double to) const;

  Kind kind() const { return kind_; }
  double cornerRadius() const { return radius_; }
  CornerStyle cornerStyle() const { return style_; }
  double trimFrom() const { return from_; }
  double trimTo() const { return to_; }
  graphics::Path path(const Rect& frame) const;

  View fill(ShapeStyle style = SemanticStyle::Foreground) const;
  View stroke(ShapeStyle style, const graphics::StrokeStyle& stroke) const;
  View stroke(ShapeStyle style, double lineWidth) const;
  // A stroke drawn inside the frame (inset by half the line width).
  View strokeBorder(ShapeStyle style, double lineWidth) const;

 private:
  explicit Shape(Kind k) : kind_(k) {}
  Kind kind_;
  double radius_ = 0;
  CornerStyle style_ = CornerStyle::Circular;
  double from_ = 0, to_ = 1;
  double inset_ = 0;
  std::shared_ptr<const std::function<graphics::Path(const Rect&)>> custom_;
};

struct EdgeInsets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
  static EdgeInsets all(double v) { return {v, v, v, v}; }
  static EdgeInsets horizontal(double v) { return {0, v, 0, v}; }
  static EdgeInsets vertical(double v) { return {v, 0, v, 0}; }
};

// Limits of a flexible frame; an infinite maximum takes all the space offered.
struct FrameLimits {
  std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
  std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
};

enum class ContentMode { Fit, Fill };

namespace detail {
class Node;
}

class View {
 public:
  View();  // the empty view: no size, skipped by stacks

  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const;
  View frame(const FrameLimits& limits, Alignment alignment = {}) const;
  View padding(double all) const { return padding(EdgeInsets::all(all)); }
  View padding(const EdgeInsets& insets) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  View layoutPriority(double priority) const;
  // Keeps the width-to-height `ratio` (or the view's own ideal one) while fitting or filling the space.
  View aspectRatio(std::optional<double> ratio, ContentMode mode) const;
  View scaledToFit() const { return aspectRatio(std::nullopt, ContentMode::Fit); }
  View scaledToFill() const { return aspectRatio(std::nullopt, ContentMode::Fill); }
  // Image views only: stretched to the space offered instead of their own size.
  View resizable() const;

  View background(const View& view, Alignment alignment = {}) const;
  View background(const ShapeStyle& style) const;
  View background(const ShapeStyle& style, const Shape& shape) const;
  View overlay(const View& view, Alignment alignment = {}) const;

  View clipShape(const Shape& shape) const;
  View clipped() const { return clipShape(Shape::rectangle()); }
  View mask(const View& mask, Alignment alignment = {}) const;
  View offset(double x, double y) const;
  // Takes all the space offered and puts the view's centre at (x, y) in it.
  View position(double x, double y) const;
  View rotationEffect(double radians, UnitPoint anchor = UnitPoint::center()) const;
  View opacity(double opacity) const;
  View shadow(Color color, double radius, double x = 0, double y = 0) const;
  View blur(double radius) const;
  View compositingGroup() const;
  View blendMode(graphics::BlendMode mode) const;

  View font(const Font& font) const;
  View foregroundStyle(const ShapeStyle& style) const;
  View lineLimit(int lines) const;
  View minimumScaleFactor(double factor) const;
  View monospacedDigit() const;
  View kerning(double points) const;
  View multilineTextAlignment(TextAlignment alignment) const;
  View colorScheme(ColorScheme scheme) const;
  View environment(std::function<void(Environment&)> change) const;

  // Opens `url` when clicked (the view is the link's label).
  View link(std::string url) const;
  // The URL the whole widget opens; the outermost one set counts.
  View widgetURL(std::string url) const;
  // Drawn in the accent colour when the widget is rendered accented.
  View widgetAccentable(bool accentable = true) const;
  // Images below are drawn desaturated rather than tinted when the widget is rendered accented.
  View accentedDesaturated() const;
  View allowsHitTesting(bool enabled) const;
  // The widget's background, drawn behind the content over the whole widget (content margins excluded).
  View containerBackground(const View& background) const;
  // A name tests can find the view by.
  View named(std::string name) const;

  const std::shared_ptr<const detail::Node>& node() const { return node_; }
  explicit View(std::shared_ptr<const detail::Node> node) : node_(std::move(node)) {}

 private:
  std::shared_ptr<const detail::Node> node_;
};

View EmptyView();
View Text(std::string text);
// A countdown (or count-up) over [fromMs, toMs], as of the time it is laid out: "m:ss", or "h:mm:ss" from
// an hour on; the whole interval before it starts, 0:00 after it ends.
View TimerText(double fromMs, double toMs, bool countsDown = true);
View VStack(HorizontalAlignment alignment, double spacing, std::vector<View> children);
View HStack(VerticalAlignment alignment, double spacing, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
// Flexible space along its stack's axis; `minLength` none means 8 points.
View Spacer(std::optional<double> minLength = std::nullopt);
View ImageView(const graphics::Image& image);
// A symbol sized by the font in force; an unknown name shows nothing.
View SystemImage(std::string name);
// Symbol and title side by side.
View Label(std::string title, std::string symbolName);
// Draws with the canvas in the view's own coordinates (origin at its top left) and its size.
View CanvasView(std::function<void(graphics::Canvas&, Size)> draw);
// A rectangle filled with `style`, taking all the space offered.
View ColorView(const ShapeStyle& style);
// Builds its content from its own size (it takes all the space offered, content at its top left).
View GeometryReader(std::function<View(Size)> content);
// Builds its content from the environment in force where it stands.
View EnvironmentReader(std::function<View(const Environment&)> content);

}  // namespace platform::widgetkit
