#pragma once
// Private to the graphics sources: the cairo objects behind the public types. Never include from a header
// outside platform/graphics/.
#include <cairo.h>

#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"

namespace platform::graphics::detail {

struct ImageAccess {
  // The image's ARGB32 surface (owned by the image), or null for an empty image.
  static cairo_surface_t* surface(const Image& image);
  // Takes ownership of an ARGB32 image surface.
  static Image adopt(cairo_surface_t* surface, double scale);
};

struct CanvasAccess {
  // Null for an invalid canvas.
  static cairo_t* context(Canvas& canvas);
};

void setSource(cairo_t* cr, const Paint& paint);
void appendPath(cairo_t* cr, const Path& path);

}  // namespace platform::graphics::detail
