/*
 * Carries one page call and its single answer, holds the plugin base and keeps the process-wide
 * registrar of plugin classes. A PluginCall reads typed options and delivers the first answer
 * through its handler; later answers are logged and refused. A Plugin finds methods by name and
 * keeps a weak link to its bridge. It sends events to their listeners and, on request, keeps
 * events that nobody hears, replaying them to the next listener of that event. The registrar keeps
 * one factory entry per identifier under a mutex.
 */
#include "platform/web/plugin.hpp"

#include <algorithm>

#include "platform/foundation/log.hpp"

namespace platform {

namespace {
const Logger& webLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "web");
  return *log;
}

// Ids are shown as JSON, so a text id keeps its quotes.
std::string describe(const Json& id) { return json::dump(id); }
}  // namespace

// ---- PluginCall ----

PluginCall::PluginCall(Json callbackId, std::string pluginName, std::string methodName, Json options,
                       AnswerHandler onAnswer)
    : callbackId_(std::move(callbackId)),
      pluginName_(std::move(pluginName)),
      methodName_(std::move(methodName)),
      options_(options.is_object() ? std::move(options) : Json::object()),
      onAnswer_(std::move(onAnswer)) {}

PluginCall::~PluginCall() {
  // An unanswered call is only logged at debug level; its answer handler never runs.
  if (!answered_.load())
    webLog().debug("call " + pluginName_ + "." + methodName_ + " (" + describe(callbackId_) + ") was never answered");
}

std::optional<std::string> PluginCall::getString(std::string_view key) const { return json::text(options_, key); }
std::optional<bool> PluginCall::getBool(std::string_view key) const { return json::boolean(options_, key); }
std::optional<std::int64_t> PluginCall::getInt(std::string_view key) const { return json::integer(options_, key); }
std::optional<double> PluginCall::getDouble(std::string_view key) const { return json::real(options_, key); }

std::optional<Json> PluginCall::getObject(std::string_view key) const {
  const Json* v = json::object(options_, key);
  // None when the key is missing or not an object; otherwise a copy of the value.
  return v ? std::optional<Json>(*v) : std::nullopt;
}

std::optional<Json> PluginCall::getArray(std::string_view key) const {
  const Json* v = json::array(options_, key);
  return v ? std::optional<Json>(*v) : std::nullopt;
}

// Resolving with no data sends null as the value.
bool PluginCall::resolve() { return answer(CallAnswer{true, Json(), {}, std::nullopt}); }

bool PluginCall::resolve(const Json& data) { return answer(CallAnswer{true, data, {}, std::nullopt}); }

bool PluginCall::reject(std::string message, std::optional<std::string> code) {
  return answer(CallAnswer{false, Json(), std::move(message), std::move(code)});
}

bool PluginCall::answer(CallAnswer a) {
  // exchange lets only the first answer through, even across threads; every later one returns
  // false.
  if (answered_.exchange(true)) {
    webLog().error("call " + pluginName_ + "." + methodName_ + " (" + describe(callbackId_) +
                   ") answered again: " + (a.resolved ? "resolve" : "reject") + " ignored");
    return false;
  }
  // The handler is used once; dropping it afterwards lets go of whatever it holds.
  AnswerHandler handler = std::move(onAnswer_);
  onAnswer_ = nullptr;
  if (handler) handler(a);
  return true;
}

// ---- Plugin ----

Plugin::Plugin() = default;

Plugin::Plugin(std::weak_ptr<Bridge> bridge, std::string identifier, std::string jsName)
    : identifier_(std::move(identifier)), jsName_(std::move(jsName)), bridge_(std::move(bridge)) {}

Plugin::~Plugin() = default;

void Plugin::setIdentity(std::string identifier, std::string jsName) {
  identifier_ = std::move(identifier);
  jsName_ = std::move(jsName);
}

void Plugin::setMethods(std::vector<PluginMethod> methods) { methods_ = std::move(methods); }

const PluginMethod* Plugin::method(std::string_view name) const {
  // A linear search; when names repeat, the first method with the name wins.
  for (const auto& m : methods_)
    if (m.name == name) return &m;
  return nullptr;
}

