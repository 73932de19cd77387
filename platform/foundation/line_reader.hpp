#pragma once
// Lines of bytes ended by byte 10, as two processes speak over a pipe: one JSON object per line. Chunks
// arrive as the pipe gives them; a line is handed on only once its byte 10 has arrived, and the bytes
// after the last byte 10 wait for the next chunk. A line longer than the limit is dropped whole (up to
// its byte 10) instead of growing the buffer without bound.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform {

class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLineBytes = 8 * 1024 * 1024;

  explicit LineReader(std::size_t maxLineBytes = kDefaultMaxLineBytes) : max_(maxLineBytes) {}

  // Appends `chunk` and calls `line` with every line it completes, in order, without the byte 10.
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& line);

  // Bytes waiting for their byte 10.
  std::size_t pendingBytes() const { return buffer_.size(); }
  // Lines dropped because they were longer than the limit.
  std::size_t droppedLines() const { return dropped_; }
  // The end of the stream: a last line without its byte 10 is never handed on.
  void clear();

 private:
  std::size_t max_;
  std::string buffer_;
  bool discarding_ = false;
  std::size_t dropped_ = 0;
};

// One line as a message: a JSON object, or none for an empty line, broken JSON, invalid UTF-8, a
// nesting deeper than 256 or a top level that is not an object. A carriage return before the byte 10
// is white space.
std::optional<Json> parseObjectLine(std::string_view line);

// Writes all of `bytes` to `fd` (retrying after partial writes and interruptions, waiting while a
// non-blocking descriptor is full). False when the descriptor fails, a reader that went away included;
// that never raises SIGPIPE in the calling thread.
bool writeWhole(int fd, std::string_view bytes);
// The same, waiting at most `timeout` seconds (real time) in all while the descriptor is full (a negative
// timeout waits for ever); on failure `error` gets the errno, ETIMEDOUT when the time ran out.
bool writeWhole(int fd, std::string_view bytes, double timeout, int* error);

}  // namespace platform
