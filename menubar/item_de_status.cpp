// The status item: icon, time title and tool tip by state, the refresh timer, and `aplicar`, which brings
// the item, the timer and the notch panel in line with the state and the display settings.
#include <cmath>

#include "menubar/cabecalho_menu.hpp"
#include "menubar/notch_painel.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "menubar/textos.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/ui/screen.hpp"

namespace tally::menubar {

namespace {

// Shorthand for the standard user defaults, where the display settings macBarra, macBarraTempo,
// macNotch and macNotchSempre are read.
platform::UserDefaults& D() { return platform::UserDefaults::standard(); }

// The same four components, copied one by one into the UI colour type.
ui::Color paraUi(const gfx::Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

// The menu bar's colour when it stands for the system's own (light menu bar).
gfx::Color resolvida(const CorDinamica& c) { return c.clara; }

}  // namespace

void TituloBarra::desenhar(gfx::Canvas& canvas, gfx::Point p, gfx::Color c) const {
  // The text's top is raised by the baseline offset relative to `p`.
  menubar::desenhar(canvas, texto, {p.x, p.y - deslocamentoDaLinhaDeBase}, fonte, c);
}

// A screen counts as notched when its safe area has a top inset.
bool TallyMenuBar::algumaTelaComNotch() {
  for (const auto& tela : ui::Screen::screens())
    if (tela->safeAreaInsets().top > 0) return true;
  return false;
}

void TallyMenuBar::aplicar() {
  // The timer is brought in line with the state first, so it runs exactly while there is a session
  // here or elsewhere.
  ligarRelogio();
  if (D().boolean("macBarra")) {
    // The item and its menu are made once, on the first call with the setting on; later calls only
    // refresh the button.
    if (!item) {
      item = ui::StatusBar::system().statusItem(ui::StatusItem::kVariableLength);
      if (auto* b = item->button()) b->imagePosition = ui::ImagePosition::ImageLeading;
      item->setMenu(novoMenuDeStatus());
    }
    atualizarBotao();
  } else if (item) {
    // Turning the setting off removes the item and drops it; turning it on again makes a new item
    // with a new menu.
    ui::StatusBar::system().removeStatusItem(item);
    item.reset();
  }
  // The notch panel needs an account and the setting on, plus a session here, a session elsewhere
  // or the "always" setting.
  bool mostra = !semConta() && D().boolean("macNotch") && (ativo() || outro() || D().boolean("macNotchSempre"));
  if (mostra) {
    if (!notch) notch = NotchPainel::criar(std::static_pointer_cast<TallyMenuBar>(self()));
    notch->mostrar();
  } else if (notch) {
    // It is hidden but kept, so showing it again reuses the same panel.
    notch->esconder();
  }
  if (cabecalho) cabecalho->setNeedsDisplay();
}

void TallyMenuBar::ligarRelogio() {
  if (!ativo() && !outro()) {
    if (relogio) relogio->invalidate();
    relogio.reset();
    return;
  }
  // A running timer is kept as it is, so repeated calls never stack timers.
  if (relogio) return;
  std::weak_ptr<TallyMenuBar> fraco = std::static_pointer_cast<TallyMenuBar>(self());
  // The closure holds only a weak reference, so the repeating 0.2-second timer does not keep the
  // owner alive.
  relogio = platform::RunLoop::main().schedule(
      0.2, true,
      [fraco](platform::Timer&) {
        if (auto eu = fraco.lock()) eu->tique();
      },
      0.05);
}

void TallyMenuBar::tique() {
  if (!ativo() && !outro()) {
    // Only a time still shown needs clearing.
    auto* b = item ? item->button() : nullptr;
    if (!b || b->title.empty()) return;
  }
  std::string t = tempoTxt();
  // Most ticks end here: the button, the notch and the header are redrawn only when the shown time
  // text changes.
  if (t == ultimoTempo) return;
  ultimoTempo = t;
  atualizarBotao();
  if (notch) notch->needsRedraw();
  if (cabecalho) cabecalho->setNeedsDisplay();
}

ImagemRef TallyMenuBar::iconeBarra() const {
  // The orange symbol, a pause circle when paused or a cup during a break, is used only when it
  // exists; otherwise an 18-point template sprout is drawn in black.
  if (ativo() && (pausado() || ehPausa())) {
    if (auto s = simbolo(pausado() ? "pause.circle" : "cup.and.saucer", 14, resolvida(Cor::laranja),
                         gfx::FontWeight::Semibold))
      return *s;
  }
  return broto(18, true, gfx::Color::black());
}

std::optional<CorDinamica> TallyMenuBar::corBarra() const {
  if (ativo() && (pausado() || ehPausa())) return Cor::laranja;
  return std::nullopt;
}

TituloBarra TallyMenuBar::tituloBarra() const {
  // The time leaves the menu bar when the notch setting is on and any screen has a notch.
  bool regraDoNotch = !(D().boolean("macNotch") && algumaTelaComNotch());
  bool mostra = D().boolean("macBarraTempo") && ativo() && regraDoNotch;
  TituloBarra t{mostra ? " " + tempoTxt() : std::string(), Fonte::sistema(13, gfx::FontWeight::Medium), corBarra(), 0.5};
  return t;
}

void TallyMenuBar::atualizarBotao() {
  auto* b = item ? item->button() : nullptr;
  if (!b) return;
  auto cor = corBarra();
  b->contentTintColor = cor ? std::optional(paraUi(resolvida(*cor))) : std::nullopt;
  TituloBarra titulo = tituloBarra();
  if (cor && !titulo.texto.empty()) {
    // Icon and time in one image, so both take the colour.
    ImagemRef icone = iconeBarra();
    gfx::Size ts = medir(titulo.texto, titulo.fonte);
    // Icon and text sit side by side, rounded up to whole points: an icon 16 × 14 beside text 40.3
    // × 16 gives a 57 × 16 image.
    double W = std::ceil(icone->size.width + ts.width), H = std::ceil(std::max(icone->size.height, ts.height));
    auto img = std::make_shared<Imagem>();
    img->size = {W, H};
    gfx::Color c = resolvida(*cor);
    img->desenho = [icone, titulo, ts, W, H, c](gfx::Canvas& cv, const gfx::Rect& r) {
      cv.save();
      cv.translate(r.x, r.y);
      // Scaling by the rectangle's size over W × H makes the combined image fill any rectangle it
      // is drawn in.
      cv.scaleBy(r.width / W, r.height / H);
      icone->desenhar(cv, {0, (H - icone->size.height) * 0.5, icone->size.width, icone->size.height});
      titulo.desenhar(cv, {icone->size.width, 0.5 * (H - ts.height)}, c);
      cv.restore();
    };
    b->image = img;
    b->title.clear();
    b->titleColor.reset();
  } else {
    b->image = iconeBarra();
    b->title = titulo.texto;
    b->titleColor = titulo.cor ? std::optional(paraUi(resolvida(*titulo.cor))) : std::nullopt;
  }
  bool sessao = ativo() || outro();
  b->toolTip = sessao ? linhaFase() : "Tallyhop";
  // The tooltip and the accessibility label carry the full state line only while there is a
  // session here or elsewhere.
  b->accessibilityLabel = sessao ? "Tallyhop, " + linhaFase() : "Tallyhop";
}

std::string TallyMenuBar::linhaFase() const {
  if (ativo()) {
    std::string l = pausado() ? faseNome() + " · " + T::pausado() : faseNome();
    l += " · " + tempoTxt();
    if (travado())
      l += " · " + avisoSala();
    else if (auto t = terminaTxt())
      l += " · " + *t;
    return l;
  }
  if (outro()) return rotuloParado() + " · " + tempoTxt();
  return T::parado();
}

ImagemRef TallyMenuBar::broto(double lado, bool modelo, gfx::Color cor) {
  auto img = std::make_shared<Imagem>();
  img->size = {lado, lado};
  img->isTemplate = modelo;
  img->accessibilityDescription = "Tallyhop";
  img->desenho = [cor](gfx::Canvas& c, const gfx::Rect& r) {
    // The sprout is laid out on an 18-unit grid scaled by the rectangle's width; the stem is
    // stroked and the two leaves are filled.
    double u = r.width / 18;
    // Drawn with y upwards from the rectangle's bottom edge.
    auto p = [&](double x, double y) { return gfx::Point{r.x + x * u, r.maxY() - y * u}; };
    gfx::Path haste;
    haste.moveTo(p(9, 1.5));
    haste.curveTo(p(9.4, 4), p(8.6, 7), p(9, 9.5));
    gfx::StrokeStyle traco;
    traco.width = 1.8 * u;
    traco.cap = gfx::LineCap::Round;
    c.stroke(haste, cor, traco);
    gfx::Path esquerda;
    esquerda.moveTo(p(9, 8.5));
    esquerda.curveTo(p(6.5, 6), p(1.5, 7.5), p(1, 12.5));
    esquerda.curveTo(p(4.5, 14), p(8.5, 12), p(9, 8.5));
    esquerda.close();
    c.fill(esquerda, cor);
    gfx::Path direita;
    direita.moveTo(p(9, 10));
    direita.curveTo(p(11, 8), p(17, 9.5), p(17, 16.5));
    direita.curveTo(p(12.5, 17.5), p(8.6, 15), p(9, 10));
    direita.close();
    c.fill(direita, cor);
  };
  return img;
}

}  // namespace tally::menubar
