#pragma once
// The request to the widget system to reload every widget timeline. The widget host runs apart from the
// application; here the requests are counted so that the application's side can be seen by tests.
#include <cstdint>

namespace platform {

void reloadAllWidgetTimelines();
std::uint64_t widgetTimelineReloadCount();
void resetWidgetTimelineReloadCount();

}  // namespace platform
