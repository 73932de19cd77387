#pragma once
// The watch session (stand-in for the watch connectivity framework). Linux pairs with no watch: in the
// programs sessions are not supported, so nothing is ever sent or received. The model still holds the
// state a supported session would have (activation, pairing, the installed watch application, the last
// application context, the file transfers), and tests switch support on to drive it from the watch's side.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"

namespace platform {

class WatchSession;

enum class WatchActivationState { NotActivated, Inactive, Activated };

// Callbacks arrive on the thread that drives them (activation completes on the main run loop; messages on
// the thread that delivers them).
class WatchSessionDelegate {
 public:
  virtual ~WatchSessionDelegate() = default;
  virtual void watchActivationDidComplete(WatchSession& session, WatchActivationState state,
                                          const std::optional<std::string>& error) {}
  virtual void watchSessionDidBecomeInactive(WatchSession& session) {}
  virtual void watchSessionDidDeactivate(WatchSession& session) {}
  virtual void watchDidReceiveMessage(WatchSession& session, const Json& message) {}
  virtual void watchDidReceiveUserInfo(WatchSession& session, const Json& userInfo) {}
};

class WatchSession {
 public:
  // False in the programs (Linux has no watch).
  static bool isSupported();
  static WatchSession& defaultSession();

  // Held weakly.
  void setDelegate(std::weak_ptr<WatchSessionDelegate> delegate);
  std::shared_ptr<WatchSessionDelegate> delegate() const;

  // Asks for activation; without support nothing happens. The delegate hears of the outcome on the main
  // run loop.
  void activate();
  WatchActivationState activationState() const;
  bool isPaired() const;
  bool isWatchAppInstalled() const;

  // Replaces the context the watch sees; false (with the reason) when the session cannot send.
  bool updateApplicationContext(const Json& context, std::string* error = nullptr);
  Json applicationContext() const;
  std::size_t applicationContextUpdates() const;

  struct FileTransfer {
    fs::path file;
    Json metadata;
  };
  // Queues a file for the watch; ignored when the session cannot send.
  void transferFile(const fs::path& file, const Json& metadata);
  std::vector<FileTransfer> fileTransfers() const;

  // ---- The other side, for tests.
  static void setSupportedForTesting(bool on);
  // Back to an unsupported, unpaired, inactive session with nothing sent and no delegate.
  static void resetForTesting();
  void setPairedForTesting(bool on);
  void setWatchAppInstalledForTesting(bool on);
  // The system deactivates the session (as when another watch is chosen): the delegate hears both steps.
  void deactivateForTesting();
  // The watch sends a message or user info; delivered on the calling thread.
  void deliverMessageForTesting(const Json& message);
  void deliverUserInfoForTesting(const Json& userInfo);
  std::size_t activationRequests() const;

 private:
  WatchSession() = default;
  bool canSend() const;  // under mutex_
  mutable std::mutex mutex_;
  std::weak_ptr<WatchSessionDelegate> delegate_;
  WatchActivationState state_ = WatchActivationState::NotActivated;
  bool paired_ = false;
  bool installed_ = false;
  Json context_ = Json::object();
  std::size_t contextUpdates_ = 0;
  std::vector<FileTransfer> transfers_;
  std::size_t activations_ = 0;
};

}  // namespace platform
