#pragma once
// The layout pass: a view and the size offered to it become a tree of placed frames in the coordinates of
// the whole picture, each with what it draws (text and its resolved style, shapes, images, symbols) and
// the effects and links around it. Tests read this tree; render.hpp draws it.
#include <optional>
#include <string>
#include <vector>

#include "platform/widgetkit/views/family.hpp"
#include "platform/widgetkit/views/view.hpp"

namespace platform::widgetkit {

// A style made concrete where it is drawn: a colour or a gradient in the frame's unit space.
using ResolvedStyle = std::variant<Color, LinearGradientStyle, RadialGradientStyle>;

struct Placed {
  enum class Kind { Group, Text, Shape, Image, Symbol, Canvas };
  Kind kind = Kind::Group;
  Rect frame;        // after offsets, before rotation
  std::string name;  // from named()

  // Text: the string as drawn, the font asked for, the style it was set in and the laid-out lines (whose
  // fontSize() is the size drawn after any shrinking).
  std::string text;
  Font font;
  graphics::TextStyle textStyle;
  graphics::TextLayout layout;

  // Fill of a shape, colour of a text or symbol.
  std::optional<ResolvedStyle> style;
  // Shapes: the outline and, when stroked, the stroke.
  std::optional<Shape> shape;
  std::optional<graphics::StrokeStyle> stroke;
  // Images and symbols.
  graphics::Image image;
  bool desaturateWhenAccented = false;
  std::optional<graphics::Symbol> symbol;
  double symbolWeight = 1;
  std::function<void(graphics::Canvas&, Size)> draw;

  // Group effects, applied around the children in this order: rotation, clip, then the layer (opacity,
  // blend mode, shadow, blur, mask).
  double opacity = 1;
  graphics::BlendMode blend = graphics::BlendMode::Normal;
  std::optional<graphics::Shadow> shadow;
  double blur = 0;
  bool compositingGroup = false;
  std::optional<Shape> clip;  // in this node's frame
  std::vector<Placed> mask;   // drawn as the mask of the children
  double rotation = 0;        // radians, clockwise
  Point rotationAnchor;       // absolute
  std::string link;
  std::string widgetURL;
  bool accentable = false;
  bool hitTesting = true;
  ColorScheme colorScheme = ColorScheme::Light;
  RenderingMode renderingMode = RenderingMode::FullColor;

  std::vector<Placed> children;

  // Every node below (this one included) in drawing order.
  std::vector<const Placed*> all() const;
  std::vector<const Placed*> texts() const;
  // The first node with this name, or null.
  const Placed* find(std::string_view name) const;
  // The style when it is a plain colour.
  std::optional<Color> color() const;
};

struct LaidOut {
  Size size;
  Placed root;
  std::optional<Placed> containerBackground;

  std::string widgetURL() const;  // outermost widget URL, "" when none
  // What a click at `p` opens: the innermost link there, else the widget URL.
  std::string urlAt(Point p) const;
  std::vector<const Placed*> all() const;
  std::vector<const Placed*> texts() const;
  const Placed* find(std::string_view name) const;
  // Whether `node` (a node of this tree) lies in an accentable part.
  bool isAccent(const Placed* node) const;
};

// Lays `view` out in a frame of `size` at the origin.
LaidOut layoutView(const View& view, Size size, const Environment& environment = {});
// Lays `view` out as a widget of `family`: the content within the family's content margins (centred), its
// container background over the whole widget. The environment's family is set to `family`.
LaidOut layoutWidget(const View& view, WidgetFamily family, Environment environment = {});

}  // namespace platform::widgetkit
