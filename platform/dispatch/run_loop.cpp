/*
 * Implements the main thread's run loop over poll(2). An eventfd wakes it, a deque holds posted
 * blocks, an ordered map holds timers by deadline, and another map holds file-descriptor sources.
 * runOnce works out how long to wait from the posted work and the earliest deadline, polls, and
 * dispatches the ready sources. runUntilIdle then drains posted work and due timers until neither
 * has anything left. Timers read uptime from the process clock, so under a manual clock advanceTo
 * steps through the deadlines instead. A final part routes SIGINT and SIGTERM into the loop
 * through a pipe.
 */
#include "platform/dispatch/run_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {
// Static initialisation of this library runs on the process's first thread.
const std::thread::id gMainThread = std::this_thread::get_id();
}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThread; }

namespace {
struct TimerImpl;
using TimerKey = std::pair<Seconds, std::uint64_t>;
}  // namespace

struct RunLoop::Impl {
  // m guards every container here; it is mutable so const queries can lock it.
  mutable std::mutex m;
  std::deque<std::function<void()>> posted;
  // Keyed by deadline, then by an increasing sequence number, so timers with equal deadlines fire
  // in the order they were scheduled.
  std::map<TimerKey, std::shared_ptr<TimerImpl>> timers;
  std::uint64_t seq = 0;
  int wakeFd = -1;
  struct Source {
    int fd;
    short events;
    std::shared_ptr<std::function<void(short)>> ready;
  };
  std::map<int, Source> sources;
  int nextSourceId = 1;
  std::atomic<bool> stopRequested{false};

  // Adds to the eventfd counter so that a poll blocked in runOnce returns. The write's result is
  // ignored.
  void wake() {
    std::uint64_t one = 1;
    ssize_t r = ::write(wakeFd, &one, sizeof one);
    (void)r;
  }
  void insert(const std::shared_ptr<TimerImpl>& t);
  void remove(TimerImpl& t);
  bool runDueTimer();
  bool runPosted();
};

namespace {
struct TimerImpl final : Timer {
  RunLoop::Impl* loop = nullptr;
  // Atomic because invalidate may be called from any thread while the loop reads the flag.
  std::atomic<bool> valid{true};
  Seconds interval_ = 0;
  bool repeats = false;
  std::atomic<double> tolerance_{0};
  TimerKey key{};
  std::function<void(Timer&)> work;

  void invalidate() override {
    // The exchange makes the removal happen at most once, even when several invalidate calls race.
    if (valid.exchange(false)) loop->remove(*this);
  }
  bool isValid() const override { return valid.load(); }
  Seconds interval() const override { return interval_; }
  Seconds tolerance() const override { return tolerance_.load(); }
  void setTolerance(Seconds t) override { tolerance_ = t; }
  // Locks because runDueTimer rewrites key.first under the same mutex when it reschedules a
  // repeating timer.
  Seconds fireTime() const override {
    std::lock_guard lock(loop->m);
    return key.first;
  }
};
}  // namespace

void RunLoop::Impl::insert(const std::shared_ptr<TimerImpl>& t) {
  // The caller holds m; the fresh sequence number keeps keys unique.
  t->key.second = ++seq;
  timers.emplace(t->key, t);
}

void RunLoop::Impl::remove(TimerImpl& t) {
  std::lock_guard lock(m);
  timers.erase(t.key);
}

bool RunLoop::Impl::runPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m);
    // Swapping out the whole batch means blocks posted while it runs wait for the next pass, and
    // the lock is not held while work runs.
    batch.swap(posted);
  }
  for (auto& w : batch) w();
  return !batch.empty();
}

