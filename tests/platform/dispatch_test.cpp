/*
 * Exercises the dispatch layer against the fixture's manual clock: delayed work and timers on the
 * main run loop, a serial queue that runs work off the main thread and posts back, groups, delayed
 * work on a queue, and descriptor sources. Main-loop work that falls due during a clock.advance
 * span has already run when advance returns, so those tests check results right after it. Work
 * that finishes on other threads is awaited with runUntil, and the tests assert that it returns
 * true.
 */
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

class Dispatch : public testing_support::HomeAndClockTest {};

TEST_F(Dispatch, ManualClockRunsDelayedWorkInOrderOfDeadline) {
  std::vector<std::string> ran;
  auto& loop = RunLoop::main();
  // For the expected "5s:5.000000", uptime must read 1005 here. So advance(10) steps the clock to
  // each deadline in turn rather than jumping to the end, and the subtraction removes a starting
  // uptime of 1000.
  loop.postAfter(5.0, [&] { ran.push_back("5s:" + std::to_string(clock.uptime() - 1000)); });
  loop.postAfter(0.2, [&] {
    ran.push_back("0.2s");
    // Work scheduled from a callback lands in its own place in the order.
    loop.postAfter(1.0, [&] { ran.push_back("1.2s"); });
    loop.post([&] { ran.push_back("posted"); });
  });
  auto cancelled = loop.postAfter(1.0, [&] { ran.push_back("cancelled"); });
  cancelled->invalidate();
  // 0.1 s is short of the earliest deadline of 0.2 s, so nothing may run yet.
  clock.advance(0.1);
  EXPECT_TRUE(ran.empty());
  double before = clock.nowMs();
  clock.advance(10);
  // Trace: at 0.2 s the callback runs and queues a plain post, due at once, and a 1.0 s delay, due
  // at 1.2 s. Both come before the 5 s work, and the invalidated one never runs.
  EXPECT_EQ(ran, (std::vector<std::string>{"0.2s", "posted", "1.2s", "5s:5.000000"}));
  EXPECT_DOUBLE_EQ(clock.nowMs() - before, 10000);
}

TEST_F(Dispatch, RepeatingTimerFiresAtEachIntervalUntilInvalidated) {
  std::vector<double> at;
  double start = clock.nowMs();
  auto t = RunLoop::main().schedule(10.0, true, [&](Timer& self) {
    at.push_back(clock.nowMs() - start);
    if (at.size() == 3) self.invalidate();
  }, 1.0);
  EXPECT_EQ(t->tolerance(), 1.0);
  // 25 s covers the deadlines at 10 s and 20 s, recorded here in milliseconds.
  clock.advance(25);
  EXPECT_EQ(at, (std::vector<double>{10000, 20000}));
  clock.advance(100);
  EXPECT_EQ(at, (std::vector<double>{10000, 20000, 30000}));
  // The callback invalidated the timer on its third fire at 30 s, so the extra 100 s adds nothing
  // and no timer stays pending.
  EXPECT_FALSE(t->isValid());
  EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

TEST_F(Dispatch, OneShotTimerIsInvalidAfterFiring) {
  int n = 0;
  auto t = RunLoop::main().schedule(2.0, false, [&](Timer&) { ++n; });
  EXPECT_TRUE(t->isValid());
  clock.advance(2.0);
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(t->isValid());
}

TEST_F(Dispatch, SerialQueueRunsInOrderOffTheMainThreadAndHopsBack) {
  DispatchQueue q("th.widget.rede");
  std::vector<int> order;
  std::mutex m;
  std::atomic<bool> offMain{true};
  for (int i = 0; i < 100; ++i)
    q.async([&, i] {
      if (isMainThread() || currentQueueLabel() != "th.widget.rede") offMain = false;
      std::lock_guard lock(m);
      order.push_back(i);
    });
  bool backOnMain = false;
  // This runs only after all 100 earlier tasks on the serial queue, so once backOnMain is true the
  // order vector is complete.
  q.async([&] { DispatchQueue::main().async([&] { backOnMain = isMainThread(); }); });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return backOnMain; }));
  EXPECT_TRUE(offMain);
  std::vector<int> want(100);
  for (int i = 0; i < 100; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  int v = 0;
  q.sync([&] { q.sync([&] { v = 7; }); });  // sync onto itself runs in place
  EXPECT_EQ(v, 7);
}

TEST_F(Dispatch, GroupNotifiesOnceAfterEveryLeave) {
  DispatchQueue q("q");
  DispatchGroup g;
  std::atomic<int> notified{0};
  g.enter();
  g.enter();
  g.notify(q, [&] {
    ++notified;
    DispatchQueue::main().async([] {});  // wakes the main loop below
  });
  std::thread a([&] { g.leave(); });
  a.join();
  EXPECT_FALSE(g.wait(0.01));
  g.leave();
  EXPECT_TRUE(g.wait(5));
  g.leave();  // unbalanced: ignored
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return notified > 0; }));
  EXPECT_EQ(notified, 1);
  bool mainNotified = false;
  DispatchGroup empty;
  // A group with nothing entered notifies right away, and runUntilIdle then runs the block on the
  // main loop.
  empty.notify(DispatchQueue::main(), [&] { mainNotified = true; });
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(mainNotified);
}

TEST_F(Dispatch, AsyncAfterOnAQueueWaitsForTheClock) {
  DispatchQueue q("later");
  std::atomic<bool> ran{false};
  q.asyncAfter(3.0, [&] { ran = true; });
  clock.advance(2.9);
  EXPECT_FALSE(ran);
  clock.advance(0.1);
  // The work runs on the queue's thread, so the test waits on the main loop for the flag.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }));
}

TEST_F(Dispatch, FileDescriptorSourceWakesTheLoop) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string got;
  int id = RunLoop::main().addSource(p[0], POLLIN, [&](short) {
    char buf[16];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
  });
  std::thread w([&] { ASSERT_EQ(write(p[1], "hi", 2), 2); });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return got == "hi"; }));
  w.join();
  // The source is removed before the descriptors are closed, so the loop never watches a closed
  // descriptor.
  RunLoop::main().removeSource(id);
  close(p[0]);
  close(p[1]);
}
