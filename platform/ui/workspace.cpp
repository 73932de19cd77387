#include "platform/ui/workspace.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/foundation/log.hpp"
#include "platform/foundation/process.hpp"

extern char** environ;

namespace platform::ui {

namespace {
std::atomic<int> gAboutPanel{0};
}

Workspace& Workspace::shared() {
  static auto* w = new Workspace();
  return *w;
}

NotificationCenter& distributedNotificationCenter() {
  static auto* c = new NotificationCenter();
  return *c;
}

void orderFrontStandardAboutPanel() { ++gAboutPanel; }
int standardAboutPanelCount() { return gAboutPanel; }

bool openWithDefaultApplication(const std::string& url) {
  // An address that begins with "-" would read as an option; real addresses begin with their scheme.
  if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener must not write into our standard output, which may be a protocol.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  // Nor inherit our ignored SIGPIPE, which the browser it starts would keep.
  posix_spawnattr_t attr;
  defaultSignalsForChild(&attr);
  pid_t pid = -1;
  int r = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    logPlain("xdg-open could not start");
    return false;
  }
  // Reaped in the background, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
}  // namespace platform::ui
