// Queued lines to another process: whole and in order to a slow reader, a reader however slow is not gone,
// a peer that stops taking them or lets too much wait is gone, a line over the cap is dropped and the peer
// stays, a reader that went away is no signal, shared descriptors keep their flags.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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
using Sent = LineWriter::Sent;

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
  // The other thread sends while the main thread's loop writes what waits.
  std::atomic<bool> looping{false};
  std::thread other([&] {
    while (!looping) std::this_thread::yield();
    for (int i = 0; i < kLines / 10; ++i) EXPECT_EQ(writer->send(line('b', i)), Sent::Queued);
  });
  for (int i = 0; i < kLines; ++i)
    if (writer->send(line('a', i)) != Sent::Queued) {
      ADD_FAILURE() << "line a" << i << " refused";
      break;
    }
  RunLoop::main().post([&] { looping = true; });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return read == expected; }, 120));
  other.join();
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
  ASSERT_EQ(writer->send("first\n", [&] { lost.push_back("first"); }), Sent::Queued);
  ASSERT_EQ(writer->send(big + "\n", [&] { lost.push_back("big"); }), Sent::Queued);
  ASSERT_EQ(writer->send("last\n", [&] { lost.push_back("last"); }), Sent::Queued);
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
  EXPECT_EQ(writer->send("after\n"), Sent::Gone);
  taken += drain();
  EXPECT_EQ(taken.find("last"), std::string::npos);
  EXPECT_EQ(taken.find("after"), std::string::npos);
  EXPECT_LT(taken.size(), 6 + big.size());
  clock.advance(10);
  EXPECT_EQ(gone.size(), 1u);
}

// A peer is judged on what it took, step by step on the manual clock: a reader taking a fixed chunk every
// half second keeps its peer, however small the chunk (a pipe frees room only a page at a time, a socket
// says it is writable only once its queue is well below its buffer); one that takes nothing is gone at
// the stall time, not before.
struct Reader {
  const char* name;
  bool socket;
  std::size_t perStep;  // bytes taken each half second
};

class SlowReaderTest : public LineWriterTest, public testing::WithParamInterface<Reader> {};

TEST_P(SlowReaderTest, IsJudgedOnWhatItTook) {
  const Reader& r = GetParam();
  if (r.socket) {
    for (int& fd : fds) ::close(fd);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  }
  writer = LineWriter::make(writing());
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  // Lines of many lengths, far more than the descriptor holds.
  std::string sent;
  for (int i = 0; sent.size() < std::max<std::size_t>(512 * 1024, 48 * r.perStep); ++i) {
    std::string l = std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 5000, '.') + "\n";
    ASSERT_EQ(writer->send(l), Sent::Queued);
    sent += l;
  }
  ASSERT_GT(writer->pendingBytes(), 0u);
  std::string got;
  auto take = [&](std::size_t most) {
    std::vector<char> buf(std::max<std::size_t>(most, 1));
    for (pollfd p{reading(), POLLIN, 0}; most > 0 && ::poll(&p, 1, 0) > 0;) {
      ssize_t n = ::read(reading(), buf.data(), most);
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
      most -= static_cast<std::size_t>(n);
    }
  };
  for (int step = 1; step <= 40; ++step) {
    take(r.perStep);
    RunLoop::main().runOnce(0);
    clock.advance(0.5);
    // Taking nothing: gone once 2 s have passed since the lines began to wait.
    ASSERT_EQ(writer->isGone(), r.perStep == 0 && step >= 4) << "at step " << step;
  }
  if (r.perStep == 0) {
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(gone, std::vector<std::string>{"took nothing for 2 s"});
    return;
  }
  // Everything arrives, whole and in order.
  for (int i = 0; i < 10000 && got.size() < sent.size(); ++i) {
    take(1 << 20);
    RunLoop::main().runOnce(0.001);
  }
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
  EXPECT_TRUE(gone.empty());
}

