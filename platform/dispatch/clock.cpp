/*
 * Holds the process-wide clock pointer, which starts on a system clock and can be swapped for a
 * manual clock whose time moves only through the run loop.
 */
#include "platform/dispatch/clock.hpp"

#include <atomic>
#include <chrono>

#include "platform/dispatch/run_loop.hpp"

namespace platform {

namespace {
SystemClock gSystemClock;
std::atomic<Clock*> gClock{&gSystemClock};
}  // namespace

double SystemClock::nowMs() const {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

Seconds SystemClock::uptime() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Uptime starts at 1000 s, so the wall origin is set 1,000,000 ms earlier and nowMs() first
// returns exactly startMs.
ManualClock::ManualClock(double startMs) : wallAtZero_(startMs - 1000.0 * 1000.0) {}

double ManualClock::nowMs() const { return wallAtZero_.load() + uptime_.load() * 1000.0; }
Seconds ManualClock::uptime() const { return uptime_.load(); }
void ManualClock::setNowMs(double ms) { wallAtZero_ = ms - uptime_.load() * 1000.0; }
void ManualClock::moveUptimeTo(Seconds t) {
  // Uptime never moves backwards; an earlier target is ignored.
  if (t > uptime_.load()) uptime_ = t;
}
// A negative step counts as zero; the run loop moves uptime deadline by deadline and runs the work
// that falls due.
void ManualClock::advance(Seconds s) { RunLoop::main().advanceTo(*this, uptime_.load() + (s > 0 ? s : 0)); }

Clock& clock() { return *gClock.load(); }

// The pointer is swapped atomically and the destructor puts the previous clock back, so nested
// scopes must end in reverse order.
ScopedClock::ScopedClock(Clock& c) : previous_(gClock.exchange(&c)) {}
ScopedClock::~ScopedClock() { gClock.store(previous_); }

}  // namespace platform
