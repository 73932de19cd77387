/*
 * Keeps the idle-timer flag in one process-wide atomic boolean, which the two functions load and
 * store.
 */
#include "platform/ui/idle_timer.hpp"

#include <atomic>

namespace platform::ui {

namespace {
std::atomic<bool> gDisabled{false};
}

bool isIdleTimerDisabled() { return gDisabled.load(); }
void setIdleTimerDisabled(bool disabled) { gDisabled.store(disabled); }

}  // namespace platform::ui
