// What the notch panel draws: the closed pill, the open panel with its buttons, and the round buttons.
#include <algorithm>
#include <cmath>

#include "menubar/notch_painel.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "menubar/textos.hpp"

namespace tally::menubar {

namespace {

// The view, its panel and the panel's owner, each reached through a weak reference; the object
// tests true only when all three are alive.
struct Partes {
  std::shared_ptr<NotchVista> vista;
  std::shared_ptr<NotchPainel> painel;
  std::shared_ptr<TallyMenuBar> dono;
  explicit operator bool() const { return vista && painel && dono; }
};

// The chain stops at the first link that is gone, and the links after it stay empty.
Partes partes(const std::weak_ptr<NotchVista>& v) {
  Partes p;
  p.vista = v.lock();
  if (p.vista) p.painel = p.vista->painel.lock();
  if (p.painel) p.dono = p.painel->dono.lock();
  return p;
}

// Amber during a break or while paused, mint otherwise.
bool ambar(const TallyMenuBar& eu) { return eu.ehPausa() || eu.pausado(); }
gfx::Color acento(const TallyMenuBar& eu) { return ambar(eu) ? Cor::ambar : Cor::menta; }

ImagemRef imagemDaPlanta(const TallyMenuBar& eu) {
  if (auto p = eu.planta_()) return *p;
  // Without a plant picture, a 20-point mint sprout that is not a template.
  return TallyMenuBar::broto(20, false, Cor::menta);
}

}  // namespace

// ---- The closed pill

void NotchAsas::desenhar(gfx::Canvas& c) const {
  Partes p = partes(vista);
  // If any link is gone, nothing is drawn.
  if (!p) return;
  const TallyMenuBar& eu = *p.dono;
  const double m = frame().width / 2;
  const double faixa = p.painel->faixa();
  // The plant's side is the strip height less 8, at most 22: a 32-point strip gives 22, a 24-point
  // strip gives 16.
  const double s = std::min(faixa - 8, 22.0);
  std::string tempo = eu.tempoTxt();
  Fonte fonteTempo = Fonte::mont(13.5, gfx::FontWeight::Bold);
  gfx::Size ts = medir(tempo, fonteTempo);
  gfx::Color corTempo = ambar(eu) ? Cor::ambar : gfx::Color::white();
  ImagemRef planta = imagemDaPlanta(eu);

  // On a notched screen the plant and the time each sit centred in a 66-point slot on either side
  // of the cutout, nudged 4 points toward it. For example, with a 500-point view and a 200-point
  // cutout, the left slot starts at 250 − 100 − 66 = 84 and the plant's x is (66 − 22) / 2 + 84 +
  // 4 = 110.
  if (p.painel->temNotch()) {
    double meio = p.painel->recorte().width / 2;
    planta->desenhar(c, {(66 - s) / 2 + (m - meio - 66) + 4, (faixa - s) / 2, s, s});
    menubar::desenhar(c, tempo, {(66 - ts.width) / 2 + (m + meio) - 4, (faixa - ts.height) / 2}, fonteTempo, corTempo);
    return;
  }
  // Without a notch the plant starts 74 points left of centre and the time ends 70 points right of
  // it, with the label between them.
  planta->desenhar(c, {m - 74, (faixa - s) / 2, s, s});
  std::string rotulo = eu.ativo() ? eu.faseNome() : "Tallyhop";
  double xTempo = m + 70 - ts.width;
  double xRotulo = m - 74 + s + 7;
  // The label may use the room from its start up to 10 points before the time.
  double espaco = (xTempo - 10) - xRotulo;
  double w12 = medir(rotulo, Fonte::mont(12, gfx::FontWeight::Semibold)).width;
  // 12 points, shrunk to fit in tenths of a point; below 10 the label is left out.
  double tamanho = std::min(std::floor(espaco * 120 / w12) / 10, 12.0);
  if (tamanho >= 10) {
    Fonte f = Fonte::mont(tamanho, gfx::FontWeight::Semibold);
    double h = medir(rotulo, f).height;
    menubar::desenhar(c, rotulo, {xRotulo, (faixa - h) / 2}, f, ambar(eu) ? Cor::ambar : Cor::menta);
  }
  menubar::desenhar(c, tempo, {xTempo, (faixa - ts.height) / 2}, fonteTempo, corTempo);
}

// ---- The open panel

std::shared_ptr<NotchPainel> NotchAberta::painel() const {
  auto v = vista.lock();
  // Null once the view or its panel is gone.
  return v ? v->painel.lock() : nullptr;
}

double NotchAberta::y0() const {
  auto p = painel();
  // Content starts 10 points below the notch strip on a notched screen, and 16 points from the top
  // otherwise.
  if (p && p->tela() && p->temNotch()) return p->faixa() + 10;
  return 16;
}

const Fonte& NotchAberta::fTempo() {
  // Made once, on first use, and shared by every panel.
  static const Fonte f = Fonte::mont(34, gfx::FontWeight::Bold);
  return f;
}

gfx::Rect NotchAberta::campoTempo() const {
  // Measured on "0:00:00", so the field keeps one size whatever time is shown.
  gfx::Size s = medir("0:00:00", fTempo());
  return {tx() - 1, y0() + 16, std::ceil(s.width), std::ceil(s.height)};
}

std::vector<std::shared_ptr<Redondo>> NotchAberta::visiveis() const {
  std::vector<std::shared_ptr<Redondo>> out;
  for (const auto& b : botoes)
    if (!b->isHidden()) out.push_back(b);
  return out;
}

void NotchAberta::desenhar(gfx::Canvas& c) const {
  Partes p = partes(vista);
  if (!p) return;
  const TallyMenuBar& eu = *p.dono;
  const gfx::Color cor = acento(eu);
  const gfx::Rect vaso = planta();

  preencherArredondado(c, vaso, 16, Cor::vaso);
  auto foto = eu.planta_();
  imagemDaPlanta(eu)->desenhar(c, foto ? vaso.insetBy(5, 5) : vaso.insetBy(16, 16));

  // `L` is the right limit for the cycle text: the leftmost visible button, or `x1` when no button
  // shows.
  double L = x1();
  for (const auto& b : visiveis()) L = std::min(L, b->frame().minX());

  const double yFase = y0() + 3;
  if (eu.ativo()) {
    std::string rotulo = eu.pausado() ? eu.faseNome() + " · " + T::pausado() : eu.faseNome();
    double w = menubar::desenhar(c, gfx::uppercased(rotulo), {tx(), yFase}, Fonte::mont(11, gfx::FontWeight::Bold), cor, 1)
                   .width;
    if (auto ciclo = eu.cicloTxt()) {
      // A 12-point gap is kept before the buttons; the cycle text, starting 7 points after the
      // label, is left out when it does not fit.
      L -= 12;
      std::string s = "·  " + *ciclo;
      double x2 = tx() + w + 7;
      Fonte f = Fonte::mont(11, gfx::FontWeight::Semibold);
      if (L >= x2 + medir(s, f).width) menubar::desenhar(c, s, {x2, yFase}, f, Cor::claro);
    }
  } else {
    menubar::desenhar(c, eu.rotuloParado(), {tx(), yFase}, Fonte::mont(11, gfx::FontWeight::Bold),
                      eu.outro() ? Cor::menta : Cor::claro);
  }

  // White exactly when the clock shown is running.
  bool correndo = eu.ativo() ? !eu.pausado() : eu.outro() && !eu.outroPausado();
  gfx::Rect campo = campoTempo();
  menubar::desenhar(c, eu.tempoTxt(), campo.origin(), fTempo(), correndo ? gfx::Color::white() : Cor::claro);

  // The bar lies 16 points below the plant tile and spans x0 to x1.
  const double yBarra = vaso.maxY() + 16;
  const double largura = x1() - x0();
  preencherArredondado(c, {x0(), yBarra, largura, 6}, 3, gfx::Color::white(0.14));
  double progresso = eu.progresso();
  if (progresso > 0) {
    // The glow is blurred in a canvas just around the bar: blurring a layer the panel's size costs tens
    // of milliseconds per redraw.
    const double w = std::max(progresso * largura, 6.0), m = 14;
    // The glow canvas has a 14-point margin around the bar so the shadow is not clipped, and it
    // uses the main canvas's scale so it stays sharp.
    gfx::Canvas brilho({w + 2 * m, 6 + 2 * m}, c.scale());
    brilho.beginLayer();
    preencherArredondado(brilho, {m, m, w, 6}, 3, cor);
    gfx::LayerEffects efeito;
    efeito.shadow = gfx::Shadow{cor.withAlpha(0.55), 6, {0, 0}};
    brilho.endLayer(efeito);
    // The canvas is placed so that its inner bar lands exactly on the track.
    c.drawImage(brilho.makeImage(), {x0() - m, yBarra - m, w + 2 * m, 6 + 2 * m});
  }

  // The footer line sits 18 points below the bar.
  const double yRodape = yBarra + 18;
  Fonte fonteRodape = Fonte::mont(12, gfx::FontWeight::Semibold);
  double x = x0();
  bool travado = eu.travado();
  if (travado)
    if (auto cadeado = simbolo("lock", 10, Cor::claro, gfx::FontWeight::Bold)) {
      (*cadeado)->desenhar(c, {x0(), yRodape + 2, (*cadeado)->size.width, (*cadeado)->size.height});
      x = x0() + (*cadeado)->size.width + 6;
    }
  // An empty string is drawn when the chosen text is absent.
  std::string texto = (eu.ativo() ? eu.apoio() : eu.hojeTxt()).value_or("");
  double w2 = menubar::desenhar(c, texto, {x, yRodape}, fonteRodape, eu.pausado() && !travado ? Cor::ambar : Cor::claro)
                  .width;
  if (eu.ativo())
    if (auto hoje = eu.hojeTxt()) {
      // While a session runs, today's text is right-aligned at `x1`, and only when it leaves at
      // least 16 points after the left text.
      double xr = x1() - medir(*hoje, fonteRodape).width;
      if (xr > x + w2 + 16) menubar::desenhar(c, *hoje, {xr, yRodape}, fonteRodape, Cor::claro);
    }
}

// Chooses the round buttons for the state: none when locked, play/pause and skip when active,
// take-over for a session elsewhere, start otherwise. Buttons are kept and reused across calls,
// and unused ones are hidden.
void NotchAberta::arrumarBotoes() {
  Partes p = partes(vista);
  if (!p) return;
  const TallyMenuBar& eu = *p.dono;
  struct Entrada {
    const char* icone;
    const char* acao;
    std::string dica;
  };
  std::vector<Entrada> entradas;
  if (eu.travado()) {
  } else if (eu.ativo()) {
    bool pausado = eu.pausado();
    entradas.push_back({pausado ? "play" : "pause", pausado ? "retomar" : "pausar", pausado ? T::continuar() : T::pausar()});
    if (!eu.livre()) entradas.push_back({"forward.end", "pular", eu.ehPausa() ? T::pularPausa() : T::pular()});
  } else if (eu.outro()) {
    entradas.push_back({"play", "aqui", eu.botaoOutro()});
  } else {
    entradas.push_back({"play", "comecar", T::comecar(eu.focoMin())});
  }
  const std::size_t n = entradas.size();
  std::weak_ptr<NotchAberta> eu_ = std::static_pointer_cast<NotchAberta>(shared_from_this());
  // The list only grows: extra buttons stay as subviews, hidden until a later state needs them.
  while (botoes.size() < n) {
    auto r = std::make_shared<Redondo>();
    // The target holds the panel weakly, so a button does not keep its own panel alive.
    r->alvo = [eu_](Redondo& b) {
      if (auto a = eu_.lock()) a->clicou(b);
    };
    addSubview(r);
    botoes.push_back(r);
  }
  const double W = frame().width;
  // The row is right-aligned, with 36-point buttons 10 points apart and the last one ending at W −
  // 22: with W = 400 and n = 2, x = 378 − 72 − 10 = 296, so buttons sit at 296 and 342.
  double x = (W - 22) - 36.0 * n - 10.0 * (n > 0 ? n - 1 : 0);
  gfx::Color cor = acento(eu);
  for (std::size_t i = 0; i < botoes.size(); ++i) {
    auto& b = *botoes[i];
    if (i >= n) {
      b.setHidden(true);
      continue;
    }
    b.setHidden(false);
    b.icone = entradas[i].icone;
    b.acao = entradas[i].acao;
    b.dica = entradas[i].dica;
    // Skip is active only during a break; otherwise it is dimmed to 0.4 and its clicks are
    // ignored.
    b.habilitado = b.acao != "pular" || eu.ehPausa();
    b.setAlpha(b.habilitado ? 1.0 : 0.4);
    // The first button is filled with the accent and a dark glyph; the others are translucent
    // white with a white glyph.
    b.fundo = i == 0 ? cor : gfx::Color::white(0.14);
    b.cor = i == 0 ? Cor::tinta : gfx::Color::white();
    b.setFrame({x, y0() + 12, 36, 36});
    b.setNeedsDisplay();
    x += 46;
  }
}

void NotchAberta::clicou(Redondo& r) {
  Partes p = partes(vista);
  if (!p) return;
  // The action goes to the owner by the same path as the menu's "tocou:" items.
  p.dono->acaoNotch(r.acao);
}

// ---- Round button

void Redondo::clicar() {
  // Hidden, disabled or untargeted buttons ignore clicks.
  if (isHidden() || !habilitado || !alvo) return;
  alvo(*this);
}

void Redondo::desenhar(gfx::Canvas& c) const {
  gfx::Color f = fundo;
  // While pressed, the fill's colour is darkened by a quarter and its alpha is kept.
  if (realcado) f = {f.red * 0.75, f.green * 0.75, f.blue * 0.75, f.alpha};
  gfx::Rect b(0, 0, frame().width, frame().height);
  c.fill(gfx::Path::ellipse(b), f);
  // The glyph is made again on each draw; without the symbol only the circle shows.
  auto glifo = simbolo(icone, 13, cor, gfx::FontWeight::Bold);
  if (!glifo) return;
  gfx::Size s{(*glifo)->size.width, (*glifo)->size.height};
  (*glifo)->desenhar(c, {(b.width - s.width) / 2, (b.height - s.height) / 2, s.width, s.height});
}

}  // namespace tally::menubar
