/*
 * Counts widget-timeline reload requests in one process-wide atomic counter that tests can read
 * and reset to zero.
 */
#include "platform/ui/widget_center.hpp"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::uint64_t> gReloads{0};
}

void reloadAllWidgetTimelines() { gReloads.fetch_add(1); }
std::uint64_t widgetTimelineReloadCount() { return gReloads.load(); }
void resetWidgetTimelineReloadCount() { gReloads.store(0); }

}  // namespace platform
