/*
 * Keeps the state of a watch-connectivity session in one process-wide object whose fields are read
 * and written under mutex_, while support is a separate atomic flag. Sending calls change state
 * only when support is on, the session is activated and it is both paired and installed. Delegate
 * callbacks are made with the mutex released, either from a task posted to the main run loop
 * (activation) or directly on the caller's thread (the testing deliveries).
 */
#include "platform/ui/watch_session.hpp"

#include <atomic>

#include "platform/dispatch/run_loop.hpp"

namespace platform {

namespace {
std::atomic<bool> gSupported{false};
}

bool WatchSession::isSupported() { return gSupported.load(); }

WatchSession& WatchSession::defaultSession() {
  // Allocated once and never destroyed, so the reference, and the `this` captured by posted tasks,
  // stays valid for the life of the process.
  static auto* s = new WatchSession();
  return *s;
}

void WatchSession::setDelegate(std::weak_ptr<WatchSessionDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<WatchSessionDelegate> WatchSession::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void WatchSession::activate() {
  // Without support the request is ignored entirely: no count, no state change, no callback.
  if (!isSupported()) return;
  {
    std::lock_guard lock(mutex_);
    // Counts every supported request, including repeats while already activated.
    ++activations_;
    state_ = WatchActivationState::Activated;
  }
  // The delegate is looked up and the state read when the task runs, not now, so any change in
  // between is what gets reported; both calls take the mutex themselves, since the lock above is
  // already released.
  RunLoop::main().post([this] {
    WatchActivationState state = activationState();
    if (auto d = delegate()) d->watchActivationDidComplete(*this, state, std::nullopt);
  });
}

WatchActivationState WatchSession::activationState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool WatchSession::isPaired() const {
  std::lock_guard lock(mutex_);
  return paired_;
}

bool WatchSession::isWatchAppInstalled() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

bool WatchSession::canSend() const {
  // Reads state_, paired_ and installed_ without locking because each caller already holds mutex_,
  // and taking the non-recursive std::mutex again would deadlock.
  return gSupported.load() && state_ == WatchActivationState::Activated && paired_ && installed_;
}

bool WatchSession::updateApplicationContext(const Json& context, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!canSend()) {
    if (error) *error = "session not activated, no paired watch or no watch application";
    return false;
  }
  // The whole context is replaced, and the counter rises on every accepted call, even one with an
  // identical context.
  context_ = context;
  ++contextUpdates_;
  return true;
}

Json WatchSession::applicationContext() const {
  std::lock_guard lock(mutex_);
  return context_;
}

std::size_t WatchSession::applicationContextUpdates() const {
  std::lock_guard lock(mutex_);
  return contextUpdates_;
}

void WatchSession::transferFile(const fs::path& file, const Json& metadata) {
  std::lock_guard lock(mutex_);
  // A transfer that cannot be sent is dropped without any error.
  if (canSend()) transfers_.push_back({file, metadata});
}

std::vector<WatchSession::FileTransfer> WatchSession::fileTransfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

void WatchSession::setSupportedForTesting(bool on) { gSupported.store(on); }

void WatchSession::resetForTesting() {
  // Support is switched off as well, so a test must switch it on again before activate does
  // anything.
  gSupported.store(false);
  auto& s = defaultSession();
  std::lock_guard lock(s.mutex_);
  s.delegate_.reset();
  s.state_ = WatchActivationState::NotActivated;
  s.paired_ = false;
  s.installed_ = false;
  s.context_ = Json::object();
  s.contextUpdates_ = 0;
  s.transfers_.clear();
  s.activations_ = 0;
}

void WatchSession::setPairedForTesting(bool on) {
  std::lock_guard lock(mutex_);
  paired_ = on;
}

void WatchSession::setWatchAppInstalledForTesting(bool on) {
  std::lock_guard lock(mutex_);
  installed_ = on;
}

void WatchSession::deactivateForTesting() {
  {
    std::lock_guard lock(mutex_);
    state_ = WatchActivationState::Inactive;
  }
  // The lock is released before each delegate call so a delegate that queries the session does not
  // deadlock; it sees Inactive during the first call and NotActivated during the second.
  if (auto d = delegate()) d->watchSessionDidBecomeInactive(*this);
  {
    std::lock_guard lock(mutex_);
    state_ = WatchActivationState::NotActivated;
  }
  if (auto d = delegate()) d->watchSessionDidDeactivate(*this);
}

void WatchSession::deliverMessageForTesting(const Json& message) {
  if (auto d = delegate()) d->watchDidReceiveMessage(*this, message);
}

void WatchSession::deliverUserInfoForTesting(const Json& userInfo) {
  if (auto d = delegate()) d->watchDidReceiveUserInfo(*this, userInfo);
}

std::size_t WatchSession::activationRequests() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

}  // namespace platform
