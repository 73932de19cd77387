#pragma once
// What the widget's layout tests share: the bundled fonts, a private home with the group's pictures
// forgotten, the formatting locale and zone pinned, the clock at one entry date, and ways to read a laid-out
// tree by view name.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/calendar.hpp"
#include "platform/foundation/time_format.hpp"
#include "platform/graphics/text.hpp"
#include "platform/widgetkit/views/layout.hpp"
#include "tests/support/test_support.hpp"
#include "widget/imagens.hpp"
#include "widgetdata/dados.hpp"

namespace vistas_apoio {

// Sunday 2024-03-10 14:05 in São Paulo.
inline constexpr double kEm = 1710090300000.0;
inline constexpr double kMin = 60000.0;

class TesteDeVistas : public testing_support::HomeAndClockTest {
 protected:
  static void SetUpTestSuite() {
    platform::graphics::registerApplicationFonts(std::filesystem::path(TALLYHOP_BUILD_DIR) /
                                                 "Tallyhop.app/Contents/Resources/fonts");
  }
  void SetUp() override {
    tally::detail::esquecerImagensDoGrupo();
    platform::setFormattingLocaleOverride(&locale);
    clock.setNowMs(kEm);
  }
  void TearDown() override {
    platform::setFormattingLocaleOverride(nullptr);
    tally::detail::esquecerImagensDoGrupo();
    HomeAndClockTest::TearDown();
  }

  std::string locale = "pt-BR";
  platform::ScopedTimeZone zona{"America/Sao_Paulo"};
};

// The first text at or below `p`, or null.
inline const platform::widgetkit::Placed* primeiroTexto(const platform::widgetkit::Placed* p) {
  if (!p) return nullptr;
  for (const platform::widgetkit::Placed* t : p->all())
    if (t->kind == platform::widgetkit::Placed::Kind::Text) return t;
  return nullptr;
}
inline const platform::widgetkit::Placed* textoDe(const platform::widgetkit::LaidOut& l, std::string_view nome) {
  return primeiroTexto(l.find(nome));
}
// The first text of the view named `nome`: "<none>" without such a view, "<no text>" without a text.
inline std::string textoEm(const platform::widgetkit::LaidOut& l, std::string_view nome) {
  const platform::widgetkit::Placed* p = l.find(nome);
  if (!p) return "<none>";
  const platform::widgetkit::Placed* t = primeiroTexto(p);
  return t ? t->text : "<no text>";
}

template <class F>
tally::TallyWidgetDados com(tally::TallyWidgetDados d, F mudar) {
  mudar(d);
  return d;
}

}  // namespace vistas_apoio
