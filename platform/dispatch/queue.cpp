/*
 * Implements dispatch queues on top of the main run loop and plain threads. Each handle shares a
 * State holding a label, a kind and, for serial queues, a work deque. The main kind forwards to
 * RunLoop::main().post; the concurrent kind starts one detached thread per block; the serial kind
 * lets one drain thread at a time empty its deque. A thread-local pointer records whose code is
 * running, and isCurrent, sync and currentQueueLabel read it. DispatchGroup counts enters against
 * leaves and holds notify work until the count reaches zero.
 */
#include "platform/dispatch/queue.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dispatch/run_loop.hpp"

namespace platform {

enum class QueueKind { Main, Serial, Concurrent };

struct DispatchQueue::State {
  State(std::string l, QueueKind k) : label(std::move(l)), kind(k) {}
  std::string label;
  QueueKind kind;
  // Protects work and draining; only serial queues use them.
  std::mutex m;
  std::deque<std::function<void()>> work;
  // True while a drain thread owns the deque. It is set and cleared under m, so exactly one drain
  // thread runs per serial queue.
  bool draining = false;
};

namespace {
// Set by drain threads and concurrent-queue threads while they run work. It stays null on the main
// thread, which isMainThread covers instead.
thread_local DispatchQueue::State* tCurrent = nullptr;

// A serial queue has a thread only while it has work: the thread drains the queue and ends, so a queue
// made per request costs nothing once its last block has run.
void drain(std::shared_ptr<DispatchQueue::State> s) {
  // The shared_ptr keeps the state alive while work remains, even if every handle is gone.
  tCurrent = s.get();
  for (;;) {
    std::function<void()> w;
    {
      std::lock_guard lock(s->m);
      if (s->work.empty()) {
        // draining is cleared in the same critical section that finds the deque empty. An async
        // arriving just after therefore sees false and starts a fresh thread, so its block is not
        // left unrun.
        s->draining = false;
        break;
      }
      w = std::move(s->work.front());
      s->work.pop_front();
    }
    // The block runs outside the lock, so it may enqueue more blocks on the same queue.
    w();
  }
  tCurrent = nullptr;
}
}  // namespace

DispatchQueue& DispatchQueue::main() {
  // Allocated and never freed, so the handle stays usable during static destruction.
  static DispatchQueue* q = new DispatchQueue(
      std::make_shared<State>("main", QueueKind::Main));
  return *q;
}

DispatchQueue& DispatchQueue::global() {
  static DispatchQueue* q =
      new DispatchQueue(std::make_shared<State>("global", QueueKind::Concurrent));
  return *q;
}

DispatchQueue::DispatchQueue(std::string label)
    : state_(std::make_shared<State>(std::move(label), QueueKind::Serial)) {}

void DispatchQueue::async(std::function<void()> work) const {
  switch (state_->kind) {
    case QueueKind::Main:
      RunLoop::main().post(std::move(work));
      return;
    case QueueKind::Concurrent:
      std::thread([s = state_, w = std::move(work)] {
        tCurrent = s.get();
        w();
        tCurrent = nullptr;
      }).detach();
      return;
    case QueueKind::Serial: {
      bool start = false;
      {
        std::lock_guard lock(state_->m);
        state_->work.push_back(std::move(work));
        if (!state_->draining) state_->draining = start = true;
      }
      if (start) std::thread(drain, state_).detach();
      return;
    }
  }
}

void DispatchQueue::sync(const std::function<void()>& work) const {
  // Running the block in place keeps it from waiting on the very queue that must run it, a wait
  // that would never end.
  if (isCurrent() || (state_->kind == QueueKind::Main && isMainThread())) {
    work();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // The caller blocks on a local condition variable until the block sets done. The block may
  // capture locals by reference because sync does not return before the block has run.
  async([&] {
    work();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void DispatchQueue::asyncAfter(Seconds delay, std::function<void()> work) const {
  // Copying the handle keeps the queue's state alive until the delayed block posts itself.
  DispatchQueue self = *this;
  RunLoop::main().postAfter(delay, [self, w = std::move(work)]() mutable { self.async(std::move(w)); });
}

const std::string& DispatchQueue::label() const { return state_->label; }
bool DispatchQueue::isCurrent() const { return tCurrent == state_.get(); }
bool DispatchQueue::isMain() const { return state_->kind == QueueKind::Main; }

std::string currentQueueLabel() {
  if (tCurrent) return tCurrent->label;
  if (isMainThread()) return DispatchQueue::main().label();
  return {};
}

struct DispatchGroup::State {
  std::mutex m;
  std::condition_variable cv;
  long outstanding = 0;
  std::vector<std::pair<DispatchQueue, std::function<void()>>> notifiers;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
  std::lock_guard lock(state_->m);
  ++state_->outstanding;
}

void DispatchGroup::leave() const {
  std::vector<std::pair<DispatchQueue, std::function<void()>>> ready;
  {
    std::lock_guard lock(state_->m);
    if (state_->outstanding == 0) return;  // unbalanced leave: ignored rather than fatal
    if (--state_->outstanding > 0) return;
    // Notifiers are taken under the lock but dispatched after it is released, so a notifier that
    // calls enter or notify does not deadlock; waiters are woken at the same moment.
    ready.swap(state_->notifiers);
    state_->cv.notify_all();
  }
  for (auto& [q, w] : ready) q.async(std::move(w));
}

void DispatchGroup::notify(const DispatchQueue& queue, std::function<void()> work) const {
  {
    std::lock_guard lock(state_->m);
    // With nothing outstanding, the work is dispatched at once and never stored.
    if (state_->outstanding > 0) {
      state_->notifiers.emplace_back(queue, std::move(work));
      return;
    }
  }
  queue.async(std::move(work));
}

bool DispatchGroup::wait(Seconds realTimeout) const {
  std::unique_lock lock(state_->m);
  // The wait uses real time, not the process clock, so a manual clock has no effect on the
  // time-out.
  return state_->cv.wait_for(lock, std::chrono::duration<double>(realTimeout),
                             [&] { return state_->outstanding == 0; });
}

}  // namespace platform
