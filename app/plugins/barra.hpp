#pragma once
// The menu-bar plug-in (TallyMenuBar.bundle in the built-in plug-ins folder), loaded into the process once
// and spoken to by selector on the main thread: "atualizar:", "opcoes:", "abrirVideo:".
#include "platform/runtime/runtime.hpp"

namespace tally {

// The plug-in's principal-class instance, kept for the life of the process; the first use loads it and a
// failure is final (logged once). Main thread.
platform::rt::Id pluginDaBarra();

// Tests: forget the instance and the attempt so that the next use loads again.
void esquecerPluginDaBarraParaTestes();

}  // namespace tally
