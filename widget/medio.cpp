/*
 * Builds the medium widget's three layouts from the record projected to the entry's date `em`.
 * Medio::arranjo picks one: a finished phase, an active session, or neither. body then reads the
 * environment once, takes dark tones on a dark scheme or in any rendering mode other than full
 * colour, and sets the dial beside painelDaMeta or painelDaSessao, or else painelDaMeta beside
 * barrasDaSemana. pctDoFoco and estagioDaPlanta feed the session's growth line. The focus button
 * carries its own link, and the rest of the widget follows Medio::url.
 */
#include "widget/medio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "widget/idioma.hpp"
#include "widget/imagens.hpp"
#include "widget/mostrador_widget.hpp"
#include "widgetdata/projecao.hpp"

namespace tally {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

using wk::HorizontalAlignment;
using wk::VerticalAlignment;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The colours that change with the background.
struct Tons {
  // True on a dark scheme and also whenever the widget is not drawn in full colour.
  bool escuro;
  Cor cor() const { return escuro ? tomApagado : tintaSuave; }  // secondary texts
  Cor forte() const { return escuro ? Cor::white() : tinta; }   // main texts
  Cor verde() const { return escuro ? verdeClaro : verdeEscuro; }
};

// a − b, clamped to the int64 range on overflow: only a negative b can overflow upward, so
// INT64_MAX − (−1) gives INT64_MAX.
std::int64_t menosSaturado(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The first character of a text, in capitals.
std::string primeiraLetra(std::string_view s) {
  if (s.empty()) return "";
  // UTF-8 continuation bytes start with the bits 10, so the first character is the lead byte plus
  // the continuation bytes after it: "Ñam" keeps its two-byte "Ñ".
  std::size_t fim = 1;
  while (fim < s.size() && (static_cast<unsigned char>(s[fim]) & 0xC0) == 0x80) ++fim;
  return gfx::uppercased(s.substr(0, fim));
}

wk::View linha(std::string texto, double tamanho, gfx::FontWeight peso, Cor cor) {
  return wk::Text(std::move(texto)).font(fonteMont(tamanho, peso)).foregroundStyle(cor).lineLimit(1);
}

wk::View fogon(const TallyWidgetDados& d, Tons t) {
  // No streak gives an empty view, which the panels still push into their stacks.
  if (d.streak < 1) return wk::View();
  return linha(textoDoFogon(d), 12, gfx::FontWeight::Bold, t.verde()).named("fogon");
}

std::vector<wk::View> painelDaSessao(const TallyWidgetDados& d, double em, Tons t) {
  std::string cabecalho;
  if (d.sala) {
    cabecalho = *d.sala;
  } else {
    // Defaults to round 1 of 4. English reads "ROUND 2 OF 4", while Portuguese and Spanish share
    // "CICLO 2 DE 4". A room name is shown as given, not in capitals.
    std::string n = std::to_string(d.ciclo.value_or(1)), m = std::to_string(d.ciclos.value_or(4));
    cabecalho = gfx::uppercased(idiomaDe(d) == Idioma::en ? "Round " + n + " of " + m : "Ciclo " + n + " de " + m);
  }
  std::vector<wk::View> v;
  v.push_back(linha(cabecalho, 10.5, gfx::FontWeight::Bold, t.escuro ? verdeClaro : tintaSuave)
                  .kerning(1.2)
                  .named("cabecalho"));
  // The plant's name, or "Tallyhop", over up to two lines, shrinking to 72% before it is cut.
  v.push_back(wk::Text(d.planta.value_or("Tallyhop"))
                  .font(fonteMont(18, gfx::FontWeight::Bold))
                  .foregroundStyle(t.forte())
                  .lineLimit(2)
                  .minimumScaleFactor(0.72)
                  .named("titulo")
                  .padding(wk::EdgeInsets{4, 0, 0, 0}));
  // Only in the "foco" phase with a known percent, e.g. 40 gives "40% · broto".
  if (auto p = pctDoFoco(d, em); p && d.focoFase == "foco")
    v.push_back(linha(std::to_string(*p) + "% · " + estagioDaPlanta(*p, d), 12.5, gfx::FontWeight::Semibold, t.cor())
                    .named("crescimento"));
  v.push_back(wk::Spacer(8));
  v.push_back(linha(textoDeHoje(d), 12.5, gfx::FontWeight::Bold, t.forte()).named("hoje"));
  v.push_back(fogon(d, t));
  return v;
}

std::vector<wk::View> painelDaMeta(const TallyWidgetDados& d, Tons t, std::optional<std::string> botao) {
  // Minutes still missing, saturated: a goal of 60 with 45 done gives 15, shown as "faltam " plus
  // textoDeMinutos(15). Zero or less means the goal is met.
  const std::int64_t falta = menosSaturado(d.metaMin, d.hojeMin);
  const bool faltando = falta >= 1;
  std::vector<wk::View> v;
  v.push_back(wk::Text(faltando ? porIdioma(d, "PARA A META DE HOJE", "PARA LA META DE HOY", "TO TODAY'S GOAL")
                                : porIdioma(d, "META DE HOJE", "META DE HOY", "TODAY'S GOAL"))
                  .font(fonteMont(10.5, gfx::FontWeight::Bold))
                  .kerning(1.2)
                  .foregroundStyle(t.cor())
                  .lineLimit(1)
                  .minimumScaleFactor(0.8)
                  .named("metaCabecalho"));
  std::string principal;
  if (!faltando)
    principal = porIdioma(d, "Meta batida", "Meta cumplida", "Goal reached");
  else if (idiomaDe(d) == Idioma::en)
    principal = textoDeMinutos(falta) + " to go";
  else
    principal = porIdioma(d, "faltam ", "faltan ", "") + textoDeMinutos(falta);
  // The headline takes the card palette's `paleta::tinta`, not the `tinta` that Tons::forte uses.
  v.push_back(wk::Text(principal)
                  .font(fonteMont(26, gfx::FontWeight::Bold))
                  .foregroundStyle(t.escuro ? Cor::white() : paleta::tinta)
                  .lineLimit(1)
                  .minimumScaleFactor(0.7)
                  .named("metaPrincipal"));
  v.push_back(linha(textoDeHoje(d), 12, gfx::FontWeight::Semibold, t.cor()).named("hoje"));
  v.push_back(fogon(d, t));
  // The flexible spacer pushes the button to the panel's bottom; a null `botao` keeps the button's
  // default label.
  v.push_back(wk::Spacer());
  v.push_back(BotaoFocar{d, t.escuro, std::move(botao)}.body());
  return v;
}

wk::View barrasDaSemana(const TallyWidgetDados& d, double em, Tons t) {
  const std::size_t n = d.semana.size();
  // A non-negative hojeIdx marks that bar; a negative one becomes n and so matches no bar; without
  // hojeIdx the last bar is today.
  const std::size_t hoje =
      d.hojeIdx ? (*d.hojeIdx >= 0 ? static_cast<std::size_t>(*d.hojeIdx) : n) : (n == 0 ? 0 : n - 1);
  double escala = 1;
  // The tallest day, but at least 1, so an all-zero week divides by 1.
  for (std::int64_t v : d.semana) escala = std::max(escala, static_cast<double>(v));
  std::vector<wk::View> barras;
  for (std::size_t i = 0; i < n; ++i) {
    const bool ehHoje = i == hoje;
    // Bars reach at most 86 points and never go below 5: with a tallest day of 120, a day of 60 is
    // 43 tall, and zeros or negatives stay at 5.
    double altura = std::max(static_cast<double>(d.semana[i]) / escala * 86, 5.0);
    Cor preenchimento = ehHoje ? t.verde() : (t.escuro ? Cor::white(0.22) : paleta::salvia);
    wk::View barra = wk::Shape::roundedRectangle(5, gfx::CornerStyle::Continuous).fill(preenchimento).frame(12, altura);
    // Only today's bar is accentable, so in tinted mode it alone takes the accent.
    if (ehHoje) barra = barra.widgetAccentable();
    // Today's letter comes from the entry's own date; the other days come from semanaRot, or stay
    // blank when that list is too short.
    std::string rotulo = ehHoje ? rotuloDoDia(chaveDoDia(em), d.idioma) : (i < d.semanaRot.size() ? d.semanaRot[i] : "");
    wk::View letra = wk::Text(primeiraLetra(rotulo))
                         .font(fonteMont(9.5, gfx::FontWeight::Bold))
                         .foregroundStyle(ehHoje ? t.verde() : t.cor())
                         .lineLimit(1)
                         .fixedSize()
                         .named("letra" + std::to_string(i));
    barras.push_back(wk::VStack(HorizontalAlignment::Center, 4, {barra.named("barra" + std::to_string(i)), letra}));
  }
  // Bottom-aligned so the bars grow up from a shared baseline; the unbounded width pushes the week
  // to the trailing edge.
  return wk::HStack(VerticalAlignment::Bottom, 7, std::move(barras))
      .frame(wk::FrameLimits{.maxWidth = kInf}, wk::Alignment::trailing())
      .named("semana");
}

}  // namespace

// During an unpaused focus phase whose end comes after its start, the elapsed share as a rounded
// percent: start 0, end 1,500,000 and em 600,000 give 40. A time before the start or a NaN gives
// 0, and a time past the end gives 100. In every other case the record's `pct` is returned, which
// may be none.
std::optional<std::int64_t> pctDoFoco(const TallyWidgetDados& d, double emMs) {
  if (d.focoFase == "foco" && !d.focoPausado && d.focoInicio && d.focoFim && *d.focoFim > *d.focoInicio) {
    double parte = (emMs - *d.focoInicio) / (*d.focoFim - *d.focoInicio);
    if (!(parte > 0)) parte = 0;  // also NaN
    return static_cast<std::int64_t>(std::lround(std::min(parte, 1.0) * 100));
  }
  return d.pct;
}

std::string estagioDaPlanta(std::int64_t pct, const TallyWidgetDados& d) {
  // Bands: up to 24 is seed, 25–54 sprout, 55–84 seedling, and 85 or more grown; negatives count
  // as seed.
  if (pct <= 24) return porIdioma(d, "semente", "semilla", "seed");
  if (pct <= 54) return porIdioma(d, "broto", "brote", "sprout");
  if (pct <= 84) return porIdioma(d, "muda", "plantín", "seedling");
  return porIdioma(d, "adulta", "adulta", "grown");
}

wk::View Pilula::aplicar(const wk::View& conteudo) const {
  // Content and colours are captured by value; the capsule's style is chosen once the rendering
  // mode is known.
  return wk::EnvironmentReader([conteudo, cor = cor, borda = borda](const wk::Environment& env) {
    auto capsula = wk::Shape::capsule(gfx::CornerStyle::Continuous);
    if (env.renderingMode == wk::RenderingMode::FullColor)
      return conteudo.background(capsula.fill(cor).overlay(capsula.stroke(borda, 1)));
    // Tinted, the widget is drawn as on dark: the primary style is the light one.
    return conteudo.background(capsula.strokeBorder(wk::SemanticStyle::Primary, 1.5).colorScheme(wk::ColorScheme::Dark));
  });
}

std::string BotaoFocar::rotulo() const {
  if (texto) return *texto;
  // A missing focoMin gives 25: "Focar 25 min", "Focus 25 min".
  return porIdioma(d, "Focar ", "Enfocar ", "Focus ") + std::to_string(d.focoMin.value_or(25)) + " min";
}

wk::View BotaoFocar::body() const {
  return wk::EnvironmentReader([texto = rotulo(), esc = esc](const wk::Environment& env) {
           // The dark label suits the light capsule; tinted, only an outline is drawn and the label reads
           // on the system's own dark backdrop.
           const bool cheio = env.renderingMode == wk::RenderingMode::FullColor;
           wk::View rotuloView = wk::Label(texto, "play.fill")
                                     .font(fonteMont(13, gfx::FontWeight::Bold))
                                     .lineLimit(1)
                                     .minimumScaleFactor(0.8)
                                     .foregroundStyle(esc && cheio ? tinta : Cor::white())
                                     .padding(wk::EdgeInsets::horizontal(16))
                                     .frame(std::nullopt, 36);
           return Pilula{esc ? verdeClaro : verdeEscuro, Cor::clear()}.aplicar(rotuloView).widgetAccentable();
         })
      .link("tallyhop://comecar")
      .named("botaoFocar");
}

Medio::Arranjo Medio::arranjo() const {
  // Checked first, so a finished phase wins even when sessaoAtiva would also hold.
  if (d.focoFase == "fim") return Arranjo::concluido;
  if (sessaoAtiva(d)) return Arranjo::sessao;
  return Arranjo::hoje;
}

// Both layouts with the dial open the focus screen.
std::string Medio::url() const { return arranjo() == Arranjo::hoje ? "tallyhop://progresso" : "tallyhop://foco"; }

wk::View Medio::body() const {
  return wk::EnvironmentReader([d = d, em = em, arranjo = arranjo()](const wk::Environment& env) {
           const bool escuro =
               env.colorScheme == wk::ColorScheme::Dark || env.renderingMode != wk::RenderingMode::FullColor;
           const Tons t{escuro};
           auto mostrador = [&] {
             // The dial, 146 points on a side, in the scheme and rendering mode in force.
             return MostradorWidget{d, em, 146, false, env.colorScheme, env.renderingMode}.body().named("mostrador");
           };
           switch (arranjo) {
             case Arranjo::concluido:
               return wk::HStack(VerticalAlignment::Center, 14,
                                 {mostrador(), wk::VStack(HorizontalAlignment::Leading, 4,
                                                          painelDaMeta(d, t, porIdioma(d, "Focar de novo",
                                                                                       "Enfocar de nuevo",
                                                                                       "Focus again")))});
             case Arranjo::sessao:
               return wk::HStack(VerticalAlignment::Center, 14,
                                 {mostrador(), wk::VStack(HorizontalAlignment::Leading, 2, painelDaSessao(d, em, t))});
             case Arranjo::hoje:
               break;
           }
           // Bottom-aligned so that the goal panel and the week end on one line.
           return wk::HStack(VerticalAlignment::Bottom, 14,
                             {wk::VStack(HorizontalAlignment::Leading, 4, painelDaMeta(d, t, std::nullopt)),
                              barrasDaSemana(d, em, t)});
         })
      .widgetURL(url());
}

}  // namespace tally