// Empty once the bridge has gone.
std::shared_ptr<Bridge> Plugin::bridge() const {
  std::lock_guard lock(bridgeMutex_);
  return bridge_.lock();
}

void Plugin::attachBridge(std::weak_ptr<Bridge> bridge) {
  std::lock_guard lock(bridgeMutex_);
  bridge_ = std::move(bridge);
}

void Plugin::notifyListeners(const std::string& event, const Json& data, bool retainUntilConsumed) {
  std::lock_guard lock(eventsMutex_);
  std::vector<std::shared_ptr<EventListener>> targets;
  for (const auto& l : listeners_)
    if (l.event == event) targets.push_back(l.run);
  // With no listener, the event is dropped unless it is to be retained.
  if (targets.empty()) {
    if (!retainUntilConsumed) return;
    auto& kept = retained_[event];
    // Example: when the cap is reached, the oldest event is removed before the new one is added,
    // so only the newest kMaxRetainedPerEvent events are kept.
    if (kept.size() >= kMaxRetainedPerEvent) {
      kept.erase(kept.begin());
      // Once per overflow: a page that never listens would otherwise get a line per event.
      if (overflowing_.insert(event).second)
        webLog()("plugin " + jsName_ + ": too many retained \"" + event + "\" events, the oldest are dropped");
    }
    kept.push_back(data);
    return;
  }
  // Listeners run while eventsMutex_ is held, in the order they were added.
  for (const auto& run : targets) (*run)(event, data);
}

bool Plugin::hasListeners(const std::string& event) const {
  std::lock_guard lock(eventsMutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; });
}

std::uint64_t Plugin::addEventListener(const std::string& event, EventListener listener) {
  std::lock_guard lock(eventsMutex_);
  std::uint64_t id = nextListenerId_++;
  auto run = std::make_shared<EventListener>(std::move(listener));
  listeners_.push_back(Listener{id, event, run});
  auto it = retained_.find(event);
  // The first listener of an event takes all retained events of that name, in order, and clears
  // the overflow mark so that a later overflow is logged again.
  if (it != retained_.end()) {
    std::vector<Json> kept = std::move(it->second);
    retained_.erase(it);
    overflowing_.erase(event);
    for (const auto& data : kept) (*run)(event, data);
  }
  return id;
}

bool Plugin::removeEventListener(std::uint64_t id) {
  std::lock_guard lock(eventsMutex_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; });
  // False for an unknown id or one already removed.
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void Plugin::removeAllListeners() {
  std::lock_guard lock(eventsMutex_);
  // Retained events are left in place.
  listeners_.clear();
}

std::size_t Plugin::retainedEventCount(const std::string& event) const {
  std::lock_guard lock(eventsMutex_);
  auto it = retained_.find(event);
  return it == retained_.end() ? 0 : it->second.size();
}

// ---- PluginRegistrar ----

namespace {
struct Registry {
  std::mutex m;
  std::vector<PluginRegistrar::Entry> entries;
};
Registry& registry() {
  static Registry* r = new Registry();  // static registrations may run before or after any other static
  return *r;
}
}  // namespace

void PluginRegistrar::add(std::string identifier, std::string jsName, Factory make) {
  auto& r = registry();
  std::lock_guard lock(r.m);
  // Adding an identifier again replaces its entry where it stands, keeping its place in the list.
  for (auto& e : r.entries) {
    if (e.identifier == identifier) {
      e = Entry{std::move(identifier), std::move(jsName), std::move(make)};
      return;
    }
  }
  r.entries.push_back(Entry{std::move(identifier), std::move(jsName), std::move(make)});
}

bool PluginRegistrar::remove(std::string_view identifier) {
  auto& r = registry();
  std::lock_guard lock(r.m);
  auto it =
      std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.identifier == identifier; });
  if (it == r.entries.end()) return false;
  r.entries.erase(it);
  return true;
}

std::vector<PluginRegistrar::Entry> PluginRegistrar::entries() {
  auto& r = registry();
  std::lock_guard lock(r.m);
  // Returns a copy, so callers can use it without holding the lock.
  return r.entries;
}

}  // namespace platform
