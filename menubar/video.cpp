#include "menubar/video.hpp"

namespace tally::menubar {

// No helper is built yet: every request finds none.
platform::Json abrirVideoDaBarra(TallyMenuBar&, const platform::rt::Value&) {
  return platform::Json{{"ok", false}, {"erro", "sem-auxiliar"}};
}

}  // namespace tally::menubar
