#include "platform/foundation/line_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/log.hpp"

namespace platform {

namespace {

// Every writer made, for the program's end.
struct Registry {
  std::mutex m;
  std::vector<std::weak_ptr<LineWriter>> writers;
};
Registry& registry() {
  static auto* r = new Registry();  // lives for the process: writers may outlive static destruction
  return *r;
}

std::string describe(Seconds s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

const Logger& linesLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "lines");
  return *log;
}

// While lines wait, how often the peer's unread bytes are looked at, as a part of the stall time: a peer
// is judged gone between one and 1.25 stall times after it last took something.
constexpr int kLooksPerStall = 4;

}  // namespace

LineWriter::LineWriter(int fd, Descriptor kind, Limits limits) : fd_(fd), limits_(limits) {
  if (!(limits_.stall > 0) || !std::isfinite(limits_.stall)) limits_.stall = kDefaultStall;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  socket_ = S_ISSOCK(st.st_mode);
  if (socket_) unreadRequest_ = SIOCOUTQ;
  else if (S_ISFIFO(st.st_mode)) unreadRequest_ = FIONREAD;  // on the writing end too: what waits in the pipe
  else if (::isatty(fd)) unreadRequest_ = TIOCOUTQ;
  if (socket_ || S_ISREG(st.st_mode)) return;  // sends that never wait; a file that never fills
  if (kind == Descriptor::Shared) {
    // A description of our own, so that another process holding the same one never sees it change.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own_ >= 0) return;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::shared_ptr<LineWriter> LineWriter::make(int fd, Descriptor kind, Limits limits) {
  std::shared_ptr<LineWriter> w(new LineWriter(fd, kind, limits));
  auto& r = registry();
  std::lock_guard lock(r.m);
  std::erase_if(r.writers, [](const std::weak_ptr<LineWriter>& x) { return x.expired(); });
  r.writers.push_back(w);
  return w;
}

std::shared_ptr<LineWriter> LineWriter::make(int fd, Descriptor kind) { return make(fd, kind, Limits{}); }

LineWriter::~LineWriter() { close(); }

long LineWriter::writeSome(const char* data, std::size_t size, int* error) {
  int target = own_ >= 0 ? own_ : fd_;
  ssize_t n;
  if (socket_) {
    size = std::min(size, kSocketStep);
    while ((n = ::send(target, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }
  // Where the process ignores SIGPIPE (the programs do), a reader that went away gives EPIPE anyway.
  struct sigaction now {};
  if (::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
    while ((n = ::write(target, data, size)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }
  // Otherwise SIGPIPE is held back for this thread while writing, and one raised by this write is taken
  // back, so a reader that went away gives EPIPE here instead of ending the process.
  sigset_t pipeSet, old, before;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&before);
  while ((n = ::write(target, data, size)) < 0 && errno == EINTR) {
  }
  int e = n < 0 ? errno : 0;
  if (e == EPIPE && sigismember(&before, SIGPIPE) != 1) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  *error = e;
  return n;
}

LineWriter::Outcome LineWriter::flushLocked(std::string* why) {
  Outcome outcome = Outcome::Done;
  bool wrote = false;
  while (!queue_.empty()) {
    Line& front = queue_.front();
    int error = 0;
    long n = writeSome(front.bytes.data() + front.written, front.bytes.size() - front.written, &error);
    if (n > 0) {
      front.written += static_cast<std::size_t>(n);
      waiting_ -= static_cast<std::size_t>(n);
      wrote = true;
      if (front.written == front.bytes.size()) queue_.pop_front();
      continue;
    }
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      outcome = Outcome::Full;
    } else {
      *why = std::strerror(n < 0 ? error : EIO);
      outcome = Outcome::Failed;
    }
    break;
  }
  if (wrote) {
    lastProgress_ = clock().uptime();
    unread_ = unreadLocked();
  }
  return outcome;
}

long LineWriter::unreadLocked() const {
  if (!unreadRequest_) return -1;
  int n = 0;
  return ::ioctl(own_ >= 0 ? own_ : fd_, unreadRequest_, &n) == 0 ? n : -1;
}

bool LineWriter::readSinceLastLookLocked() {
  long before = unread_;
  unread_ = unreadLocked();
  return before >= 0 && unread_ >= 0 && unread_ < before;
}

LineWriter::Sent LineWriter::send(std::string_view line, std::function<void()> lost) {
  {
    std::lock_guard lock(m_);
    if (gone_ || closed_ || fd_ < 0) return Sent::Gone;
    if (line.empty()) return Sent::Queued;
    if (line.size() <= limits_.cap) return sendLocked(line, std::move(lost));
  }
  fits(line, limits_.cap);  // logs it
  return Sent::TooLarge;
}

bool LineWriter::fits(std::string_view line, std::size_t cap) {
  if (line.size() <= cap) return true;
  linesLog()("line of " + std::to_string(line.size()) + " bytes not written: more than the " + std::to_string(cap) +
             " bytes a peer may have waiting");
  return false;
}

LineWriter::Sent LineWriter::sendLocked(std::string_view line, std::function<void()> lost) {
  bool wasEmpty = queue_.empty();
  std::size_t written = 0;
  if (wasEmpty) {
    // Nothing waits: written at once, as much as the descriptor takes, and only the rest is queued.
    while (written < line.size()) {
      int error = 0;
      long n = writeSome(line.data() + written, line.size() - written, &error);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;
      goneLocked(std::strerror(n < 0 ? error : EIO));  // the caller hears it from the answer
      return Sent::Gone;
    }
    if (written == line.size()) return Sent::Queued;
    lastProgress_ = clock().uptime();
    unread_ = unreadLocked();
  }
  queue_.push_back(Line{std::string(line), written, std::move(lost)});
  waiting_ += line.size() - written;
  if (waiting_ > limits_.cap) {
    queue_.back().lost = nullptr;
    goneLocked("more than " + std::to_string(limits_.cap) + " bytes waiting");
    return Sent::Gone;
  }
  if (wasEmpty) watchLocked();
  return Sent::Queued;
}

void LineWriter::watchLocked() {
  if (!sourceId_) {
    std::weak_ptr<LineWriter> weak = weak_from_this();
    sourceId_ = RunLoop::main().addSource(own_ >= 0 ? own_ : fd_, POLLOUT, [weak](short) {
      if (auto self = weak.lock()) self->writable();
    });
  }
  if (!stallTimer_) checkStallAfterLocked(limits_.stall / kLooksPerStall);
}

void LineWriter::checkStallAfterLocked(Seconds delay) {
  std::weak_ptr<LineWriter> weak = weak_from_this();
  stallTimer_ = RunLoop::main().postAfter(delay, [weak] {
    if (auto self = weak.lock()) self->checkStall();
  });
}

void LineWriter::unwatchLocked() {
  if (sourceId_) RunLoop::main().removeSource(sourceId_);
  sourceId_ = 0;
  if (stallTimer_) stallTimer_->invalidate();
  stallTimer_.reset();
}

bool LineWriter::flushOrSettleLocked() {
  std::string why;
  switch (flushLocked(&why)) {
    case Outcome::Done:
      unwatchLocked();
      return false;
    case Outcome::Failed:
      goneLocked(why);
      return false;
    case Outcome::Full:
      return true;
  }
  return false;
}

void LineWriter::writable() {
  std::lock_guard lock(m_);
  if (gone_ || closed_) return;
  flushOrSettleLocked();
}

void LineWriter::checkStall() {
  std::lock_guard lock(m_);
  stallTimer_.reset();
  if (gone_ || closed_ || queue_.empty()) return;
  // A write first: the descriptor may take more although it did not say so.
  std::size_t before = waiting_;
  if (!flushOrSettleLocked()) return;
  Seconds now = clock().uptime();
  if (waiting_ == before && readSinceLastLookLocked()) lastProgress_ = now;
  Seconds idle = now - lastProgress_;
  if (idle >= limits_.stall) {
    goneLocked("took nothing for " + describe(limits_.stall) + " s");
    return;
  }
  checkStallAfterLocked(std::min(limits_.stall - idle, limits_.stall / kLooksPerStall));
}

void LineWriter::goneLocked(const std::string& why) {
  gone_ = true;
  unwatchLocked();
  std::vector<std::function<void()>> lost;
  for (auto& l : queue_)
    if (l.lost) lost.push_back(std::move(l.lost));
  queue_.clear();
  waiting_ = 0;
  RunLoop::main().post([handler = goneHandler_, why, lost = std::move(lost)] {
    if (handler) handler(why);
    for (const auto& f : lost) f();
  });
}

void LineWriter::setGoneHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(m_);
  goneHandler_ = std::move(handler);
}

bool LineWriter::isGone() const {
  std::lock_guard lock(m_);
  return gone_;
}

std::size_t LineWriter::pendingBytes() const {
  std::lock_guard lock(m_);
  return waiting_;
}

void LineWriter::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  unwatchLocked();
  queue_.clear();
  waiting_ = 0;
  if (own_ >= 0) ::close(own_);
  own_ = -1;
}

void LineWriter::drainAll(bool wait) {
  // Nothing here allocates: this runs as the program ends, where the leak checker of the sanitizer build
  // has been seen to trip over the main thread's last allocations.
  using Steady = std::chrono::steady_clock;
  struct Draining {
    std::shared_ptr<LineWriter> writer;
    Steady::time_point lastProgress;
    Steady::duration stall;
  };
  constexpr std::size_t kMost = 16;  // a program has a handful of peers
  std::array<Draining, kMost> left;
  std::size_t count = 0;
  auto now = Steady::now();
  {
    auto& r = registry();
    std::lock_guard lock(r.m);
    for (auto& weak : r.writers) {
      auto w = weak.lock();
      if (!w || count == kMost) continue;
      std::lock_guard writerLock(w->m_);
      if (w->gone_ || w->closed_ || w->queue_.empty()) continue;
      w->unwatchLocked();  // the run loop has stopped: written from here on
      left[count++] = {w, now, std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(w->limits_.stall))};
    }
  }
  // The end signals wake the wait; one that has arrived ends it.
  int endSignal = endSignalDescriptor();
  while (count > 0) {
    if (wait && endSignalArrived()) return;
    std::array<pollfd, kMost + 1> fds;
    for (std::size_t i = 0; i < count; ++i)
      fds[i] = pollfd{left[i].writer->own_ >= 0 ? left[i].writer->own_ : left[i].writer->fd_, POLLOUT, 0};
    fds[count] = pollfd{wait ? endSignal : -1, POLLIN, 0};
    int timeout = 0;
    if (wait) {
      // Until the soonest give-up, looking at what the peers took at least kLooksPerStall times a stall.
      auto soonest = Steady::duration::max();
      for (std::size_t i = 0; i < count; ++i)
        soonest = std::min({soonest, left[i].lastProgress + left[i].stall - Steady::now(), left[i].stall / kLooksPerStall});
      timeout = static_cast<int>(std::clamp<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(soonest).count() + 1, 0, 60'000));
    }
    if (::poll(fds.data(), count + 1, timeout) < 0 && errno != EINTR) return;
    if (wait && endSignalArrived()) return;
    now = Steady::now();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      auto& d = left[i];
      bool keep;
      {
        std::lock_guard lock(d.writer->m_);
        keep = !d.writer->gone_ && !d.writer->closed_;
        if (keep) {
          // Tried whether or not poll said so: the descriptor may take more than it reports.
          std::size_t before = d.writer->waiting_;
          std::string why;
          Outcome o = d.writer->flushLocked(&why);
          if (d.writer->waiting_ < before || d.writer->readSinceLastLookLocked()) d.lastProgress = now;
          keep = o == Outcome::Full;
        }
        keep = keep && wait && now - d.lastProgress < d.stall;
      }
      if (!keep) continue;
      if (kept != i) left[kept] = std::move(d);
      ++kept;
    }
    for (std::size_t i = kept; i < count; ++i) left[i] = {};
    count = kept;
  }
}

}  // namespace platform
