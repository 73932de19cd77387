// A headless view tree drawn as a picture: each visible view's background colour over its frame, at its
// opacity, subviews on top in order. A web view's picture is its page: white when it is opaque (an empty
// page), its background colour, and its scroll view with what the page made inside it; views that the
// application put over the page are not part of it. Loaded on demand by the web view's snapshot.
#include <algorithm>
#include <string>

#include "platform/graphics/canvas.hpp"
#include "platform/ui/view.hpp"
#include "platform/web/web_view.hpp"

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

g::Color colorOf(const ui::Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

void draw(g::Canvas& canvas, const ui::View& view, const ui::Rect& at) {
  if (view.isHidden() || !(view.alpha() > 0)) return;
  canvas.beginLayer();
  g::Rect area{0, 0, at.width, at.height};
  canvas.save();
  canvas.translate(at.x, at.y);
  auto* web = dynamic_cast<const platform::WebView*>(&view);
  if (web && web->isOpaque()) canvas.fillRect(area, g::Color::white());
  if (const auto& bg = view.backgroundColor()) canvas.fillRect(area, colorOf(*bg));
  canvas.clip(g::Path::rect(area));
  for (const auto& sub : view.subviews())
    if (!web || sub == web->scrollView()) draw(canvas, *sub, sub->frame());
  canvas.restore();
  g::LayerEffects effects;
  effects.opacity = std::min(1.0, view.alpha());
  canvas.endLayer(effects);
}

}  // namespace

extern "C" bool tally_render_view_png(const ui::View* view, std::string* png) {
  if (!view || !png) return false;
  ui::Rect bounds = view->bounds();
  if (bounds.isEmpty()) return false;
  g::Canvas canvas(g::Size{bounds.width, bounds.height});
  if (!canvas.isValid()) return false;
  draw(canvas, *view, bounds);
  auto bytes = canvas.makeImage().encodePNG();
  if (!bytes) return false;
  *png = std::move(*bytes);
  return true;
}
