#pragma once
// The frame every timeline entry is drawn in: the appearance the record's theme asks for, the widget's
// background, the layout for the family, and the sign-in view that replaces every layout while signed out.
#include <optional>
#include <string>

#include "platform/widgetkit/views/view.hpp"
#include "widget/entrada.hpp"

namespace tally {

struct ComFundo {
  Entrada e;

  // The record's `tema` "escuro" or "claro" forces the scheme; anything else follows the system's.
  static platform::widgetkit::ColorScheme esquemaEfetivo(const std::optional<std::string>& tema,
                                                         platform::widgetkit::ColorScheme sistema);
  // Dark small and medium widgets: a moss gradient from top to bottom; the large one: cream; else paper.
  static platform::widgetkit::ShapeStyle fundo(platform::widgetkit::ColorScheme esquema,
                                               platform::widgetkit::WidgetFamily familia);
  // The entry's view for the family in force, with its appearance and background.
  platform::widgetkit::View body() const;
};

// The layout for the family in force, or the sign-in view while signed out.
struct Visao {
  Entrada e;
  platform::widgetkit::View body() const;
};

struct SemConta {
  TallyWidgetDados d;
  std::string titulo() const;
  std::string descricao() const;
  platform::widgetkit::View body() const;
};

}  // namespace tally
