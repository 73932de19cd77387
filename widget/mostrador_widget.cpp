/*
 * Turns a record at an entry's date `em` into the dial's inputs: `estado` picks one of four cases
 * and `mostrador` fills the fraction, accent, label, second line, plant and a deferred time view
 * for that case. The text helpers serve the other cards too, choosing Portuguese, Spanish or
 * English through `porIdioma` or `idiomaDe`.
 */
#include "widget/mostrador_widget.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/time_format.hpp"
#include "widget/idioma.hpp"
#include "widget/imagens.hpp"

namespace tally {

namespace wk = platform::widgetkit;

namespace {

std::string formatar(const char* formato, std::int64_t a, std::int64_t b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, formato, a, b);
  return buf;
}

// On overflow, a negative `b` means the true result lies above the top, so max is returned, else
// min; e.g. max minus -1 gives max.
std::int64_t menosSaturado(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Whole seconds as a count the texts can take: none or negative as 0, beyond the 64-bit range at its top.
std::int64_t segundosInteiros(double s) {
  if (!(s > 0)) return 0;
  // 9.2e18 lies just under the 64-bit top, so the cast below stays in range; NaN has already gone
  // to 0 above.
  if (s >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(s);
}

// The end of the phase running at `emMs`, if one is.
std::optional<double> fimEmCurso(const TallyWidgetDados& d, double emMs) {
  if (d.focoFim && !d.focoPausado && *d.focoFim > emMs) return *d.focoFim;
  return std::nullopt;
}

std::optional<Imagem> planta(const char* nome, double lado) { return imagemDoGrupo(nome, lado * 0.3, false); }

}  // namespace

// E.g. 65 splits into 1 hour and 5 minutes, printed "1h05"; 120 leaves no rest and reads "2h".
std::string textoDeMinutos(std::int64_t m) {
  if (m < 60) return std::to_string(m) + " min";
  std::int64_t horas = m / 60, resto = m % 60;
  if (resto == 0) return std::to_string(horas) + "h";
  return formatar("%" PRId64 "h%02" PRId64, horas, resto);
}

std::string textoDeHoje(const TallyWidgetDados& d) {
  std::string hoje = textoDeMinutos(d.hojeMin), meta = textoDeMinutos(d.metaMin);
  switch (idiomaDe(d)) {
    case Idioma::es:
      return hoje + " de " + meta + " hoy";
    case Idioma::en:
      return hoje + " of " + meta + " today";
    case Idioma::pt:
      break;
  }
  return hoje + " de " + meta + " hoje";
}

std::string rotuloDaFase(const TallyWidgetDados& d) {
  // Order matters: a finished session reads as done even when paused, and any unpaused phase other
  // than "fim" or "foco", none included, reads as a break.
  if (d.focoFase == "fim") return porIdioma(d, "Concluída", "Terminada", "Done");
  if (d.focoPausado) return porIdioma(d, "Pausado", "En pausa", "Paused");
  if (d.focoFase == "foco") return porIdioma(d, "Foco", "Foco", "Focus");
  return porIdioma(d, "Pausa", "Pausa", "Break");
}

std::string textoDosCiclos(const TallyWidgetDados& d) {
  // Either count missing gives the completion text; Spanish shares the Portuguese "de ... ciclos"
  // wording below.
  if (!d.ciclo || !d.ciclos) return porIdioma(d, "sessão concluída", "sesión terminada", "session complete");
  std::string ciclo = std::to_string(*d.ciclo), ciclos = std::to_string(*d.ciclos);
  if (idiomaDe(d) == Idioma::en) return ciclo + " of " + ciclos + " rounds";
  return ciclo + " de " + ciclos + " ciclos";
}

std::string textoDoFogon(const TallyWidgetDados& d) {
  if (d.streak == 1) return porIdioma(d, "1 dia de zurod", "1 día de zurod", "1 campfire day");
  return std::to_string(d.streak) + porIdioma(d, " dias de zurod", " días de zurod", " campfire days");
}

std::string textoDoRelogio(std::int64_t s) {
  s = std::max<std::int64_t>(s, 0);
  if (s < 3600) return formatar("%" PRId64 ":%02" PRId64, s / 60, s % 60);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

double fracDaFase(const TallyWidgetDados& d, double emMs) {
  // Start and end are taken in seconds and used only when the start is positive and before the
  // end; e.g. start 1000 s, end 2500 s, now 1600 s gives 600 / 1500 = 0.4.
  if (d.focoInicio && d.focoFim) {
    double S = *d.focoInicio / 1000, E = *d.focoFim / 1000;
    if (S > 0 && S < E) {
      double f = (emMs / 1000 - S) / (E - S);
      return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
    }
  }
  if (d.pct) return static_cast<double>(*d.pct) / 100;
  return 0;
}

double fracDaPausa(const TallyWidgetDados& d) {
  if (d.focoTotal && *d.focoTotal > 0) {
    // A missing remainder counts as 0, so the phase reads as fully gone; e.g. 300 s left of 1500
    // gives 0.8.
    double resto = static_cast<double>(d.focoResto.value_or(0));
    return std::clamp(1 - resto / static_cast<double>(*d.focoTotal), 0.0, 1.0);
  }
  if (d.pct) return static_cast<double>(*d.pct) / 100;
  return 0;
}

bool ehPausa(const TallyWidgetDados& d) { return d.focoFase != "foco" && d.focoFase != "fim"; }

bool sessaoAtiva(const TallyWidgetDados& d) {
  if (fimEmCurso(d, platform::nowMs())) return true;
  return d.focoPausado && d.focoFase.has_value();
}

View TempoW::body() const {
  // A 500 ms margin keeps draws at or just before the entry on the live timer; e.g. em 10 s, fim
  // 75.5 s gives ceil(65.5) = 66 s, "1:06".
  if (platform::nowMs() < em - 500) {
    // Drawn ahead of its entry: the time left at the entry's date, which a live timer would not show.
    return wk::Text(textoDoRelogio(segundosInteiros(std::ceil((fim - em) / 1000))));
  }
  // The start is capped at `fim`, so an entry dated after the end never gives the timer a start
  // past its end.
  return wk::TimerText(std::min(em, fim), fim, true);
}

MostradorWidget::Estado MostradorWidget::estado() const {
  // Order matters: a running phase wins over "fim" or paused flags, and "fim" wins over pause;
  // paused needs a phase, and everything else is today's tally.
  if (fimEmCurso(d, em)) return Estado::rodando;
  if (d.focoFase == "fim") return Estado::concluido;
  if (d.focoPausado && d.focoFase) return Estado::pausado;
  return Estado::hoje;
}

bool MostradorWidget::escuro() const { return esquema == ColorScheme::Dark || modo != RenderingMode::FullColor; }

MostradorTH MostradorWidget::mostrador() const {
  MostradorTH m;
  m.lado = lado;
  m.escuro = escuro();
  const char* textoDeOutro = porIdioma(d, "em outro aparelho", "en otro dispositivo", "on another device");
  const bool deOutro = d.outro.value_or(false);
  switch (estado()) {
    case Estado::rodando: {
      // `estado` found a running phase with this same test at `em`, so the end is present.
      const double fim = *fimEmCurso(d, em);
      m.frac = fracDaFase(d, em);
      m.fase = ehPausa(d) ? FaseTH::pausa : FaseTH::foco;
      bool mostraSala = comSala && d.focoFase == "foco" && !d.focoPausado && d.sala && !d.sala->empty();
      m.rotulo = mostraSala ? *d.sala : rotuloDaFase(d);
      m.linha = deOutro ? textoDeOutro : porIdioma(d, "termina ", "termina ", "ends ") + platform::shortTimeString(fim);
      m.planta = planta("planta.png", lado);
      // Countdowns of an hour or more print h:mm:ss, so they get the smaller type; e.g. at side
      // 156, 21.84 against 31.2.
      const double tamanho = (fim - em >= 3600000 ? 0.14 : 0.2) * lado;
      m.tempo = [em = em, fim, tamanho] {
        return TempoW{em, fim}
            .body()
            .multilineTextAlignment(platform::graphics::TextAlignment::Center)
            .font(fonteMont(tamanho, PesoDaFonte::Semibold));
      };
      break;
    }
    case Estado::concluido:
      m.frac = 1.0;
      m.fase = FaseTH::foco;
      m.rotulo = rotuloDaFase(d);
      m.linha = textoDosCiclos(d);
      m.planta = planta("planta.png", lado);
      m.tempo = [] { return wk::SystemImage("checkmark"); };
      break;
    case Estado::pausado: {
      m.frac = fracDaPausa(d);
      m.fase = ehPausa(d) ? FaseTH::pausa : FaseTH::foco;
      m.rotulo = rotuloDaFase(d);
      m.linha = deOutro ? textoDeOutro : porIdioma(d, "toque para retomar", "tocá para reanudar", "tap to resume");
      m.planta = planta("planta.png", lado);
      // Negative remainders read 0:00; minutes are not split into hours, so 3700 s reads "61:40".
      std::int64_t resto = std::max<std::int64_t>(d.focoResto.value_or(0), 0);
      m.tempo = [texto = formatar("%" PRId64 ":%02" PRId64, resto / 60, resto % 60)] { return wk::Text(texto); };
      break;
    }
    case Estado::hoje: {
      const std::int64_t faltam = menosSaturado(d.metaMin, d.hojeMin);
      // A goal of 0 or less divides by 1, and the fraction may pass 1 here, left to the dial's
      // clamp; e.g. 75 of 120 gives 0.625, "Faltam" and "45 min".
      m.frac = static_cast<double>(d.hojeMin) / static_cast<double>(std::max<std::int64_t>(d.metaMin, 1));
      m.fase = FaseTH::hoje;
      m.rotulo = faltam > 0 ? porIdioma(d, "Faltam", "Faltan", "To go")
                            : porIdioma(d, "Meta batida", "Meta cumplida", "Goal reached");
      m.linha = textoDeHoje(d);
      m.planta = planta("planta-adulta.png", lado);
      if (!m.planta) m.planta = planta("planta.png", lado);
      // Once the goal is met, the centre shows the minutes done instead of those left.
      m.tempo = [texto = textoDeMinutos(faltam > 0 ? faltam : d.hojeMin)] {
        return wk::Text(texto).minimumScaleFactor(0.5);
      };
      break;
    }
  }
  return m;
}

}  // namespace tally
