/*
 * Converts widget families to and from the short names listed in widget.hpp, and answers whether a
 * configuration lists a family. familyNamed finds a name by trying the families one by one through
 * familyName, so the two directions cannot disagree.
 */
#include "platform/widgetkit/widget.hpp"

namespace platform::widgetkit {

std::string_view familyName(WidgetFamily f) {
  switch (f) {
    case WidgetFamily::SystemSmall:
      return "small";
    case WidgetFamily::SystemMedium:
      return "medium";
    case WidgetFamily::SystemLarge:
      return "large";
    case WidgetFamily::SystemExtraLarge:
      return "extraLarge";
    case WidgetFamily::AccessoryCircular:
      return "accessoryCircular";
    case WidgetFamily::AccessoryRectangular:
      return "accessoryRectangular";
    case WidgetFamily::AccessoryInline:
      return "accessoryInline";
  }
  // Reached only for a value outside the seven enumerators (for example, one cast from an
  // integer), which then reads as "small".
  return "small";
}

std::optional<WidgetFamily> familyNamed(std::string_view name) {
  // The list must name every enumerator, or a family's name would never parse back. It currently
  // holds all seven.
  for (auto f : {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge,
                 WidgetFamily::SystemExtraLarge, WidgetFamily::AccessoryCircular, WidgetFamily::AccessoryRectangular,
                 WidgetFamily::AccessoryInline})
    if (familyName(f) == name) return f;
  return std::nullopt;
}

bool WidgetConfiguration::supports(WidgetFamily f) const {
  // Linear scan; an empty supportedFamilies list supports nothing.
  for (auto s : supportedFamilies)
    if (s == f) return true;
  return false;
}

}  // namespace platform::widgetkit
