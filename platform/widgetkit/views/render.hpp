#pragma once
// Draws laid-out views onto a canvas, and whole widgets into images: in full colour with their container
// background, or, accented, with the accentable parts tinted in the accent colour and the rest in white
// over the desktop's backdrop (vibrant: in greys).
#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"
#include "platform/widgetkit/views/layout.hpp"

namespace platform::widgetkit {

struct DrawOptions {
  double scale = 2;                      // pixels per point
  Color accentTint{0.45, 0.68, 1.0, 1};  // accented rendering
  Color backdrop{0.16, 0.17, 0.19, 1};   // behind accented and vibrant widgets
  bool clipToWidgetShape = true;         // the family's rounded outline
};

// Draws the tree (its container background first) as it is, in full colour.
void render(const LaidOut& layout, graphics::Canvas& canvas);
graphics::Image renderImage(const View& view, Size size, const Environment& environment = {}, double scale = 2);
// The widget as the desktop shows it in the environment's rendering mode.
graphics::Image renderWidget(const View& view, WidgetFamily family, const Environment& environment = {},
                             const DrawOptions& options = {});

}  // namespace platform::widgetkit
