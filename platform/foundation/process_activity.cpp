/*
 * Keeps a process-wide registry of activities in force under one mutex: beginActivity gives each a
 * new, increasing id and returns a token holding it. The entry leaves on endActivity or when the
 * token is destroyed, whichever comes first; the later removal erases nothing. Rising ids make the
 * map list the oldest first.
 */
#include "platform/foundation/process_activity.hpp"

#include <map>
#include <mutex>

namespace platform {

namespace {
struct Registry {
  std::mutex m;
  std::uint64_t next = 1;
  std::map<std::uint64_t, ActivityInfo> active;
};
Registry& registry() {
  // Never freed, so it still exists when a token is destroyed during static destruction.
  static auto* r = new Registry();
  return *r;
}
void drop(std::uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.m);
  r.active.erase(id);
}
}  // namespace

ActivityToken::~ActivityToken() { drop(id_); }

ActivityRef beginActivity(std::uint64_t options, std::string reason) {
  auto& r = registry();
  std::uint64_t id;
  {
    std::lock_guard lock(r.m);
    id = r.next++;
    // Copies `reason` here, because it is moved into the token only afterwards.
    r.active.emplace(id, ActivityInfo{options, reason});
  }
  return ActivityRef(new ActivityToken(id, options, std::move(reason)));
}

void endActivity(const ActivityRef& token) {
  if (token) drop(token->id_);
}

std::vector<ActivityInfo> activitiesInForce() {
  auto& r = registry();
  std::lock_guard lock(r.m);
  std::vector<ActivityInfo> out;
  for (const auto& [id, info] : r.active) out.push_back(info);
  return out;
}

}  // namespace platform
