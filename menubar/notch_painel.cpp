/*
 * Places and animates a black notch-shaped panel at the top of a screen and swaps its closed and
 * open content. NotchPainel owns the window and decides the target frame from the chosen screen's
 * notch or menu-bar height and the open state. NotchVista owns the shape layer and both content
 * views, and turns that target into window-local rectangles. Pointer enter and exit go through a
 * delayed timer before abrir runs. abrir either jumps to the new frame or runs posicionar, whose
 * animation completion is ignored once geracao has moved on.
 */
#include "menubar/notch_painel.hpp"

#include <algorithm>
#include <cmath>

#include "menubar/tally_menu_bar.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/ui/workspace.hpp"

namespace tally::menubar {

gfx::Rect paraGfx(const ui::Rect& r) { return {r.x, r.y, r.width, r.height}; }
ui::Rect paraUi(const gfx::Rect& r) { return {r.x, r.y, r.width, r.height}; }

namespace {
// When this user default is set, the panel starts open and abrir refuses every change.
bool sempreAberto() { return platform::UserDefaults::standard().boolean("macNotchAberto"); }
}  // namespace

// ---- The panel

std::shared_ptr<NotchPainel> NotchPainel::criar(std::weak_ptr<TallyMenuBar> d) {
  auto p = std::make_shared<NotchPainel>();
  p->dono = std::move(d);
  p->vista = NotchVista::criar();
  p->vista->painel = p;
  auto& j = p->janela;
  j.styleMask = ui::kNonactivatingPanelMask;
  j.opaque = false;
  j.backgroundColor = ui::Color{0, 0, 0, 0};
  j.hasShadow = false;
  j.level = ui::kStatusWindowLevel + 1;
  // Can join all spaces, stationary, ignores cycle, full-screen auxiliary.
  j.collectionBehavior = 1u | 16u | 64u | 256u;
  j.movable = false;
  j.hidesOnDeactivate = false;
  j.releasedWhenClosed = false;
  // Content is set without animation, so a panel that is always open starts with the open view
  // already showing.
  if (sempreAberto()) p->aberto = true;
  p->vista->conteudoJa(p->aberto);
  // The hover area is the window's whole frame.
  std::weak_ptr<NotchPainel> fraco = p;
  std::weak_ptr<NotchVista> vista = p->vista;
  // The closures capture weak pointers only, so the tracking area keeps neither the panel nor the
  // view alive; once either is gone or hidden, the area is an empty rect.
  p->vista->rastreio = ui::TrackingArea::make(
      [fraco] {
        auto q = fraco.lock();
        return q && q->isVisible() ? q->janela.frame() : ui::Rect{};
      },
      [vista] {
        if (auto v = vista.lock()) v->mouseEntered();
      },
      [vista] {
        if (auto v = vista.lock()) v->mouseExited();
      });
  return p;
}

// Picks the first screen with a top safe-area inset, which is a notch screen, then the main
// screen, then the first screen; it returns null only when there are no screens.
std::shared_ptr<ui::Screen> NotchPainel::tela() const {
  auto telas = ui::Screen::screens();
  for (const auto& t : telas)
    if (t->safeAreaInsets().top > 0) return t;
  if (auto m = ui::Screen::main()) return m;
  return telas.empty() ? nullptr : telas.front();
}

bool NotchPainel::temNotch() const {
  if (semNotchTeste) return false;
  auto t = tela();
  return t && t->safeAreaInsets().top > 0;
}

// With a notch, the width is whatever lies between the two auxiliary top areas. For example, a
// 1512-wide screen with 656-wide areas on each side gives 200. Otherwise the width is 0 and the
// height is the menu-bar strip, meaning the screen's top minus the visible frame's top.
gfx::Size NotchPainel::recorte() const {
  auto t = tela();
  if (!t) return {0, 24};
  gfx::Rect F = paraGfx(t->bounds());
  const auto& esq = t->auxiliaryTopLeftArea();
  const auto& dir = t->auxiliaryTopRightArea();
  if (temNotch() && esq && dir) return {F.width - esq->width - dir->width, t->safeAreaInsets().top};
  return {0, F.maxY() - paraGfx(t->visibleFrame()).maxY()};
}

double NotchPainel::faixa() const { return temNotch() ? recorte().height : 28; }

// With a notch of 200 by 32, closed gives 332 by 32 and open gives max(420, 360) = 420 wide by 32
// + corpo = 164 tall, flush with the top. Without a notch it is 168 by 28 just 1 below the top, or
// 420 by 138 at 4 below. Each is centred on the screen and has its x rounded.
gfx::Rect NotchPainel::alvo(std::optional<bool> estado) const {
  bool a = estado.value_or(aberto);
  auto t = tela();
  if (!t) return {};
  gfx::Rect F = paraGfx(t->bounds());
  gfx::Size r = recorte();
  double w, h, y;
  if (temNotch()) {
    w = a ? std::max(420.0, r.width + 160) : r.width + 132;
    h = a ? r.height + corpo : r.height;
    y = F.maxY() - h;
  } else {
    w = a ? 420 : 168;
    h = a ? 138 : 28;
    y = F.maxY() - h - (a ? 4 : 1);
  }
  return {std::round(F.midX() - w / 2), y, w, h};
}

bool NotchPainel::mouseDentro() const {
  // As NSMouseInRect in unflipped coordinates: the left and top edges are inside, the right and bottom
  // edges outside.
  ui::Point p = ui::mouseLocation();
  gfx::Rect r = alvo();
  return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

// The frame is set and the window ordered front only while hidden; button layout and redraw happen
// on every call.
void NotchPainel::mostrar() {
  if (!janela.isVisible()) {
    janela.setFrame(paraUi(alvo()), true);
    vista->montar();
    janela.orderFrontRegardless();
  }
  vista->aberta->arrumarBotoes();
  needsRedraw();
}

void NotchPainel::needsRedraw() {
  if (janela.isVisible()) {
    if (vista->conteudoVisivel)
      vista->aberta->setNeedsDisplay();
    else
      vista->asas->setNeedsDisplay();
  }
  // If the panel is open, the pointer is outside the target frame and no timer is pending, a close
  // is scheduled.
  if (aberto && !mouseDentro() && !vista->esperando()) vista->agendar(false);
}

void NotchPainel::abrir(bool v) {
  if (v == aberto || sempreAberto()) return;
  aberto = v;
  // Bumping geracao makes any animation completion already queued by posicionar return without
  // acting.
  ++geracao;
  if (ui::Workspace::shared().accessibilityDisplayShouldReduceMotion()) {
    janela.setFrame(paraUi(alvo()), true);
    vista->montar();
    vista->conteudoJa(v);
    return;
  }
  posicionar(true);
  vista->conteudo(v);
}

// D is the shape's presentation frame turned into screen coordinates. After an opening enlarges
// the window, D is turned back into coordinates local to the new frame as Dl, so the shape starts
// where it is actually drawn.
void NotchPainel::posicionar(bool animado, std::function<void()> fim) {
  if (!animado) {
    janela.setFrame(paraUi(alvo()), true);
    vista->montar();
    if (fim) fim();
    return;
  }
  // From what is on screen, so an interrupted animation carries on from there.
  gfx::Rect origem = paraGfx(janela.frame());
  gfx::Rect D = paraGfx(vista->forma.presentationFrame()).offsetBy(origem.x, origem.y);
  double r0 = vista->forma.presentationCornerRadius();
  if (aberto && paraGfx(janela.frame()) != alvo()) {
    // Opening enlarges the window at once and lets the shape grow inside it.
    janela.setFrame(paraUi(alvo()), false);
    vista->colocar();
  }
  std::int64_t g = geracao;
  gfx::Rect agora = paraGfx(janela.frame());
  gfx::Rect Dl = D.offsetBy(-agora.x, -agora.y);
  std::weak_ptr<NotchPainel> fraco = shared_from_this();
  vista->moldar(aberto, std::pair{Dl, r0}, aberto ? 0.24 : 0.20, [fraco, g, fim = std::move(fim)] {
    auto eu = fraco.lock();
    // A later abrir changed geracao, so this completion belongs to a superseded animation.
    if (!eu || eu->geracao != g) return;
    // Closing shrinks the window only once the shape has shrunk inside it.
    if (!eu->aberto && paraGfx(eu->janela.frame()) != eu->alvo()) {
      eu->janela.setFrame(paraUi(eu->alvo()), true);
      eu->vista->montar();
    }
    if (fim) fim();
  });
}

void NotchPainel::recolocar() {
  janela.setFrame(paraUi(alvo()), true);
  vista->montar();
}

// ---- The root view

std::shared_ptr<NotchVista> NotchVista::criar() {
  auto v = std::make_shared<NotchVista>();
  v->asas = std::make_shared<NotchAsas>();
  v->aberta = std::make_shared<NotchAberta>();
  v->asas->vista = v;
  v->aberta->vista = v;
  v->addSubview(v->asas);
  v->addSubview(v->aberta);
  return v;
}

// The target frame for the given state, expressed relative to the window's current origin. For
// example, with the window at x 546 and a closed target at 590, the result's x is 44.
gfx::Rect NotchVista::retangulo(bool estado) const {
  auto p = painel.lock();
  if (!p) return {};
  gfx::Rect f = paraGfx(p->janela.frame());
  return p->alvo(estado).offsetBy(-f.minX(), -f.minY());
}

// The radius is capped at half the target height. For example, a 28-tall closed capsule with base
// 14 keeps 14, and a 32-tall closed notch keeps base 10.
double NotchVista::raio(bool estado) const {
  auto p = painel.lock();
  if (!p) return 0;
  double base = p->temNotch() ? (estado ? 26 : 10) : (estado ? 24 : 14);
  return std::min(base, p->alvo(estado).height / 2);
}

void NotchVista::colocar() {
  asas->setFrame(paraUi(retangulo(false)));
  aberta->setFrame(paraUi(retangulo(true)));
}

// The model values are set to the target first. When de is given, explicit animations run from its
// rect and radius to the target, using ease-out for opening and ease-in-ease-out for closing. The
// commit runs fim after dur.
void NotchVista::moldar(bool estado, std::optional<std::pair<gfx::Rect, double>> de, double dur,
                        std::function<void()> fim) {
  gfx::Rect T = retangulo(estado);
  double r = raio(estado);
  auto p = painel.lock();
  // With a notch the top edge stays square against the screen's edge.
  forma.maskedCorners = p && p->temNotch() ? ui::Layer::kMinXMinYCorner | ui::Layer::kMaxXMinYCorner : 15;
  forma.frame = paraUi(T);
  forma.cornerRadius = r;
  if (de) {
    auto curva = estado ? ui::TimingFunction::EaseOut : ui::TimingFunction::EaseInEaseOut;
    const gfx::Rect& D = de->first;
    forma.addAnimation({"bounds.size", {D.width, D.height}, {T.width, T.height}, dur, curva});
    forma.addAnimation({"position", {D.midX(), D.midY()}, {T.midX(), T.midY()}, dur, curva});
    forma.addAnimation({"cornerRadius", {de->second, 0}, {r, 0}, dur, curva});
  }
  ui::Layer::commit(dur, std::move(fim));
}

void NotchVista::montar() {
  colocar();
  aberta->arrumarBotoes();
  asas->setNeedsDisplay();
  aberta->setNeedsDisplay();
  auto p = painel.lock();
  moldar(p ? p->aberto : false);
}

gfx::Path NotchVista::caminho(const gfx::Rect& r, double raio, bool notch) {
  // The added rectangle covers the rounded rectangle's top half, so its upper corners are no
  // longer rounded.
  gfx::Path p = gfx::Path::roundedRect(r, raio);
  // In a flipped picture the top half is the one to square off.
  if (notch) p.addRect({r.x, r.y, r.width, r.height / 2});
  return p;
}

// Replaces any pending timer, so only the latest enter or exit counts. Opening waits 0.150 and
// closing 0.300. When the timer fires, it acts only if the pointer is still inside for an open or
// outside for a close.
void NotchVista::agendar(bool abrir) {
  if (espera) espera->invalidate();
  std::weak_ptr<NotchVista> fraco = std::static_pointer_cast<NotchVista>(shared_from_this());
  espera = platform::RunLoop::main().postAfter(abrir ? 0.150 : 0.300, [fraco, abrir] {
    auto v = fraco.lock();
    if (!v) return;
    auto p = v->painel.lock();
    if (!p) return;
    // Cleared before abrir runs, so esperando() is false during the call it triggers.
    v->espera.reset();
    if (p->mouseDentro() == abrir) p->abrir(abrir);
  });
}

// Immediate switch: only the view for the state is shown, at full alpha.
void NotchVista::conteudoJa(bool a) {
  conteudoVisivel = a;
  aberta->setAlpha(a ? 1 : 0);
  asas->setAlpha(a ? 0 : 1);
  aberta->setHidden(!a);
  asas->setHidden(a);
}

// Both views are unhidden so that the alpha of each can fade in or out at the same time; fading in
// takes 0.18 and fading out 0.12.
void NotchVista::conteudo(bool a) {
  conteudoVisivel = a;
  aberta->setHidden(false);
  asas->setHidden(false);
  auto ab = aberta;
  auto as = asas;
  ui::View::animate(a ? 0.18 : 0.12, [ab, as, a] {
    ab->setAlpha(a ? 1 : 0);
    as->setAlpha(a ? 0 : 1);
  });
}

void NotchVista::arrumarBotoes() { aberta->arrumarBotoes(); }

}  // namespace tally::menubar
