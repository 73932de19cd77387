// Queued lines to another process: whole and in order to a slow reader, a peer that stops taking them or
// lets too much wait is gone, a reader that went away is no signal, shared descriptors keep their flags.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/line_writer.hpp"
#include "tests/support/test_support.hpp"

namespace {

using platform::LineWriter;
using platform::RunLoop;

class LineWriterTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  void TearDown() override {
    if (writer) writer->close();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    HomeAndClockTest::TearDown();
  }
  int reading() const { return fds[0]; }
  int writing() const { return fds[1]; }
  // Everything the pipe holds now.
  std::string drain() {
    std::string out;
    char buf[65536];
    for (pollfd p{reading(), POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
      ssize_t n = ::read(reading(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  int fds[2] = {-1, -1};
  std::shared_ptr<LineWriter> writer;
  std::vector<std::string> gone;
};

TEST_F(LineWriterTest, ManyLinesFromTwoThreadsReachASlowReaderWholeAndInOrder) {
  ::fcntl(writing(), F_SETPIPE_SZ, 4096);
  writer = LineWriter::make(writing());
  constexpr int kLines = 100000;
  // Every 997th line is longer than the pipe holds, so lines are also cut between writes.
  auto line = [](char who, int i) {
    std::string l = std::string(1, who) + std::to_string(i) + (i % 997 == 0 ? std::string(10000, '.') : "");
    return l + "\n";
  };
  std::size_t expected = 0;
  for (int i = 0; i < kLines; ++i) expected += line('a', i).size();
  for (int i = 0; i < kLines / 10; ++i) expected += line('b', i).size();
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> read{0};
  std::string got;
  std::thread reader([&] {
    char buf[101];  // small reads: the writer finds the pipe full again and again
    while (!stop && got.size() < expected) {
      pollfd p{reading(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(reading(), buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      read = got.size();
    }
  });
  std::thread other([&] {
    for (int i = 0; i < kLines / 10; ++i) EXPECT_TRUE(writer->send(line('b', i)));
  });
  for (int i = 0; i < kLines; ++i)
    if (!writer->send(line('a', i))) {
      ADD_FAILURE() << "line a" << i << " refused";
      break;
    }
  other.join();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return read == expected; }, 120));
  stop = true;
  reader.join();
  ASSERT_EQ(got.size(), expected);
  int nextA = 0, nextB = 0;
  for (std::size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string l = got.substr(at, nl + 1 - at);
    if (l[0] == 'a') {
      ASSERT_EQ(l, line('a', nextA)) << "after a" << nextA;
      ++nextA;
    } else {
      ASSERT_EQ(l, line('b', nextB)) << "after b" << nextB;
      ++nextB;
    }
  }
  EXPECT_EQ(nextA, kLines);
  EXPECT_EQ(nextB, kLines / 10);
}

TEST_F(LineWriterTest, APeerThatTakesNothingForTheStallTimeIsGoneAndItsWaitingLinesLost) {
  writer = LineWriter::make(writing());
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  std::vector<std::string> lost;
  std::string big(200 * 1024, 'x');
  ASSERT_TRUE(writer->send("first\n", [&] { lost.push_back("first"); }));
  ASSERT_TRUE(writer->send(big + "\n", [&] { lost.push_back("big"); }));
  ASSERT_TRUE(writer->send("last\n", [&] { lost.push_back("last"); }));
  clock.advance(1.5);
  // The reader takes a little: that is progress, and the time starts again.
  std::string taken = drain();
  ASSERT_TRUE(taken.starts_with("first\nxxx"));
  RunLoop::main().runOnce(0.5);
  clock.advance(1.9);
  EXPECT_FALSE(writer->isGone());
  clock.advance(0.1);
  EXPECT_TRUE(writer->isGone());
  EXPECT_EQ(gone, std::vector<std::string>{"took nothing for 2 s"});
  // The line begun and the one behind it: lost, in order; the one written whole is not.
  EXPECT_EQ(lost, (std::vector<std::string>{"big", "last"}));
  // Nothing more is written: no later line glued to the part of the big one.
  EXPECT_FALSE(writer->send("after\n"));
  taken += drain();
  EXPECT_EQ(taken.find("last"), std::string::npos);
  EXPECT_EQ(taken.find("after"), std::string::npos);
  EXPECT_LT(taken.size(), 6 + big.size());
  clock.advance(10);
  EXPECT_EQ(gone.size(), 1u);
}

TEST_F(LineWriterTest, APeerWhoseWaitingLinesPassTheCapIsGone) {
  writer = LineWriter::make(writing(), LineWriter::Descriptor::Own, LineWriter::Limits{2, 70 * 1024});
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  std::vector<int> lost;
  std::string part(40 * 1024, 'y');
  // The pipe takes 64 KiB; the rest waits, up to 70 KiB.
  ASSERT_TRUE(writer->send(part + "\n", [&] { lost.push_back(1); }));
  ASSERT_TRUE(writer->send(part + "\n", [&] { lost.push_back(2); }));
  ASSERT_TRUE(writer->send(part + "\n", [&] { lost.push_back(3); }));
  EXPECT_FALSE(writer->send(part + "\n", [&] { lost.push_back(4); }));
  EXPECT_TRUE(writer->isGone());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(gone, std::vector<std::string>{"more than 71680 bytes waiting"});
  EXPECT_EQ(lost, (std::vector<int>{2, 3}));  // the refused line is the caller's to handle
}

TEST_F(LineWriterTest, AReaderThatWentAwayIsGoneWithoutASignal) {
  writer = LineWriter::make(writing());
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  ASSERT_TRUE(writer->send(std::string(100 * 1024, 'z') + "\n"));
  ::close(fds[0]);
  fds[0] = -1;
  // Found when the loop writes the rest, not when the program dies of SIGPIPE.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !gone.empty(); }, 5));
  EXPECT_EQ(gone, std::vector<std::string>{"Broken pipe"});
  EXPECT_FALSE(writer->send("more\n"));
}

TEST_F(LineWriterTest, ASharedDescriptorKeepsItsFlagsAndStillNeverBlocks) {
  int before = ::fcntl(writing(), F_GETFL);
  ASSERT_FALSE(before & O_NONBLOCK);
  writer = LineWriter::make(writing(), LineWriter::Descriptor::Shared);
  EXPECT_EQ(::fcntl(writing(), F_GETFL), before);
  // More than the pipe holds, with nobody reading: queued, not waited for.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer->send(std::string(64 * 1024, 's') + "\n"));
  EXPECT_GT(writer->pendingBytes(), 0u);
  // The program's end writes what waits while the reader takes it.
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < 4 * (64 * 1024 + 1)) {
      ssize_t n = ::read(reading(), buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  LineWriter::drainAll(true);
  reader.join();
  EXPECT_EQ(got.size(), 4 * (64 * 1024 + 1));
  EXPECT_EQ(writer->pendingBytes(), 0u);
}

}  // namespace
