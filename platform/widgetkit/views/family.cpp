/*
 * Maps each widget family to a fixed size, content margin and corner radius kept in function-local
 * statics, so callers get references that stay valid for the life of the program.
 */
#include "platform/widgetkit/views/family.hpp"

namespace platform::widgetkit {

const FamilyMetrics& familyMetrics(WidgetFamily family) {
  // Desktop widget sizes; the system families keep 16 points of content margin on every edge.
  static const FamilyMetrics kSmall{{170, 170}, 16, 22};
  // contentRect insets by the margin on every side: the small family's 170 by 170 gives a 138 by
  // 138 rect at (16, 16), while accessory families keep no margin.
  static const FamilyMetrics kMedium{{364, 170}, 16, 22};
  static const FamilyMetrics kLarge{{364, 382}, 16, 22};
  static const FamilyMetrics kExtraLarge{{749, 382}, 16, 22};
  static const FamilyMetrics kCircular{{76, 76}, 0, 38};
  static const FamilyMetrics kRectangular{{172, 76}, 0, 0};
  static const FamilyMetrics kInline{{257, 26}, 0, 0};
  switch (family) {
    case WidgetFamily::SystemSmall:
      return kSmall;
    case WidgetFamily::SystemMedium:
      return kMedium;
    case WidgetFamily::SystemLarge:
      return kLarge;
    case WidgetFamily::SystemExtraLarge:
      return kExtraLarge;
    case WidgetFamily::AccessoryCircular:
      return kCircular;
    case WidgetFamily::AccessoryRectangular:
      return kRectangular;
    case WidgetFamily::AccessoryInline:
      return kInline;
  }
  // Reached only for a value outside the listed enumerators, which then gets the small metrics.
  return kSmall;
}

}  // namespace platform::widgetkit
