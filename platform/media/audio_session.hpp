#pragma once
// The shared audio session (stand-in for the audio framework's session). Linux routes no application
// audio through such a session, so this is a headless model holding what the programs set and read:
// category, mode, category options, the active flag, and whether other audio plays. Tests can make a step
// fail or put the session into another category (a call).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace platform::av {

inline constexpr const char* kCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* kCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* kCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* kModeDefault = "AVAudioSessionModeDefault";

// Category options (the system's bit values).
inline constexpr std::uint64_t kOptionMixWithOthers = 0x1;
// Activation options.
inline constexpr std::uint64_t kNotifyOthersOnDeactivation = 0x1;

// An error with its localised description.
struct AudioError {
  std::string description;
};

class AudioSession {
 public:
  static AudioSession& shared();

  // Any thread.
  std::string category() const;
  std::string mode() const;
  std::uint64_t categoryOptions() const;
  bool isActive() const;
  bool isOtherAudioPlaying() const;

  std::optional<AudioError> setCategory(const std::string& category, const std::string& mode, std::uint64_t options);
  std::optional<AudioError> setActive(bool active, std::uint64_t options = 0);
  // The options of the last deactivation.
  std::uint64_t lastDeactivationOptions() const;

  // ---- Tests and the system's side
  void resetForTesting();
  // The next setCategory / setActive fails with this description (once).
  void failNextSetCategory(std::string description);
  void failNextSetActive(std::string description);
  void setOtherAudioPlaying(bool on);
  // The category as another part of the process (a call) has set it.
  void forceCategory(const std::string& category);

 private:
  AudioSession();
  mutable std::mutex mutex_;
  std::string category_;
  std::string mode_;
  std::uint64_t options_ = 0;
  bool active_ = false;
  bool otherAudio_ = false;
  std::uint64_t lastDeactivation_ = 0;
  std::optional<std::string> failCategory_;
  std::optional<std::string> failActive_;
};

// Capture authorisation for a media type, read without asking the user. Linux asks no one, so the model
// holds "not determined" unless something (a test) records an answer.
enum class MediaType { Video, Audio };
enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };
AuthorizationStatus authorizationStatus(MediaType type);
void setAuthorizationStatusForTesting(MediaType type, AuthorizationStatus status);

}  // namespace platform::av
