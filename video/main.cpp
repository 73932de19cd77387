// The video-call helper's entry: the shared application with the one Video object as its delegate.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/foundation/defaults.hpp"
#include "platform/ui/desktop.hpp"
#include "video/video.hpp"

int main() {
  // A descriptor the parent left closed reads as /dev/null, so no later file takes its number.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  // A reader of our output that went away loses the line; the helper goes on.
  ::signal(SIGPIPE, SIG_IGN);
  platform::UserDefaults::setStandardDomain("com.tallyhop.app.video");

  auto& app = platform::ui::DesktopApplication::shared();
  auto delegado = tally::video::Video::criar(tally::video::Video::Ligacoes::doAmbiente());
  app.setDelegate(delegado);
  app.setActivationPolicy(delegado->prova() ? platform::ui::ActivationPolicy::Prohibited
                                            : platform::ui::ActivationPolicy::Regular);
  app.setMainMenu(tally::video::Video::menus());
  app.routeMenuActions();
  return app.run();
}
