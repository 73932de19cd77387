/*
 * Tests NotificationCenter's observer matching and delivery. An observer is registered with a name
 * and an optional sender, and is called for posts of that name whose object matches. It is called
 * either at once on the posting thread or later through the main RunLoop. The fixture keeps every
 * token it registers and removes them in TearDown, because the default centre is shared by all
 * tests.
 */
#include "platform/foundation/notification_center.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/run_loop.hpp"
#include "tests/support/test_support.hpp"

using platform::Notification;
using platform::NotificationCenter;
namespace rt = platform::rt;

namespace {

class NotificationCenterTest : public testing_support::HomeAndClockTest {
 protected:
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::vector<NotificationCenter::Token> tokens;
  void TearDown() override {
    for (auto t : tokens) center.removeObserver(t);
    HomeAndClockTest::TearDown();
  }
};

TEST_F(NotificationCenterTest, DeliversByNameAndSender) {
  auto sender = std::make_shared<rt::Object>();
  std::vector<std::string> got;
  // An empty sender matches any object posted under the name.
  tokens.push_back(center.addObserver("A", {}, NotificationCenter::Delivery::PostingThread,
                                      [&](const Notification& n) { got.push_back("any:" + n.name); }));
  tokens.push_back(center.addObserver("A", sender, NotificationCenter::Delivery::PostingThread,
                                      [&](const Notification& n) { got.push_back("mine:" + n.name); }));
  // The sender can be a string, matched by value, so the post with "y" is ignored and a different
  // string object holding "x" matches.
  tokens.push_back(center.addObserver("B", std::string("x"), NotificationCenter::Delivery::PostingThread,
                                      [&](const Notification& n) { got.push_back("x:" + *n.object.text()); }));
  center.post("A");
  center.post("A", sender);
  center.post("A", std::make_shared<rt::Object>());
  center.post("B", std::string("y"));
  center.post("B", std::string("x"));
  // The post with sender reaches both "A" observers in registration order. The post with a fresh
  // object reaches only the observer with no sender.
  EXPECT_EQ(got, (std::vector<std::string>{"any:A", "any:A", "mine:A", "any:A", "x:x"}));

  center.removeObserver(tokens[0]);
  got.clear();
  center.post("A");
  EXPECT_TRUE(got.empty());

  // The centre does not keep a sender alive.
  std::weak_ptr<rt::Object> weakSender = sender;
  sender.reset();
  EXPECT_TRUE(weakSender.expired());
}

TEST_F(NotificationCenterTest, MainQueueObserversRunOnTheMainThread) {
  bool onMain = false;
  int calls = 0;
  tokens.push_back(center.addObserver("M", {}, NotificationCenter::Delivery::MainQueue, [&](const Notification&) {
    onMain = platform::isMainThread();
    ++calls;
  }));
  // The posting thread is joined before the checks, so delivery can only come from running the
  // main loop.
  std::thread([&] { center.post("M", platform::Json{{"k", 1}}); }).join();
  EXPECT_EQ(calls, 0);  // not run on the posting thread
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  // Removed after a post from another thread but before delivery: not delivered.
  std::thread([&] { center.post("M"); }).join();
  // Removing the observer also drops a delivery already queued on the main loop.
  center.removeObserver(tokens.back());
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, ObserversHoldTheirOwnerWeakly) {
  struct Owner {
    int seen = 0;
  };
  auto owner = std::make_shared<Owner>();
  std::size_t before = center.observerCount();
  // The handler gets the owner by reference only while it is alive. No token is kept, so the
  // observer goes away on the first post after the owner has been released, as the count check
  // shows.
  center.addObserver<Owner>("W", {}, NotificationCenter::Delivery::PostingThread, owner,
                            [](Owner& o, const Notification&) { ++o.seen; });
  center.post("W");
  EXPECT_EQ(owner->seen, 1);
  std::weak_ptr<Owner> weak = owner;
  owner.reset();
  EXPECT_TRUE(weak.expired());  // the centre kept it alive nowhere
  center.post("W");             // no crash, and the observer goes away
  EXPECT_EQ(center.observerCount(), before);
}

}  // namespace
