#pragma once
// The small widget: the dial alone, opening the session when one is on and the app's start otherwise.
#include "platform/widgetkit/views/view.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

struct Pequeno {
  TallyWidgetDados d;
  double em = 0;  // the entry's date, ms since 1970

  // The dial (side 156, a room's name allowed) in the colour scheme and rendering mode in force.
  platform::widgetkit::View body() const;
};

}  // namespace tally
