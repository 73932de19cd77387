/*
 * Draws a Placed tree onto a canvas. drawNode draws leaves directly and applies a group's
 * rotation, clip and layer effects around its children. A Pass decides which leaves are drawn, so
 * accented rendering can draw the same tree three times into separately tinted layers. renderImage
 * and renderWidget make the canvas, lay out the view, and pick the passes from the rendering mode.
 */
#include "platform/widgetkit/views/render.hpp"

namespace platform::widgetkit {

namespace {

enum class Pass { All, Primary, Accent, Untinted };

graphics::Paint paintFor(const ResolvedStyle& style, const Rect& frame) {
  // Unit points map into the frame: with x 10 and width 100, a unit x of 0.5 lands at 60. Gradient
  // radii are passed through unscaled.
  auto at = [&](UnitPoint u) { return Point{frame.x + frame.width * u.x, frame.y + frame.height * u.y}; };
  if (auto* c = std::get_if<Color>(&style)) return *c;
  if (auto* g = std::get_if<LinearGradientStyle>(&style))
    return graphics::LinearGradient{at(g->start), at(g->end), g->stops};
  auto& r = std::get<RadialGradientStyle>(style);
  return graphics::RadialGradient{at(r.center), r.startRadius, r.endRadius, r.stops};
}

// In the Primary and Accent passes the accent flag decides the split; untinted content is drawn
// only in the Untinted pass, and All draws everything.
bool drawnIn(Pass pass, bool accent, bool untinted) {
  switch (pass) {
    case Pass::All:
      return true;
    case Pass::Primary:
      return !accent && !untinted;
    case Pass::Accent:
      return accent && !untinted;
    case Pass::Untinted:
      return untinted;
  }
  return true;
}

void drawNode(const Placed& n, graphics::Canvas& c, Pass pass, bool inAccent);

void drawChildren(const std::vector<Placed>& nodes, graphics::Canvas& c, Pass pass, bool accent) {
  for (const auto& n : nodes) drawNode(n, c, pass, accent);
}

void drawNode(const Placed& n, graphics::Canvas& c, Pass pass, bool inAccent) {
  bool accent = inAccent || n.accentable;
  // A node with no style is drawn in black.
  graphics::Paint paint = n.style ? paintFor(*n.style, n.frame) : graphics::Paint(Color::black());
  switch (n.kind) {
    case Placed::Kind::Text:
      if (drawnIn(pass, accent, false)) n.layout.draw(c, n.frame, paint);
      return;
    case Placed::Kind::Shape:
      if (!drawnIn(pass, accent, false) || !n.shape) return;
      if (n.stroke)
        c.stroke(n.shape->path(n.frame), paint, *n.stroke);
      else
        c.fill(n.shape->path(n.frame), paint);
      return;
    case Placed::Kind::Image: {
      // Images that desaturate are taken out of the tinted passes and drawn desaturated in the
      // Untinted one; the full-colour All pass draws them as they are.
      bool untinted = n.desaturateWhenAccented && pass != Pass::All;
      if (drawnIn(pass, accent, untinted)) c.drawImage(untinted ? n.image.desaturated() : n.image, n.frame);
      return;
    }
    case Placed::Kind::Symbol: {
      if (!drawnIn(pass, accent, false) || !n.symbol) return;
      // A symbol is many strokes and fills that overlap at its joins: in a see-through colour it is drawn
      // opaque into a group, and the group goes down at the colour's opacity once.
      const Color* color = std::get_if<Color>(&paint);
      if (!color || color->alpha >= 1) {
        n.symbol->draw(c, n.frame, paint, n.symbolWeight);
        return;
      }
      c.beginLayer();
      n.symbol->draw(c, n.frame, color->withAlpha(1), n.symbolWeight);
      c.endLayer({.opacity = color->alpha});
      return;
    }
    case Placed::Kind::Canvas:
      // The closure draws in coordinates local to the node's frame; save and restore keep the
      // translation from reaching siblings.
      if (!drawnIn(pass, accent, false) || !n.draw) return;
      c.save();
      c.translate(n.frame.x, n.frame.y);
      n.draw(c, n.frame.size());
      c.restore();
      return;
    case Placed::Kind::Group:
      break;
  }
  c.save();
  // Rotation is about rotationAnchor, an absolute point: move the anchor to the origin, rotate,
  // then move it back.
  if (n.rotation != 0) {
    c.translate(n.rotationAnchor.x, n.rotationAnchor.y);
    c.rotate(n.rotation);
    c.translate(-n.rotationAnchor.x, -n.rotationAnchor.y);
  }
  if (n.clip) c.clip(n.clip->path(n.frame));
  // An offscreen layer is opened only when some effect needs the children composited as one;
  // otherwise they draw straight onto the canvas inside the save.
  bool layer = n.opacity < 1 || n.blend != graphics::BlendMode::Normal || n.shadow || n.blur > 0 ||
               n.compositingGroup || !n.mask.empty();
  if (layer) c.beginLayer();
  drawChildren(n.children, c, pass, accent);
  if (layer) {
    graphics::LayerEffects fx;
    fx.opacity = n.opacity;
    fx.blend = n.blend;
    fx.shadow = n.shadow;
    fx.blur = n.blur;
    if (!n.mask.empty()) {
      c.beginLayer();
      // The mask is drawn whole with the All pass whatever the current pass is, so its coverage is
      // the same in every pass.
      drawChildren(n.mask, c, Pass::All, false);
      c.endMaskedLayer(fx);
    } else {
      c.endLayer(fx);
    }
  }
  c.restore();
}

}  // namespace

void render(const LaidOut& layout, graphics::Canvas& canvas) {
  // The container background is drawn first, so the content lands on top of it.
  if (layout.containerBackground) drawNode(*layout.containerBackground, canvas, Pass::All, false);
  drawNode(layout.root, canvas, Pass::All, false);
}

graphics::Image renderImage(const View& view, Size size, const Environment& environment, double scale) {
  graphics::Canvas canvas(size, scale);
  // An invalid canvas yields an empty image.
  if (!canvas.isValid()) return {};
  render(layoutView(view, size, environment), canvas);
  return canvas.makeImage();
}

graphics::Image renderWidget(const View& view, WidgetFamily family, const Environment& environment,
                             const DrawOptions& options) {
  LaidOut layout = layoutWidget(view, family, environment);
  const FamilyMetrics& m = familyMetrics(family);
  graphics::Canvas canvas(m.size, options.scale);
  if (!canvas.isValid()) return {};
  // The clip is set before anything is drawn, so backdrop and content alike are cut to the
  // family's rounded outline.
  if (options.clipToWidgetShape)
    canvas.clip(graphics::Path::roundedRect({{0, 0}, m.size}, m.cornerRadius, CornerStyle::Continuous));
  switch (environment.renderingMode) {
    case RenderingMode::FullColor:
      render(layout, canvas);
      break;
    case RenderingMode::Accented: {
      // The system's own background replaces the widget's; content is tinted by part.
      canvas.fillRect({{0, 0}, m.size}, options.backdrop);
      // Each layer holds one pass, stacked in this order: primary content tinted white, untinted
      // content in its own colours, then accent content tinted with accentTint. The container
      // background is not drawn in this mode.
      canvas.beginLayer();
      drawNode(layout.root, canvas, Pass::Primary, false);
      canvas.endLayer({.tint = Color::white()});
      canvas.beginLayer();
      drawNode(layout.root, canvas, Pass::Untinted, false);
      canvas.endLayer();
      canvas.beginLayer();
      drawNode(layout.root, canvas, Pass::Accent, false);
      canvas.endLayer({.tint = options.accentTint});
      break;
    }
    case RenderingMode::Vibrant:
      // Draws the whole tree once and desaturates it over the backdrop; the container background
      // is skipped here as well.
      canvas.fillRect({{0, 0}, m.size}, options.backdrop);
      canvas.beginLayer();
      drawNode(layout.root, canvas, Pass::All, false);
      canvas.endLayer({.desaturate = true});
      break;
  }
  return canvas.makeImage();
}

}  // namespace platform::widgetkit
