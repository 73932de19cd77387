/*
 * Splits chunks read from a pipe into lines with a bounded buffer, turns one line into a JSON
 * object message, and writes bytes whole to a descriptor. feed and clear share buffer_ and
 * discarding_ across calls, so a line split over several chunks is joined again. writeWhole keeps
 * no state of its own.
 */
#include "platform/foundation/line_reader.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace platform {

void LineReader::feed(std::string_view chunk, const std::function<void(std::string_view)>& line) {
  while (!chunk.empty()) {
    std::size_t nl = chunk.find('\n');
    std::string_view part = chunk.substr(0, nl);
    if (!discarding_) {
      // The limit counts the whole line so far. For example, with a maximum of 10 and 6 bytes
      // buffered, a 5-byte part makes 11: the buffer is freed, the line is counted once in
      // dropped_, and the rest up to its byte 10 is ignored.
      if (buffer_.size() + part.size() > max_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        discarding_ = true;
        ++dropped_;
      } else {
        buffer_.append(part);
      }
    }
    // Without a byte 10, the part stays buffered for the next chunk.
    if (nl == std::string_view::npos) return;
    chunk.remove_prefix(nl + 1);
    // The byte 10 that ends a dropped line ends the discarding, and nothing is handed on.
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    // The line is moved out and the buffer cleared before the callback, because a moved-from
    // string's contents are not specified.
    std::string whole = std::move(buffer_);
    buffer_.clear();
    line(whole);
  }
}

void LineReader::clear() {
  buffer_.clear();
  discarding_ = false;
}

std::optional<Json> parseObjectLine(std::string_view line) {
  // A line of only white space, a lone carriage return included, counts as empty.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  // A raw NUL is never JSON; the parser would take it for the end of the text.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

bool writeWhole(int fd, std::string_view bytes) { return writeWhole(fd, bytes, -1, nullptr); }

bool writeWhole(int fd, std::string_view bytes, double timeout, int* failure) {
  using Steady = std::chrono::steady_clock;
  // A NaN timeout fails the comparison as well, so it also waits for ever.
  bool forever = !(timeout >= 0);
  auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                      std::chrono::duration<double>(forever ? 0.0 : std::min(timeout, 86400.0)));
  // SIGPIPE is held back for this thread while writing, and one raised by our write is taken back, so
  // a reader that went away gives EPIPE here instead of ending the process.
  sigset_t pipeSet, old, pendingBefore;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pendingBefore);
  // A SIGPIPE that was already pending is not ours and is left pending.
  bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  bool ok = true;
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = -1;
      if (!forever) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
          ok = false;
          error = ETIMEDOUT;
          break;
        }
        // poll takes int milliseconds, so one wait is capped at 1,000,000 ms. The loop then checks
        // the deadline again.
        wait = static_cast<int>(std::min<long long>(left, 1'000'000));
      }
      pollfd p{fd, POLLOUT, 0};
      // A poll that times out or is interrupted just loops back to write, which takes the deadline
      // into account on its next try.
      if (::poll(&p, 1, wait) < 0 && errno != EINTR) {
        ok = false;
        error = errno;
        break;
      }
      continue;
    }
    ok = false;
    // A write that returns 0 is reported as EIO.
    error = n < 0 ? errno : EIO;
    break;
  }
  if (error == EPIPE && !wasPending) {
    timespec zero{0, 0};
    // A zero timeout takes back the SIGPIPE our own write left pending while it was blocked,
    // without waiting.
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  // The caller's signal mask is put back only after that SIGPIPE is consumed, so it is never
  // delivered.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (failure) *failure = error;
  return ok;
}

}  // namespace platform
