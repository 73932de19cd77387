/*
 * Hands the menu bar's video request to TallyVideo::abrir, passing an empty JSON object when the
 * request holds no JSON.
 */
#include "menubar/video.hpp"

#include "menubar/tally_video.hpp"

namespace tally::menubar {

platform::Json abrirVideoDaBarra(TallyMenuBar&, const platform::rt::Value& pedido) {
  const platform::Json* j = pedido.json();
  return TallyVideo::abrir(j ? *j : platform::Json::object());
}

}  // namespace tally::menubar
