#pragma once
// Lines to another process (a pipe, a socket, standard output), queued per peer and written from the main
// run loop whenever the descriptor takes more, so a peer that stops reading never blocks the writer.
//
// - A line is written whole or not started: once its first byte is out, nothing else goes before its
//   last one. Lines keep their order.
// - A peer that takes nothing for the stall time while lines wait, whose waiting bytes pass the cap, or
//   whose descriptor fails (the reader went away) is gone: nothing more is written to it; its gone handler
//   runs once on the main run loop, followed by the `lost` callback of every line not written whole.
//   What the peer took is judged on the bytes still unread in the descriptor (a pipe's, a socket's send
//   queue, a terminal's output queue), not on whether it could take more: a pipe frees room a page at a
//   time and a socket reports room once its queue is well below its buffer, so a slow reader would look
//   idle. A socket's unread bytes fall a send at a time, so a send to a socket carries at most kSocketStep
//   bytes.
// - One line larger than the cap is not written: it is logged and dropped, and the peer stays.
// - SIGPIPE is never raised.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/run_loop.hpp"

namespace platform {

class LineWriter : public std::enable_shared_from_this<LineWriter> {
 public:
  static constexpr Seconds kDefaultStall = 2;
  static constexpr std::size_t kDefaultCap = 8 * 1024 * 1024;
  // Small enough that a reader taking 200 bytes every half second frees a send well within the stall
  // time; a Unix socket's send of up to 512 bytes costs the queue no more than a smaller one.
  static constexpr std::size_t kSocketStep = 512;

  struct Limits {
    Seconds stall = kDefaultStall;  // on the process clock
    std::size_t cap = kDefaultCap;  // bytes waiting
  };

  enum class Descriptor {
    // One of our own (a pipe end we made): made non-blocking in place.
    Own,
    // One that other processes may share (standard output): its flags are left alone. A pipe or a
    // terminal is written through a non-blocking description of our own, a socket with non-blocking sends,
    // a regular file as it is.
    Shared,
  };

  // `fd` stays the caller's and is never closed here: close() the writer before closing it.
  static std::shared_ptr<LineWriter> make(int fd, Descriptor kind, Limits limits);
  static std::shared_ptr<LineWriter> make(int fd, Descriptor kind = Descriptor::Own);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  enum class Sent {
    Queued,    // written, or waiting behind the lines before it
    TooLarge,  // longer than the cap: dropped and logged; the peer stays
    Gone,      // the peer is gone, already or through this line (the cap)
  };
  // Any thread. Queues `line` (its byte 10 included) behind the lines waiting and writes at once what the
  // descriptor takes. Unless Queued, `lost` is dropped, not called.
  Sent send(std::string_view line, std::function<void()> lost = {});

  // Whether one line may be sent under `cap` at all; when not, logged as send() logs it. For a caller that
  // must know before it starts the peer.
  static bool fits(std::string_view line, std::size_t cap = kDefaultCap);

  // Runs once on the main run loop when the peer has been judged gone, with the reason.
  void setGoneHandler(std::function<void(const std::string& why)> handler);

  bool isGone() const;
  std::size_t pendingBytes() const;
  // Any thread: stops writing and drops what waits, without calling anything.
  void close();

  // A program's end, on the main thread once its run loop has stopped: writes what every live writer still
  // holds. With `wait`, waits while each peer takes it and gives a writer up once its peer has taken
  // nothing for its stall time (real time); without, makes one pass that waits for nothing. SIGINT or
  // SIGTERM (watchEndSignals) ends the wait at once.
  static void drainAll(bool wait);

 private:
  struct Line {
    std::string bytes;
    std::size_t written = 0;
    std::function<void()> lost;
  };
  enum class Outcome { Done, Full, Failed };

  LineWriter(int fd, Descriptor kind, Limits limits);
  // With the lock held.
  long writeSome(const char* data, std::size_t size, int* error);
  Sent sendLocked(std::string_view line, std::function<void()> lost);
  Outcome flushLocked(std::string* why);
  // Writes what the descriptor takes and settles the outcome (done: unwatched; failed: gone). True while
  // lines still wait for a live peer.
  bool flushOrSettleLocked();
  void checkStallAfterLocked(Seconds delay);
  // Bytes the peer has not read yet, -1 where the descriptor cannot tell.
  long unreadLocked() const;
  // Whether the peer read something since the last look (or write); takes a new look.
  bool readSinceLastLookLocked();
  void goneLocked(const std::string& why);
  void watchLocked();
  void unwatchLocked();
  void checkStall();
  void writable();

  mutable std::mutex m_;
  int fd_;
  int own_ = -1;  // our private description, when one was made
  bool socket_ = false;
  unsigned long unreadRequest_ = 0;  // the ioctl that tells the unread bytes, 0: none
  long unread_ = -1;                 // at the last look
  Limits limits_;
  std::deque<Line> queue_;
  std::size_t waiting_ = 0;
  bool gone_ = false;
  bool closed_ = false;
  int sourceId_ = 0;
  TimerRef stallTimer_;
  Seconds lastProgress_ = 0;
  std::function<void(const std::string&)> goneHandler_;
};

}  // namespace platform
