#pragma once
// The process clock. Everything that asks "what time is it" or "run this later" goes through it, so tests
// can put a manual clock in place: then time moves only when the test advances it.
#include <atomic>

namespace platform {

using Seconds = double;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time, milliseconds since 1970.
  virtual double nowMs() const = 0;
  // Monotonic seconds, for deadlines of timers and delayed work.
  virtual Seconds uptime() const = 0;
  virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
 public:
  double nowMs() const override;
  Seconds uptime() const override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double startMs = 1'700'000'000'000.0);
  double nowMs() const override;
  Seconds uptime() const override;
  bool isManual() const override { return true; }
  // Moves time forward by `s`, stopping at each deadline of the main run loop in order and running the
  // work that is due there (and work posted meanwhile).
  void advance(Seconds s);
  // Sets the wall time without running anything (deadlines are monotonic and do not move).
  void setNowMs(double ms);

  // Used by the run loop while it steps through deadlines.
  void moveUptimeTo(Seconds t);

 private:
  std::atomic<double> wallAtZero_;
  std::atomic<double> uptime_{1000.0};
};

Clock& clock();
inline double nowMs() { return clock().nowMs(); }

// Puts `c` in place for the whole process while alive.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
