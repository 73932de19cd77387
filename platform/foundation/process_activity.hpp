#pragma once
// Process activities: work the process declares with options and a reason, held from begin until the
// token is ended. The only option the programs use keeps the display from sleeping while idle; on Linux
// this is a headless model that holds the activities in force (what an inhibitor would be asked for).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint64_t kActivityIdleDisplaySleepDisabled = 1ull << 40;

class ActivityToken {
 public:
  ~ActivityToken();
  ActivityToken(const ActivityToken&) = delete;
  ActivityToken& operator=(const ActivityToken&) = delete;
  std::uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }

 private:
  friend std::shared_ptr<ActivityToken> beginActivity(std::uint64_t, std::string);
  friend void endActivity(const std::shared_ptr<ActivityToken>&);
  ActivityToken(std::uint64_t id, std::uint64_t options, std::string reason)
      : id_(id), options_(options), reason_(std::move(reason)) {}
  std::uint64_t id_;
  std::uint64_t options_;
  std::string reason_;
};
using ActivityRef = std::shared_ptr<ActivityToken>;

// Any thread. An activity lasts until endActivity or until its last token reference goes.
ActivityRef beginActivity(std::uint64_t options, std::string reason);
void endActivity(const ActivityRef& token);

struct ActivityInfo {
  std::uint64_t options;
  std::string reason;
};
// The activities in force, oldest first.
std::vector<ActivityInfo> activitiesInForce();

}  // namespace platform
