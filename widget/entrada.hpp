#pragma once
// The widget's timeline entry: a date and the record to draw, already projected to that date.
#include "platform/widgetkit/widget.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

struct Entrada {
  double date = 0;  // ms since 1970: when the host shows this entry
  TallyWidgetDados d;

  // Score `notaDeRelevancia` of (d, date), duration 0.
  platform::widgetkit::TimelineEntryRelevance relevance() const;
};

using Linha = platform::widgetkit::Timeline<Entrada>;

// How much the widget matters at `dataMs`: 100 while a phase runs or a session is paused, 50 from 18:00
// while today's goal is not met, else 0; 0 whenever signed out.
float notaDeRelevancia(const TallyWidgetDados& d, double dataMs);

}  // namespace tally
