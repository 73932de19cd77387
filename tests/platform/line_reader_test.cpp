// Lines of the pipe protocols: framing on byte 10, the length limit, the messages, whole writes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/line_reader.hpp"

namespace {

using platform::LineReader;

// Feeds the chunks in order and collects each complete line the reader hands back. Bytes after the
// last byte 10 stay pending in the reader.
std::vector<std::string> lerTudo(LineReader& r, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const auto& c : chunks) r.feed(c, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

// Chunks may split lines anywhere: "ab" then "c\nd" yields "abc" with one byte pending. A carriage
// return stays part of its line, and back-to-back newlines give empty lines.
TEST(LineReaderTest, LinesEndOnlyAtTheirByteTen) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::size_t pending;
  } cases[] = {
      {{"a\nb\n"}, {"a", "b"}, 0},
      {{"ab", "c\nd"}, {"abc"}, 1},
      {{"a\r\n", "\n"}, {"a\r", ""}, 0},
      {{"x", "y", "z"}, {}, 3},
      {{"\n\n"}, {"", ""}, 0},
  };
  for (const auto& c : cases) {
    LineReader r;
    EXPECT_EQ(lerTudo(r, c.chunks), c.lines);
    EXPECT_EQ(r.pendingBytes(), c.pending);
  }
}

// With a limit of 8, "12345" + "6789" + "0123" is 13 bytes before its newline and is dropped as
// one line, and "123456789" (9 bytes) is dropped too. That gives 2 drops, while "ok" still comes
// through.
TEST(LineReaderTest, AnOversizedLineIsDroppedWholeAndTheNextOneRead) {
  LineReader r(8);
  auto lines = lerTudo(r, {"12345", "6789", "0123\nok\n", "123456789\n"});
  EXPECT_EQ(lines, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(r.droppedLines(), 2u);
  EXPECT_EQ(r.pendingBytes(), 0u);
  // Exactly the limit still counts.
  EXPECT_EQ(lerTudo(r, {"12345678\n"}), (std::vector<std::string>{"12345678"}));
}

// Only a complete JSON object is a message; trailing spaces or a carriage return are allowed.
// Other values, truncated or trailing text, an embedded NUL, invalid UTF-8 and 300 levels of
// nesting are all refused.
TEST(LineReaderTest, OnlyObjectsAreMessages) {
  EXPECT_EQ(*platform::parseObjectLine(R"({"a":1} )"), platform::Json::parse(R"({"a":1})"));
  EXPECT_TRUE(platform::parseObjectLine("{\"a\":1}\r"));
  for (const std::string& bad : std::vector<std::string>{"", "  \r", "[1]", "\"x\"", "12", "{", "{\"a\":1}x", std::string("{}\0{", 4),
                          std::string("{\"a\":\"\xff\"}"), std::string(300, '[') + std::string(300, ']')})
    EXPECT_FALSE(platform::parseObjectLine(bad)) << bad;
}

// With the read end already closed, writeWhole returns false instead of the process being ended by
// SIGPIPE.
TEST(LineReaderTest, WritingToAPipeWithoutReaderFailsQuietly) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  EXPECT_FALSE(platform::writeWhole(fds[1], "linha\n"));  // no SIGPIPE ends the test
  ::close(fds[1]);
  // Non-blocking, and 200000 bytes is more than the pipe holds at once, so writeWhole must keep
  // going past partial writes while the thread drains. The thread's read returns -1 when the pipe
  // is empty, and its loop simply retries.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  std::string big(200000, 'x');
  std::thread leitor([&] {
    std::string got;
    char buf[65536];
    while (got.size() < big.size()) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, big);
  });
  EXPECT_TRUE(platform::writeWhole(fds[1], big));
  leitor.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineReaderTest, AReaderThatNeverReadsHoldsTheWriterOnlyAsLongAsAllowed) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  int erro = 0;
  // Nobody reads, so with a 0.05 time limit writeWhole gives up, returns false and reports
  // ETIMEDOUT through the last argument.
  EXPECT_FALSE(platform::writeWhole(fds[1], std::string(200000, 'x'), 0.05, &erro));
  EXPECT_EQ(erro, ETIMEDOUT);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
