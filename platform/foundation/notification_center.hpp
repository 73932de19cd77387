#pragma once
// The in-process default notification centre: notifications with a name, an object (JSON, a runtime
// object or none) and user info, observers delivered on the posting thread or on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform {

struct Notification {
  std::string name;
  rt::Value object;
  Json userInfo;  // null when none
};

class NotificationCenter {
 public:
  enum class Delivery { PostingThread, MainQueue };
  using Handler = std::function<void(const Notification&)>;
  // Identifies one observer for removal; dropping it does not remove the observer.
  using Token = std::uint64_t;

  static NotificationCenter& defaultCenter();

  // Observes `name` (empty: every name) from `sender` (none: any sender; objects match by identity and
  // are held weakly, so an observer of a sender that is gone sees nothing; JSON values match by value).
  // With an `owner`, the observer only runs while the owner lives and goes away
  // once it is gone.
  Token addObserver(std::string name, rt::Value sender, Delivery delivery, Handler handler,
                    std::weak_ptr<const void> owner = {});
  template <class T>
  Token addObserver(std::string name, rt::Value sender, Delivery delivery, const std::shared_ptr<T>& owner,
                    std::function<void(T&, const Notification&)> handler) {
    std::weak_ptr<T> weak = owner;
    return addObserver(
        std::move(name), std::move(sender), delivery,
        [weak, handler = std::move(handler)](const Notification& n) {
          if (auto strong = weak.lock()) handler(*strong, n);
        },
        std::weak_ptr<const void>(std::static_pointer_cast<const void>(owner)));
  }
  void removeObserver(Token token);

  // Delivers to the matching observers: in place for posting-thread observers, through the main queue
  // for the others (in place when already on the main thread).
  void post(const std::string& name, rt::Value object = {}, Json userInfo = nullptr);

  std::size_t observerCount() const;

 private:
  struct Observer {
    Token token;
    std::string name;
    bool anySender;
    rt::WeakId senderObject;
    rt::Value senderValue;  // a sender that is not an object
    Delivery delivery;
    std::shared_ptr<Handler> handler;
    std::weak_ptr<const void> owner;
    bool hasOwner;
  };
  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  Token next_ = 1;
};

}  // namespace platform
