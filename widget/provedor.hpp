#pragma once
// The widget's timeline provider: the host's placeholder, snapshot and timeline requests, and the sample
// record shown in the gallery and while nothing better is ready.
#include <string_view>

#include "platform/widgetkit/widget.hpp"
#include "widget/entrada.hpp"

namespace tally {

// The sample record, in the language of `idiomaPreferido` (or of the code given).
TallyWidgetDados dadosDeExemplo();
TallyWidgetDados dadosDeExemplo(std::string_view idioma);

// Whether a timeline request asks for the daily summary too: signed in, and the record last updated five
// minutes or more before `agoraMs`.
bool pedeResumo(const TallyWidgetDados& d, double agoraMs);

class Provedor final : public platform::widgetkit::TimelineProvider<Entrada> {
 public:
  using Contexto = platform::widgetkit::TimelineProviderContext;
  Entrada placeholder(const Contexto& context) const override;
  // Answers before returning, on the calling thread; never touches the network.
  void getSnapshot(const Contexto& context, std::function<void(Entrada)> completion) const override;
  // Returns at once; the timeline arrives on the refresh's queue "th.widget.rede".
  void getTimeline(const Contexto& context, std::function<void(Linha)> completion) const override;
};

}  // namespace tally
