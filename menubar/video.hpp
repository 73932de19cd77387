#pragma once
// The video-call helper's launcher, as the principal class reaches it: `abrirVideo:` hands its request
// here and answers what comes back ({"ok": true} or {"ok": false, "erro": word}).
#include "platform/foundation/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace tally::menubar {

class TallyMenuBar;

platform::Json abrirVideoDaBarra(TallyMenuBar& dono, const platform::rt::Value& pedido);

}  // namespace tally::menubar