bool RunLoop::Impl::runDueTimer() {
  std::shared_ptr<TimerImpl> t;
  Seconds now = clock().uptime();
  {
    std::lock_guard lock(m);
    // Only the earliest timer is examined, since if it is not due none is.
    if (timers.empty() || timers.begin()->first.first > now) return false;
    t = timers.begin()->second;
    timers.erase(timers.begin());
    if (t->repeats && t->valid) {
      // A zero interval steps by 0.0001 s, so a repeating timer cannot refire endlessly at the
      // same instant.
      Seconds step = std::max(t->interval_, 0.0001);
      Seconds next = t->key.first + step;
      // For example, with interval 1, deadline 10 and now 12.5, next is 11. Then ceil(1.5 + 1e-9)
      // = 2 steps move it to 13, skipping the firings at 11 and 12. The 1e-9 makes an exact
      // multiple still land strictly after now.
      if (next <= now) next += std::ceil((now - next) / step + 1e-9) * step;  // skip missed firings
      t->key.first = next;
      // The repeating timer is reinserted before its work runs, so fireTime already reports the
      // next deadline inside the handler.
      insert(t);
    }
  }
  // A timer invalidated from another thread after the lock was released is consumed without
  // running.
  if (!t->valid) return true;
  // A one-shot timer is marked invalid before its work runs, so isValid reads false inside the
  // handler.
  if (!t->repeats) t->valid = false;
  t->work(*t);
  return true;
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {
  // Non-blocking, so the draining loop in runOnce stops once the counter is empty.
  impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // lives for the process; work may be posted during exit
  return *loop;
}

void RunLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(impl_->m);
    impl_->posted.push_back(std::move(work));
  }
  impl_->wake();
}

TimerRef RunLoop::postAfter(Seconds delay, std::function<void()> work) {
  return schedule(delay, false, [w = std::move(work)](Timer&) { w(); });
}

TimerRef RunLoop::schedule(Seconds interval, bool repeats, std::function<void(Timer&)> work, Seconds tolerance) {
  auto t = std::make_shared<TimerImpl>();
  t->loop = impl_.get();
  // NaN, infinite, zero or negative intervals become 0, which makes the timer due on the next
  // pass.
  t->interval_ = std::isfinite(interval) && interval > 0 ? interval : 0;
  t->repeats = repeats;
  t->tolerance_ = tolerance;
  t->work = std::move(work);
  {
    std::lock_guard lock(impl_->m);
    // The deadline is taken under the lock together with the insertion, so sequence numbers follow
    // the order of insertion.
    t->key.first = clock().uptime() + t->interval_;
    impl_->insert(t);
  }
  impl_->wake();
  return t;
}

int RunLoop::addSource(int fd, short events, std::function<void(short)> ready) {
  std::lock_guard lock(impl_->m);
  int id = impl_->nextSourceId++;
  // The callback is held by shared_ptr, so runOnce's copy of the source keeps it alive even if
  // removeSource runs during dispatch.
  impl_->sources[id] = Impl::Source{fd, events, std::make_shared<std::function<void(short)>>(std::move(ready))};
  impl_->wake();
  return id;
}

void RunLoop::removeSource(int id) {
  std::lock_guard lock(impl_->m);
  impl_->sources.erase(id);
}

bool RunLoop::runUntilIdle() {
  bool any = false;
  for (;;) {
    if (impl_->runPosted()) {
      any = true;
      continue;
    }
    if (impl_->runDueTimer()) {
      any = true;
      continue;
    }
    return any;
  }
}

