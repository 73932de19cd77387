/*
 * A locked in-memory model of the shared audio session, plus capture authorisation per media type.
 * One process-wide AudioSession, reached through shared(), keeps category, mode, options, the
 * active flag and the other-audio flag, and every getter and setter holds its one mutex for the
 * whole body. The test hooks arm a one-time failure that the next setCategory or setActive uses
 * up: that call returns the error and changes nothing. Authorisation lives in two atomics outside
 * the class.
 */
#include "platform/media/audio_session.hpp"

#include <atomic>

namespace platform::av {

AudioSession& AudioSession::shared() {
  // Allocated once and never destroyed, so the session can still be used while statics are
  // destroyed at exit.
  static AudioSession* s = new AudioSession();
  return *s;
}

// Reuses resetForTesting so the starting state (solo ambient, default mode, inactive, no armed
// failures) is set in one place.
AudioSession::AudioSession() { resetForTesting(); }

std::string AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

std::string AudioSession::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

std::uint64_t AudioSession::categoryOptions() const {
  std::lock_guard lock(mutex_);
  return options_;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool AudioSession::isOtherAudioPlaying() const {
  std::lock_guard lock(mutex_);
  return otherAudio_;
}

std::optional<AudioError> AudioSession::setCategory(const std::string& category, const std::string& mode,
                                                     std::uint64_t options) {
  std::lock_guard lock(mutex_);
  // An armed failure fires once. It leaves category, mode and options unchanged, and the call
  // after it succeeds.
  if (failCategory_) {
    AudioError e{*failCategory_};
    failCategory_.reset();
    return e;
  }
  category_ = category;
  mode_ = mode;
  options_ = options;
  return std::nullopt;
}

std::optional<AudioError> AudioSession::setActive(bool active, std::uint64_t options) {
  std::lock_guard lock(mutex_);
  if (failActive_) {
    AudioError e{*failActive_};
    failActive_.reset();
    return e;
  }
  active_ = active;
  // Only a deactivation records its options; activating keeps the previous deactivation's value.
  if (!active) lastDeactivation_ = options;
  return std::nullopt;
}

std::uint64_t AudioSession::lastDeactivationOptions() const {
  std::lock_guard lock(mutex_);
  return lastDeactivation_;
}

void AudioSession::resetForTesting() {
  std::lock_guard lock(mutex_);
  category_ = kCategorySoloAmbient;
  mode_ = kModeDefault;
  options_ = 0;
  active_ = false;
  otherAudio_ = false;
  lastDeactivation_ = 0;
  failCategory_.reset();
  failActive_.reset();
}

void AudioSession::failNextSetCategory(std::string description) {
  std::lock_guard lock(mutex_);
  failCategory_ = std::move(description);
}

void AudioSession::failNextSetActive(std::string description) {
  std::lock_guard lock(mutex_);
  failActive_ = std::move(description);
}

void AudioSession::setOtherAudioPlaying(bool on) {
  std::lock_guard lock(mutex_);
  otherAudio_ = on;
}

void AudioSession::forceCategory(const std::string& category) {
  std::lock_guard lock(mutex_);
  category_ = category;
}

namespace {
std::atomic<AuthorizationStatus> gVideo{AuthorizationStatus::NotDetermined};
std::atomic<AuthorizationStatus> gAudio{AuthorizationStatus::NotDetermined};
}  // namespace

AuthorizationStatus authorizationStatus(MediaType type) {
  // Every type other than Video reads the audio status.
  return type == MediaType::Video ? gVideo.load() : gAudio.load();
}

void setAuthorizationStatusForTesting(MediaType type, AuthorizationStatus status) {
  (type == MediaType::Video ? gVideo : gAudio).store(status);
}

}  // namespace platform::av
