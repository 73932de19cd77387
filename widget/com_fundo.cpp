/*
 * Picks each entry's appearance, background and layout. ComFundo::body reads the environment.
 * Outside the three system families the view gets a clear container background and no forced
 * scheme. Inside them, the record's theme may override the system scheme, and fundo picks the
 * background for that scheme and family. Visao sends a signed-out record to SemConta and otherwise
 * picks Medio, Grande or Pequeno by family. SemConta's texts follow the record's language.
 */
#include "widget/com_fundo.hpp"

#include <limits>

#include "widget/fonte_cores.hpp"
#include "widget/grande.hpp"
#include "widget/idioma.hpp"
#include "widget/medio.hpp"
#include "widget/pequeno.hpp"

namespace tally {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

using wk::WidgetFamily;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Any family other than these three is drawn with a clear background and title-only sign-in text.
bool familiaDoSistema(WidgetFamily f) {
  return f == WidgetFamily::SystemSmall || f == WidgetFamily::SystemMedium || f == WidgetFamily::SystemLarge;
}

}  // namespace

wk::ColorScheme ComFundo::esquemaEfetivo(const std::optional<std::string>& tema, wk::ColorScheme sistema) {
  // An absent theme compares unequal to both strings, so it falls through to the system scheme.
  if (tema == "escuro") return wk::ColorScheme::Dark;
  if (tema == "claro") return wk::ColorScheme::Light;
  return sistema;
}

wk::ShapeStyle ComFundo::fundo(wk::ColorScheme esquema, WidgetFamily familia) {
  // Large is tested here first, so the large family gets cream in either scheme.
  if (esquema == wk::ColorScheme::Dark && familia != WidgetFamily::SystemLarge)
    return wk::linearGradient({fundoEscuroTopo, fundoEscuroBase}, wk::UnitPoint::top(), wk::UnitPoint::bottom());
  if (familia == WidgetFamily::SystemLarge) return paleta::creme;
  return papel;
}

wk::View ComFundo::body() const {
  return wk::EnvironmentReader([e = e](const wk::Environment& env) {
    // The scheme is not overridden here, so the theme applies only within the system families.
    if (!familiaDoSistema(env.family)) return Visao{e}.body().containerBackground(wk::ColorView(Cor::clear()));
    const wk::ColorScheme esquema = esquemaEfetivo(e.d.tema, env.colorScheme);
    return Visao{e}.body().colorScheme(esquema).containerBackground(
        wk::ColorView(fundo(esquema, env.family)).named("fundo"));
  });
}

wk::View Visao::body() const {
  return wk::EnvironmentReader([e = e](const wk::Environment& env) {
    // Signed out takes precedence over every family.
    if (e.d.semConta) return SemConta{e.d}.body();
    switch (env.family) {
      case WidgetFamily::SystemMedium:
        return Medio{e.d, e.date}.body();
      case WidgetFamily::SystemLarge:
        return Grande{e.d}.body();
      default:
        break;
    }
    // The small family and any family not matched above get the small layout.
    return Pequeno{e.d, e.date}.body();
  });
}

std::string SemConta::titulo() const {
  return porIdioma(d, "Entre no Tallyhop", "Entrá a Tallyhop", "Sign in to Tallyhop");
}

std::string SemConta::descricao() const {
  return porIdioma(d, "Seu foco de hoje, a semana e a chácara aparecem aqui.",
                   "Tu foco de hoy, la semana y la chacra aparecen acá.",
                   "Today's focus, your week and your farm show up here.");
}

wk::View SemConta::body() const {
  return wk::EnvironmentReader([s = *this](const wk::Environment& env) {
    // Only the title is shown, centred.
    if (!familiaDoSistema(env.family))
      return wk::Text(s.titulo())
          .font(fonteMont(12, gfx::FontWeight::Bold))
          .multilineTextAlignment(gfx::TextAlignment::Center)
          .named("titulo");
    const bool pequeno = env.family == WidgetFamily::SystemSmall;
    // The large family always sits on the light cream; tinted, the system's dark backdrop replaces any
    // background of the widget's own.
    const bool sobreEscuro = env.renderingMode != wk::RenderingMode::FullColor ||
                             (env.colorScheme == wk::ColorScheme::Dark && env.family != WidgetFamily::SystemLarge);
    const Cor corDoTexto = sobreEscuro ? papel : tinta;
    return wk::VStack(wk::HorizontalAlignment::Leading, 6,
                      {wk::SystemImage("person.crop.circle")
                           .font(gfx::Font::system(pequeno ? 26 : 30, gfx::FontWeight::Regular))
                           .foregroundStyle(corDoTexto)
                           .named("simbolo"),
                       wk::Spacer(0),
                       wk::Text(s.titulo())
                           .font(fonteMont(pequeno ? 16 : 18, gfx::FontWeight::Bold))
                           .foregroundStyle(corDoTexto)
                           .lineLimit(2)
                           .minimumScaleFactor(0.8)
                           .layoutPriority(1)
                           .named("titulo"),
                       wk::Text(s.descricao())
                           .font(fonteMont(12, gfx::FontWeight::Medium))
                           .foregroundStyle(corDoTexto.opacity(0.7))
                           .lineLimit(pequeno ? 3 : 2)
                           .layoutPriority(1)
                           .named("descricao")})
        .frame(wk::FrameLimits{.maxWidth = kInf, .maxHeight = kInf}, wk::Alignment::leading())
        .padding(pequeno ? 4 : 8)
        .widgetURL("tallyhop://inicio");
  });
}

}  // namespace tally
