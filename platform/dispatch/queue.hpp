#pragma once
// Dispatch queues and groups: the main queue (the main run loop), serial queues with a label, a shared
// concurrent queue, and groups with notify. Handles are cheap to copy and share one queue.
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/clock.hpp"

namespace platform {

class DispatchQueue {
 public:
  static DispatchQueue& main();
  static DispatchQueue& global();
  // A new serial queue; work runs in order on one thread at a time.
  explicit DispatchQueue(std::string label);

  void async(std::function<void()> work) const;
  // Runs `work` on the queue and waits for it; on the queue itself it runs in place.
  void sync(const std::function<void()>& work) const;
  // Delayed work goes through the main run loop's clock, then onto this queue.
  void asyncAfter(Seconds delay, std::function<void()> work) const;

  const std::string& label() const;
  bool isCurrent() const;
  bool isMain() const;

  struct State;

 private:
  explicit DispatchQueue(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Label of the queue running the calling code ("main" on the main thread, empty on other threads).
std::string currentQueueLabel();

class DispatchGroup {
 public:
  DispatchGroup();
  void enter() const;
  void leave() const;
  // Runs `work` on `queue` once every enter has been left (at once when nothing is outstanding).
  void notify(const DispatchQueue& queue, std::function<void()> work) const;
  // Blocks (real time) until empty; false on time-out.
  bool wait(Seconds realTimeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
