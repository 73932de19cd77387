/*
 * Keeps observers in one mutex-guarded list; post() picks the matching observers under the lock,
 * then calls them after releasing it, so a handler may add or remove observers without deadlock.
 * Observers with an owner are pruned on each post once the owner has expired, and main-queue
 * deliveries from other threads are checked against the list again before they run.
 */
#include "platform/foundation/notification_center.hpp"

#include <algorithm>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // outlives static destructors
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, rt::Value sender, Delivery delivery,
                                                          Handler handler, std::weak_ptr<const void> owner) {
  std::lock_guard lock(mutex_);
  Token t = next_++;
  bool hasOwner = !owner.expired();
  bool anySender = sender.isNone();
  rt::WeakId senderObject = sender.object();
  // Cleared only after anySender was computed from it, so an object sender still counts as a
  // specific sender.
  if (!senderObject.expired()) sender = {};
  observers_.push_back(Observer{t, std::move(name), anySender, std::move(senderObject), std::move(sender), delivery,
                                std::make_shared<Handler>(std::move(handler)), std::move(owner), hasOwner});
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  // Observers whose owner has expired are not counted, even before the next post removes them.
  return std::count_if(observers_.begin(), observers_.end(),
                       [](const Observer& o) { return !o.hasOwner || !o.owner.expired(); });
}

void NotificationCenter::post(const std::string& name, rt::Value object, Json userInfo) {
  auto note = std::make_shared<Notification>(Notification{name, std::move(object), std::move(userInfo)});
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const Observer& o) { return o.hasOwner && o.owner.expired(); });
    for (const Observer& o : observers_) {
      if (!o.name.empty() && o.name != name) continue;
      if (!o.anySender) {
        if (rt::Id posted = note->object.object()) {
          // A posted object matches only the very same live sender; once that sender is gone,
          // lock() yields null and never equals it.
          if (o.senderObject.lock() != posted) continue;
        } else if (o.senderValue.isNone() || !(o.senderValue == note->object)) {
          continue;
        }
      }
      matching.push_back(o);
    }
  }
  for (const Observer& o : matching) {
    if (o.delivery == Delivery::MainQueue && !isMainThread()) {
      std::weak_ptr<Handler> handler = o.handler;
      DispatchQueue::main().async([this, token = o.token, handler, note] {
        if (auto h = handler.lock()) {
          // Removed between the post and the delivery: not delivered.
          std::unique_lock lock(mutex_);
          bool present = std::any_of(observers_.begin(), observers_.end(),
                                     [token](const Observer& x) { return x.token == token; });
          // Unlocked before the call so that the handler may itself post or change observers.
          lock.unlock();
          if (present) (*h)(*note);
        }
      });
    } else {
      (*o.handler)(*note);
    }
  }
}

}  // namespace platform
