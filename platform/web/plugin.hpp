#pragma once
// The web-app host runtime's plugin side: call objects with typed argument getters and exactly-once
// answers, the plugin base class (identity, method table, load hook, events with and without retention)
// and the registrar of plugin classes that a bridge makes by itself.
//
// Threads: a bridge delivers calls on the main thread; a call may be answered from any thread, and
// events may be sent from any thread (listeners then run on the sending thread).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.hpp"

namespace platform {

class Bridge;
class WebView;

// How a call is answered: resolved with a value (null: no value) or rejected with a message and an
// optional code.
struct CallAnswer {
  bool resolved = true;
  Json value;  // resolved only
  std::string message;
  std::optional<std::string> code;
};

class PluginCall {
 public:
  using AnswerHandler = std::function<void(const CallAnswer&)>;

  // `callbackId` is the page's identifier of the call, handed back with the answer as it came.
  PluginCall(Json callbackId, std::string pluginName, std::string methodName, Json options, AnswerHandler onAnswer);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

  const Json& callbackId() const { return callbackId_; }
  const std::string& pluginName() const { return pluginName_; }
  const std::string& methodName() const { return methodName_; }
  // Always an object.
  const Json& options() const { return options_; }

  // Typed getters: a missing key, null or a value of another type reads as none; numbers that are not
  // finite or do not fit count as another type.
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<Json> getObject(std::string_view key) const;
  std::optional<Json> getArray(std::string_view key) const;

  // Exactly one answer goes to the page; a later one is ignored and logged. Each gives whether it was
  // the answer.
  bool resolve();
  bool resolve(const Json& data);
  bool reject(std::string message, std::optional<std::string> code = std::nullopt);
  bool isAnswered() const { return answered_.load(); }

 private:
  bool answer(CallAnswer a);
  Json callbackId_;
  std::string pluginName_;
  std::string methodName_;
  Json options_;
  AnswerHandler onAnswer_;
  std::atomic<bool> answered_{false};
};
using PluginCallRef = std::shared_ptr<PluginCall>;

enum class PluginReturnType { None, Promise, Callback };

// One entry of a plugin's method table: the name the page calls, its return type and the method.
struct PluginMethod {
  std::string name;
  PluginReturnType returnType = PluginReturnType::Promise;
  std::function<void(const PluginCallRef&)> run;
};

class Plugin : public std::enable_shared_from_this<Plugin> {
 public:
  using EventListener = std::function<void(const std::string& event, const Json& data)>;
  // Retained events kept per event name; beyond this the oldest goes (and is logged).
  static constexpr std::size_t kMaxRetainedPerEvent = 1000;

  // Plain constructor: the subclass sets its identity and method table.
  Plugin();
  // The constructor a bridge uses for plugin classes it makes by itself.
  Plugin(std::weak_ptr<Bridge> bridge, std::string identifier, std::string jsName);
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& identifier() const { return identifier_; }
  // The name under which the page calls the plugin.
  const std::string& jsName() const { return jsName_; }
  const std::vector<PluginMethod>& methods() const { return methods_; }
  const PluginMethod* method(std::string_view name) const;

  // The bridge that registered the plugin (none before registration or once it is gone).
  std::shared_ptr<Bridge> bridge() const;
  // The bridge's web view, or none.
  std::shared_ptr<WebView> webView() const;

  // Runs once, when a bridge first registers the instance.
  virtual void load() {}

  // Sends `event` to the listeners attached now. Without a listener the event is dropped, unless
  // `retainUntilConsumed`: then it is kept, and the kept events go, in order, to the first listener
  // that attaches for that event name.
  void notifyListeners(const std::string& event, const Json& data, bool retainUntilConsumed = false);
  bool hasListeners(const std::string& event) const;
  // Gives an id for removeEventListener. Retained events of that name are handed over at once.
  std::uint64_t addEventListener(const std::string& event, EventListener listener);
  bool removeEventListener(std::uint64_t id);
  void removeAllListeners();
  std::size_t retainedEventCount(const std::string& event) const;

 protected:
  void setIdentity(std::string identifier, std::string jsName);
  void setMethods(std::vector<PluginMethod> methods);

 private:
  friend class Bridge;
  void attachBridge(std::weak_ptr<Bridge> bridge);
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::shared_ptr<EventListener> run;
  };
  std::string identifier_;
  std::string jsName_;
  std::vector<PluginMethod> methods_;
  mutable std::mutex bridgeMutex_;
  std::weak_ptr<Bridge> bridge_;
  // Delivery runs under this lock so that retained events reach a new listener before later ones;
  // recursive so that a listener may send or detach from inside its own call.
  mutable std::recursive_mutex eventsMutex_;
  std::vector<Listener> listeners_;
  std::map<std::string, std::vector<Json>, std::less<>> retained_;
  std::set<std::string, std::less<>> overflowing_;  // names whose overflow has been logged
  std::uint64_t nextListenerId_ = 1;
  std::atomic<bool> loaded_{false};
};
using PluginRef = std::shared_ptr<Plugin>;

// Plugin classes the bridge makes by itself (with the bridge constructor) when it is created. A class
// registered again under the same identifier replaces the earlier entry.
class PluginRegistrar {
 public:
  using Factory =
      std::function<PluginRef(std::weak_ptr<Bridge> bridge, const std::string& identifier, const std::string& jsName)>;
  struct Entry {
    std::string identifier;
    std::string jsName;
    Factory make;
  };
  static void add(std::string identifier, std::string jsName, Factory make);
  static bool remove(std::string_view identifier);
  // In registration order.
  static std::vector<Entry> entries();
};

// Static registration of a plugin class `P` that has the bridge constructor:
//   static platform::PluginClassRegistration<MyPlugin> reg("MyPlugin", "My");
template <class P>
struct PluginClassRegistration {
  PluginClassRegistration(std::string identifier, std::string jsName) {
    PluginRegistrar::add(std::move(identifier), std::move(jsName),
                         [](std::weak_ptr<Bridge> b, const std::string& id, const std::string& name) -> PluginRef {
                           return std::make_shared<P>(std::move(b), id, name);
                         });
  }
};

}  // namespace platform