bool RunLoop::runOnce(Seconds realTimeout) {
  Seconds wait = realTimeout;
  std::vector<std::pair<int, Impl::Source>> sources;
  {
    std::lock_guard lock(impl_->m);
    // Posted work or an overdue timer means poll must not block.
    if (!impl_->posted.empty()) wait = 0;
    if (!impl_->timers.empty()) {
      // Under a manual clock, a future deadline does not shorten the wait, because time advances
      // only when a test moves it.
      Seconds until = impl_->timers.begin()->first.first - clock().uptime();
      if (until <= 0) wait = 0;
      else if (!clock().isManual()) wait = std::min(wait, until);
    }
    // Sources are copied so their callbacks run without the lock and may add or remove sources.
    for (auto& [id, s] : impl_->sources) sources.emplace_back(id, s);
  }
  std::vector<pollfd> fds;
  // Slot 0 is always the wake descriptor; slot i+1 matches sources[i].
  fds.push_back(pollfd{impl_->wakeFd, POLLIN, 0});
  for (auto& [id, s] : sources) fds.push_back(pollfd{s.fd, s.events, 0});
  // Rounds up to whole milliseconds and caps at 2e9, which fits an int. A wait of 1.5 ms gives
  // 2.499 and truncates to 2; 0.0001 s gives 1.099 and truncates to 1, so poll does not return
  // before a sub-millisecond deadline.
  int ms = wait <= 0 ? 0 : static_cast<int>(std::min(wait * 1000.0 + 0.999, 2e9));
  int n = ::poll(fds.data(), fds.size(), ms);
  bool any = false;
  if (n > 0) {
    if (fds[0].revents) {
      std::uint64_t v;
      // Reads until the non-blocking eventfd is empty, so it does not stay readable.
      while (::read(impl_->wakeFd, &v, sizeof v) > 0) {
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      bool stillThere;
      {
        std::lock_guard lock(impl_->m);
        // A source removed by an earlier callback in this pass is skipped.
        stillThere = impl_->sources.count(sources[i - 1].first) > 0;
      }
      if (stillThere) {
        (*sources[i - 1].second.ready)(fds[i].revents);
        any = true;
      }
    }
  }
  // Posted work and due timers run after the sources, including any work the source callbacks
  // posted.
  return runUntilIdle() || any;
}

bool RunLoop::runUntil(const std::function<bool()>& done, Seconds realTimeout) {
  using namespace std::chrono;
  // A real-time deadline, independent of the process clock.
  auto deadline = steady_clock::now() + duration<double>(realTimeout);
  runUntilIdle();
  while (!done()) {
    auto left = duration<double>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    // Waits at most 50 ms per round, so done is checked again even when nothing wakes the loop.
    runOnce(std::min(left, 0.05));
  }
  return true;
}

void RunLoop::run() {
  // The flag is reset on entry, so a stop from an earlier run does not end this one. The hour-long
  // wait is only an upper bound, because stop and post wake poll.
  impl_->stopRequested = false;
  while (!impl_->stopRequested) runOnce(3600);
}

void RunLoop::stop() {
  impl_->stopRequested = true;
  impl_->wake();
}

Seconds RunLoop::nextDeadline() const {
  std::lock_guard lock(impl_->m);
  return impl_->timers.empty() ? -1 : impl_->timers.begin()->first.first;
}

std::size_t RunLoop::pendingTimers() const {
  std::lock_guard lock(impl_->m);
  return impl_->timers.size();
}

void RunLoop::discardPending() {
  std::deque<std::function<void()>> posted;
  std::map<TimerKey, std::shared_ptr<TimerImpl>> timers;
  {
    std::lock_guard lock(impl_->m);
    posted.swap(impl_->posted);
    timers.swap(impl_->timers);
  }
  // The dropped timers are marked invalid so that handles held elsewhere report it.
  for (auto& [k, t] : timers) t->valid = false;
}

void RunLoop::advanceTo(ManualClock& c, Seconds target) {
  for (;;) {
    // Work that falls due at each deadline runs before time moves further, including work it posts
    // or schedules. A deadline at or before the current uptime does not move time; runUntilIdle
    // simply consumes it on the next turn.
    runUntilIdle();
    Seconds d = nextDeadline();
    // A negative value means there are no timers.
    if (d < 0 || d > target) break;
    c.moveUptimeTo(d);
  }
  c.moveUptimeTo(target);
  runUntilIdle();
}

// ---- End signals

namespace {
// The loop watches the read end, and the signal handler writes to the write end.
int gEndPipe[2] = {-1, -1};
std::atomic<bool> gEndSignal{false};

std::function<void()>& endHandler() {
  static auto* h = new std::function<void()>();
  return *h;
}

// Keeps to setting an atomic flag and writing one byte, and restores errno so the interrupted code
// sees its own value.
void onEndSignal(int) {
  int saved = errno;
  gEndSignal = true;
  char c = 1;
  if (gEndPipe[1] >= 0) (void)!::write(gEndPipe[1], &c, 1);
  errno = saved;
}
}  // namespace

void watchEndSignals(std::function<void()> handler) {
  endHandler() = std::move(handler);
  // The pipe and the signal actions are installed once; later calls only replace the handler.
  if (gEndPipe[0] >= 0) return;
  // If the pipe cannot be made, the signal actions stay as they were and the stored handler never
  // runs.
  if (::pipe2(gEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onEndSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  RunLoop::main().addSource(gEndPipe[0], POLLIN, [](short) {
    char buf[16];
    // Drains every pending byte, so several signals that arrive before the loop wakes produce one
    // handler call.
    while (::read(gEndPipe[0], buf, sizeof buf) > 0) {
    }
    // Calls a copy of the handler, so a handler that calls watchEndSignals does not replace itself
    // while it runs.
    if (auto h = endHandler()) h();
  });
}

bool endSignalArrived() { return gEndSignal.load(); }

int endSignalDescriptor() { return gEndPipe[0]; }

}  // namespace platform
