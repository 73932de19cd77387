/*
 * Builds the dial inside an environment reader, so it follows the host's colour scheme and
 * rendering mode, and picks the tap link from `sessaoAtiva`.
 */
#include "widget/pequeno.hpp"

#include "widget/mostrador_widget.hpp"

namespace tally {

namespace wk = platform::widgetkit;

wk::View Pequeno::body() const {
  return wk::EnvironmentReader([d = d, em = em](const wk::Environment& env) {
           return MostradorWidget{d, em, 156, true, env.colorScheme, env.renderingMode}.body();
         })
      .widgetURL(sessaoAtiva(d) ? "tallyhop://foco" : "tallyhop://inicio");
}

}  // namespace tally