INSTANTIATE_TEST_SUITE_P(Readers, SlowReaderTest,
                         testing::Values(Reader{"PipeTaking500Bytes", false, 500}, Reader{"SocketTaking200Bytes", true, 200},
                                         Reader{"SocketTaking700Bytes", true, 700},
                                         Reader{"SocketTaking64KiB", true, 64 * 1024},
                                         Reader{"PipeTakingNothing", false, 0}, Reader{"SocketTakingNothing", true, 0}),
                         [](const testing::TestParamInfo<Reader>& i) { return std::string(i.param.name); });

TEST_F(LineWriterTest, OneLineOverTheCapIsDroppedAndLoggedAndThePeerStays) {
  writer = LineWriter::make(writing(), LineWriter::Descriptor::Own, LineWriter::Limits{2, 70 * 1024});
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  bool lost = false;
  ASSERT_EQ(writer->send("before\n"), Sent::Queued);
  EXPECT_EQ(writer->send(std::string(70 * 1024, 'x') + "\n", [&] { lost = true; }), Sent::TooLarge);
  EXPECT_TRUE(logs.contains("line of 71681 bytes not written: more than the 71680 bytes a peer may have waiting"));
  // A line of the cap itself still goes, behind the one before it and in front of the one after it.
  std::string atCap = std::string(70 * 1024 - 1, 'y') + "\n";
  EXPECT_EQ(writer->send(atCap), Sent::Queued);
  EXPECT_EQ(writer->send("after\n"), Sent::Queued);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 7 + atCap.size() + 6; ++i) {
    got += drain();
    RunLoop::main().runOnce(0.01);
  }
  EXPECT_TRUE(got == "before\n" + atCap + "after\n") << got.size() << " bytes";
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(writer->isGone());
  EXPECT_TRUE(gone.empty());
  EXPECT_FALSE(lost);
}

TEST_F(LineWriterTest, APeerWhoseWaitingLinesPassTheCapIsGone) {
  writer = LineWriter::make(writing(), LineWriter::Descriptor::Own, LineWriter::Limits{2, 70 * 1024});
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  std::vector<int> lost;
  std::string part(40 * 1024, 'y');
  // The pipe takes 64 KiB; the rest waits, up to 70 KiB.
  ASSERT_EQ(writer->send(part + "\n", [&] { lost.push_back(1); }), Sent::Queued);
  ASSERT_EQ(writer->send(part + "\n", [&] { lost.push_back(2); }), Sent::Queued);
  ASSERT_EQ(writer->send(part + "\n", [&] { lost.push_back(3); }), Sent::Queued);
  EXPECT_EQ(writer->send(part + "\n", [&] { lost.push_back(4); }), Sent::Gone);
  EXPECT_TRUE(writer->isGone());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(gone, std::vector<std::string>{"more than 71680 bytes waiting"});
  EXPECT_EQ(lost, (std::vector<int>{2, 3}));  // the refused line is the caller's to handle
}

TEST_F(LineWriterTest, AReaderThatWentAwayIsGoneWithoutASignal) {
  writer = LineWriter::make(writing());
  writer->setGoneHandler([&](const std::string& why) { gone.push_back(why); });
  ASSERT_EQ(writer->send(std::string(100 * 1024, 'z') + "\n"), Sent::Queued);
  ::close(fds[0]);
  fds[0] = -1;
  // Found when the loop writes the rest, not when the program dies of SIGPIPE.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !gone.empty(); }, 5));
  EXPECT_EQ(gone, std::vector<std::string>{"Broken pipe"});
  EXPECT_EQ(writer->send("more\n"), Sent::Gone);
}

TEST_F(LineWriterTest, ASharedDescriptorKeepsItsFlagsAndStillNeverBlocks) {
  int before = ::fcntl(writing(), F_GETFL);
  ASSERT_FALSE(before & O_NONBLOCK);
  writer = LineWriter::make(writing(), LineWriter::Descriptor::Shared);
  EXPECT_EQ(::fcntl(writing(), F_GETFL), before);
  // More than the pipe holds, with nobody reading: queued, not waited for.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writer->send(std::string(64 * 1024, 's') + "\n"), Sent::Queued);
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
