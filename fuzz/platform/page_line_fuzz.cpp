// Any bytes from the page: read by the page channel, routed through the bridge to a plugin that answers,
// retains events and lets listeners attach. Nothing crashes, and the channel always reaches the end of
// its input with every call it accepted answered.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/log.hpp"
#include "platform/web/page_channel.hpp"

using namespace platform;

namespace {

class Echo : public Plugin {
 public:
  Echo() {
    setIdentity("EchoPlugin", "Echo");
    setMethods({
        {"echo", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(c->options()); }},
        {"refuse", PluginReturnType::Promise, [](const PluginCallRef& c) { c->reject("no", "CODE"); }},
        {"event", PluginReturnType::Promise,
         [this](const PluginCallRef& c) {
           notifyListeners(c->getString("name").value_or("e"), c->options(), c->getBool("keep").value_or(false));
           c->resolve();
         }},
    });
  }
};

struct World {
  std::shared_ptr<WebView> web = WebView::make(ui::Rect{0, 0, 800, 600});
  std::shared_ptr<Bridge> bridge = Bridge::make(web);
  World() {
    setLogToStandardError(false);
    bridge->registerPluginInstance(std::make_shared<Echo>());
    web->load(appURL("/"));
    RunLoop::main().runUntilIdle();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The input fits in the socket buffer at these sizes; the page side closes at once.
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  bool finished = false;
  {
    PageChannel channel(world->bridge, fds[0], fds[0]);
    channel.start();
    channel.finishAfterInput(60, [&] { finished = true; });
    RunLoop::main().runUntil([&] { return finished; }, 30);
    if (!finished || channel.outstandingCalls() != 0) std::abort();
  }
  RunLoop::main().runUntilIdle();
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
