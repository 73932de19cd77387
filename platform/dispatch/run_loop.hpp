#pragma once
// The main thread's run loop: posted work, delayed work, repeating timers and file-descriptor sources,
// woken from any thread. All timing goes through the process clock.
#include <functional>
#include <memory>

#include "platform/dispatch/clock.hpp"

namespace platform {

bool isMainThread();

// SIGINT and SIGTERM: from now on each one runs `handler` on the main run loop (the signal handler only
// writes to a pipe the loop watches), so a program ends through its loop whatever else it waits for. A
// later call replaces the handler.
void watchEndSignals(std::function<void()> handler);
// Whether SIGINT or SIGTERM has arrived since watchEndSignals.
bool endSignalArrived();
// Readable once SIGINT or SIGTERM has arrived, for a wait outside the run loop to poll; -1 before
// watchEndSignals. Only polled, never read.
int endSignalDescriptor();

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  virtual Seconds interval() const = 0;
  virtual Seconds tolerance() const = 0;
  virtual void setTolerance(Seconds t) = 0;
  // Seconds on the clock's uptime when it fires next.
  virtual Seconds fireTime() const = 0;
};
using TimerRef = std::shared_ptr<Timer>;

class RunLoop {
 public:
  static RunLoop& main();

  // Any thread.
  void post(std::function<void()> work);
  // Runs once, `delay` seconds from now; the handle can cancel it.
  TimerRef postAfter(Seconds delay, std::function<void()> work);
  // A timer; a repeating one fires every `interval` until invalidated.
  TimerRef schedule(Seconds interval, bool repeats, std::function<void(Timer&)> work, Seconds tolerance = 0);

  // Calls `ready` on the main thread whenever `fd` has any of `events` (poll flags). Returns an id.
  int addSource(int fd, short events, std::function<void(short revents)> ready);
  void removeSource(int id);

  // Main thread only.
  void run();   // until stop()
  void stop();  // any thread
  // Runs posted work and due timers without waiting; returns whether anything ran.
  bool runUntilIdle();
  // Waits (real time, at most `realTimeout`) for work from other threads until `done` holds.
  bool runUntil(const std::function<bool()>& done, Seconds realTimeout = 10);
  // Waits once for up to `realTimeout` seconds for anything to do, then does it.
  bool runOnce(Seconds realTimeout);

  // Manual clock: moves time to `target` uptime, deadline by deadline.
  void advanceTo(ManualClock& clock, Seconds target);
  // Earliest pending deadline, or a negative number when there is none.
  Seconds nextDeadline() const;
  std::size_t pendingTimers() const;
  // Drops every posted block and timer (tests, between cases).
  void discardPending();

  struct Impl;

 private:
  RunLoop();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
