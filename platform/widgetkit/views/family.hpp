#pragma once
// The one table of widget sizes: each family's size in points on the desktop, the standard content margins
// the host keeps around a widget's content, and the corner radius of the widget's shape.
#include "platform/graphics/geometry.hpp"
#include "platform/widgetkit/widget.hpp"

namespace platform::widgetkit {

struct FamilyMetrics {
  graphics::Size size;
  double contentMargin = 0;  // on every edge
  double cornerRadius = 0;   // continuous corners

  graphics::Rect contentRect() const {
    return {contentMargin, contentMargin, size.width - 2 * contentMargin, size.height - 2 * contentMargin};
  }
};

const FamilyMetrics& familyMetrics(WidgetFamily family);

}  // namespace platform::widgetkit
