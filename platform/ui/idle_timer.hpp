#pragma once
// The application's idle timer: while it is disabled the system does not dim or sleep the display for
// want of input. Linux gives the program no such switch of its own, so this is a headless model that
// holds the flag (main thread).
namespace platform::ui {

bool isIdleTimerDisabled();
void setIdleTimerDisabled(bool disabled);

}  // namespace platform::ui
