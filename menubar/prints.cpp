// Screenshot mode: the plug-in put through a fixed series of states, each written as pictures of the
// menu-bar item, the menu's header card and the notch panel, and as text dumps of the status menu.
#include <cmath>
#include <system_error>

#include "menubar/cabecalho_menu.hpp"
#include "menubar/notch_painel.hpp"
#include "menubar/prints.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/log.hpp"
#include "platform/ui/menu.hpp"

namespace tally::menubar {

namespace fs = std::filesystem;

// A strip 30 high and the title's width plus 46 wide. The icon is scaled so its larger side is 16;
// for example, a 32 by 24 icon gives s 0.5, w 16 and h 12, ox 12 and oy 9, and is drawn at y 30 −
// 9 − 12 = 9. The title starts at x 28, centred vertically.
gfx::Image retratoDaBarra(const TallyMenuBar& eu, bool escuro) {
  Aparencia a = escuro ? Aparencia::Escura : Aparencia::Clara;
  auto corBarra = eu.corBarra();
  // A bar colour from the plug-in wins; otherwise white is used on the dark strip and black on the
  // light one.
  gfx::Color c = corBarra ? corBarra->em(a) : escuro ? gfx::Color::white() : gfx::Color::black();
  TituloBarra titulo = eu.tituloBarra();
  gfx::Size ts = titulo.texto.empty() ? gfx::Size{0, 0} : medir(titulo.texto, titulo.fonte);
  const double W = ts.width + 46, H = 30;
  // The width is floored to a half point, which is a whole pixel at scale 2. For example, 103.7
  // becomes 103.5.
  gfx::Canvas cv({std::floor(W * 2) / 2, H}, 2);
  if (!cv.isValid()) return {};
  cv.fillRect({0, 0, W, H}, escuro ? gfx::Color{0.13, 0.13, 0.13, 1} : gfx::Color{0.94, 0.94, 0.94, 1});
  ImagemRef icone = eu.iconeBarra();
  double s = 16 / std::max(icone->size.width, icone->size.height);
  double w = s * icone->size.width, h = s * icone->size.height;
  double ox = (16 - w) / 2 + 12, oy = (16 - h) / 2 + 7;
  // The icon takes the colour wherever it is opaque.
  cv.beginLayer();
  icone->desenhar(cv, {ox, H - oy - h, w, h});
  gfx::LayerEffects tinta;
  tinta.tint = c;
  cv.endLayer(tinta);
  if (!titulo.texto.empty()) titulo.desenhar(cv, {28, (H - ts.height) / 2}, c);
  return cv.makeImage();
}

// A header card is built for the present state and drawn inside a margin of 6 on every side, on a
// background rounded to 10 in the menu's dark or light grey.
gfx::Image retratoDoCabecalho(TallyMenuBar& eu, Aparencia a) {
  auto cab = std::make_shared<CabecalhoMenu>(std::static_pointer_cast<TallyMenuBar>(eu.self()));
  const double margem = 6;
  double W = cab->frame().width + 2 * margem, H = cab->frame().height + 2 * margem;
  gfx::Canvas cv({W, H}, 2);
  if (!cv.isValid()) return {};
  gfx::Color fundo = a == Aparencia::Escura ? gfx::Color{0.17, 0.17, 0.17, 1} : gfx::Color{0.95, 0.95, 0.95, 1};
  preencherArredondado(cv, {0, 0, W, H}, 10, fundo);
  cv.save();
  cv.translate(margem, margem);
  Contexto cx{cv, a};
  cab->desenhar(cx);
  cv.restore();
  return cv.makeImage();
}

// State and test flag are written directly rather than through abrir, so there is no animation and
// no check of the always-open preference. The frame is set without display, the root view is sized
// to the window and laid out, and the content is switched without a fade.
gfx::Image retratoDoNotch(NotchPainel& p, bool semNotch, bool aberto) {
  p.semNotchTeste = semNotch;
  p.aberto = aberto;
  p.janela.setFrame(paraUi(p.alvo()), false);
  gfx::Rect f = paraGfx(p.janela.frame());
  p.vista->setFrame({0, 0, f.width, f.height});
  p.vista->montar();
  p.vista->conteudoJa(aberto);
  gfx::Rect b(0, 0, f.width, f.height);
  // An empty frame comes from alvo finding no screen, and yields an empty image.
  if (b.isEmpty()) return {};
  gfx::Canvas cv(b.size(), 2);
  if (!cv.isValid()) return {};
  // The shape is filled black and then used as the clip, so content never draws outside it.
  gfx::Path forma = NotchVista::caminho(b, p.vista->raio(aberto), p.temNotch());
  cv.fill(forma, gfx::Color::black());
  cv.save();
  cv.clip(forma);
  VistaDesenhada& conteudo = aberto ? static_cast<VistaDesenhada&>(*p.vista->aberta) : *p.vista->asas;
  // The contents sit in the unflipped stage: their frames count from the bottom.
  const ui::Rect& cf = conteudo.frame();
  // Flips the content's bottom-based frame into the canvas's top-based space. For example, a view
  // 164 tall at y 0 in a 164-tall window lands at 0, and one 32 tall at y 0 lands at 132.
  cv.translate(cf.x, f.height - cf.y - cf.height);
  conteudo.desenhar(cv);
  // Each visible drawable subview, such as a button, is drawn at its own frame offset in a
  // separate layer, so its alpha applies to it as a whole.
  for (const auto& sub : conteudo.subviews()) {
    auto d = std::dynamic_pointer_cast<VistaDesenhada>(sub);
    if (!d || d->isHidden()) continue;
    cv.save();
    cv.translate(d->frame().x, d->frame().y);
    cv.beginLayer();
    d->desenhar(cv);
    cv.endLayer({d->alpha()});
    cv.restore();
  }
  cv.restore();
  return cv.makeImage();
}

namespace {

// One run: its folder, the plug-in and its own notch panel, never shown.
class Sessao {
 public:
  // Each session has its own panel, which is used only as a drawing source and is never ordered
  // front.
  Sessao(TallyMenuBar& eu, fs::path pasta) : eu_(eu), pasta_(std::move(pasta)) {
    painel_ = NotchPainel::criar(std::static_pointer_cast<TallyMenuBar>(eu.self()));
  }

  bool falhou() const { return falhas_ > 0; }

  void barra(bool escuro, const std::string& nome) { gravar(retratoDaBarra(eu_, escuro), nome); }
  void cartao(Aparencia a, const std::string& nome) { gravar(retratoDoCabecalho(eu_, a), nome); }
  void notchPng(bool semNotch, bool aberto, const std::string& nome) {
    gravar(retratoDoNotch(*painel_, semNotch, aberto), nome);
  }

  // The menu is filled exactly as it would be before opening, then dumped as text with the header
  // item written as "[cabeçalho] " and the phase line. The header the build left on the plug-in is
  // then dropped.
  void texto(const std::string& nome) {
    auto menu = std::make_shared<ui::Menu>();
    eu_.menuNeedsUpdate(*menu);
    std::string t = ui::menuText(*menu, [this](const ui::MenuItem&) { return "[cabeçalho] " + eu_.linhaFase(); });
    if (!platform::writeFileAtomically(pasta_ / nome, t, 0644)) ++falhas_;
    eu_.cabecalho.reset();
  }

 private:
  // An empty image or a failed PNG encoding is skipped without counting; only failed writes mark
  // the session as failed.
  void gravar(const gfx::Image& imagem, const std::string& nome) {
    if (imagem.isEmpty()) return;
    auto png = imagem.encodePNG();
    if (!png) return;
    if (!platform::writeFileAtomically(pasta_ / nome, *png, 0644)) ++falhas_;
  }

  TallyMenuBar& eu_;
  fs::path pasta_;
  std::shared_ptr<NotchPainel> painel_;
  int falhas_ = 0;
};

// A copy of e with the listed keys erased.
Json sem(Json e, std::initializer_list<const char*> chaves) {
  for (const char* k : chaves) e.erase(k);
  return e;
}

// A copy of e where every key of mais is added or overwritten.
Json com(Json e, const Json& mais) {
  for (auto it = mais.begin(); it != mais.end(); ++it) e[it.key()] = it.value();
  return e;
}

// These helpers fill in the flags their kind of output ignores with false.
Saida faixa(const char* estado, bool escuro, const char* arquivo) {
  return {Saida::Faixa, estado, escuro, false, false, arquivo};
}
Saida cartao(const char* estado, bool escuro, const char* arquivo) {
  return {Saida::Cartao, estado, escuro, false, false, arquivo};
}
Saida notch(const char* estado, bool semNotch, bool aberto, const char* arquivo) {
  return {Saida::Notch, estado, false, semNotch, aberto, arquivo};
}
Saida texto(const char* estado, const char* arquivo) { return {Saida::Texto, estado, false, false, false, arquivo}; }

}  // namespace

// parado is the sample without its timer keys, and the states whose names start with outro build
// on it. The other states change the sample itself. Times are offsets from t: pausa ends 252000
// after t with total 300, and livre began 2538000 before t.
std::map<std::string, Json, std::less<>> estadosDasFotos(const Json& amostra, double t) {
  Json parado = sem(amostra, {"fase", "fim", "inicio", "pausado", "resto", "total", "ciclo", "ciclos"});
  return {
      {"amostra", amostra},
      {"parado", parado},
      {"pausado", com(amostra, {{"pausado", true}, {"resto", 1122}})},
      {"pausa", com(amostra, {{"fase", "pausa"}, {"fim", t + 252000}, {"total", 300}, {"ciclo", 2}})},
      {"longa", com(amostra, {{"fase", "longa"}, {"fim", t + 840000}, {"total", 900}, {"ciclo", 4}})},
      {"livre", com(amostra, {{"livre", true}, {"inicio", t - 2538000}})},
      {"convidado", com(amostra, {{"emSala", true}, {"ehAnfitriao", false}, {"anfitriao", "Zorvela"}})},
      {"outro", com(parado, {{"outro", true}, {"outroFim", t + 1077000}, {"outroResto", 1077}})},
      {"outroPausado", com(parado, {{"outro", true}, {"outroPausado", true}, {"outroResto", 1077}})},
      {"outroLivre", com(parado, {{"outro", true}, {"outroLivre", true}, {"outroInicio", t - 420000}})},
      {"outroSala", com(parado, {{"outro", true},
                                 {"outroSala", true},
                                 {"outroTxt", "Sala de Zorvela · Pausa longa"},
                                 {"outroFim", t + 1007000}})},
      {"outroSalaPausada", com(parado, {{"outro", true},
                                        {"outroSala", true},
                                        {"outroTxt", "Sala de Zorvela · Pausado"},
                                        {"outroPausado", true},
                                        {"outroResto", 1259}})},
      {"anfitriao", com(amostra, {{"emSala", true}, {"ehAnfitriao", true}, {"anfitriao", "Quilbrano"}})},
  };
}

// Built once and kept. The order matters because prints switches states only when the name changes
// from the previous output; note that comNotch is simply semNotch false.
const std::vector<Saida>& roteiroDasFotos() {
  const bool escuro = true, claro = false, comNotch = false, semNotch = true, fechado = false, aberto = true;
  static const std::vector<Saida> roteiro = {
      faixa("amostra", escuro, "menubar-escuro-v2.png"),
      faixa("amostra", claro, "menubar-claro-v2.png"),
      cartao("amostra", escuro, "menubar-cabecalho-escuro-v3.png"),
      cartao("amostra", claro, "menubar-cabecalho-claro-v3.png"),
      texto("amostra", "menubar-menu-v3.txt"),
      texto("parado", "menubar-menu-parado-v3.txt"),
      cartao("parado", escuro, "menubar-cabecalho-parado-v3.png"),
      notch("amostra", comNotch, fechado, "notch-fechado-v2.png"),
      notch("amostra", comNotch, aberto, "notch-aberto-v2.png"),
      notch("amostra", semNotch, fechado, "notch-pilula-v2.png"),
      notch("amostra", semNotch, aberto, "notch-pilula-aberta-v2.png"),
      faixa("pausado", escuro, "menubar-pausado-v2.png"),
      notch("pausado", comNotch, aberto, "notch-aberto-pausado-v2.png"),
      faixa("pausa", escuro, "menubar-pausa-v2.png"),
      notch("pausa", comNotch, aberto, "notch-aberto-pausa-v2.png"),
      cartao("pausa", escuro, "menubar-cabecalho-pausa-v2.png"),
      notch("pausa", comNotch, fechado, "notch-fechado-pausa-v3.png"),
      notch("pausado", comNotch, fechado, "notch-fechado-pausado-v3.png"),
      notch("longa", comNotch, fechado, "notch-fechado-longa-v3.png"),
      notch("longa", comNotch, aberto, "notch-aberto-longa-v3.png"),
      notch("livre", comNotch, fechado, "notch-fechado-livre-v3.png"),
      notch("livre", comNotch, aberto, "notch-aberto-livre-v3.png"),
      notch("parado", comNotch, fechado, "notch-fechado-parado-v3.png"),
      notch("parado", comNotch, aberto, "notch-aberto-parado-v3.png"),
      notch("parado", semNotch, aberto, "notch-pilula-aberta-parado-v3.png"),
      faixa("convidado", escuro, "menubar-escuro-convidado.png"),
      cartao("convidado", escuro, "menubar-cabecalho-convidado.png"),
      cartao("convidado", claro, "menubar-cabecalho-claro-convidado.png"),
      texto("convidado", "menubar-menu-convidado-v3.txt"),
      notch("convidado", comNotch, fechado, "notch-fechado-convidado.png"),
      notch("convidado", comNotch, aberto, "notch-aberto-convidado.png"),
      notch("convidado", semNotch, aberto, "notch-pilula-aberta-convidado.png"),
      texto("outro", "menubar-menu-outro.txt"),
      faixa("outro", escuro, "menubar-escuro-outro.png"),
      cartao("outro", escuro, "menubar-cabecalho-outro-escuro.png"),
      cartao("outro", claro, "menubar-cabecalho-outro-claro.png"),
      notch("outro", comNotch, fechado, "notch-fechado-outro.png"),
      notch("outro", comNotch, aberto, "notch-aberto-outro.png"),
      notch("outro", semNotch, aberto, "notch-pilula-aberta-outro.png"),
      notch("outroPausado", comNotch, aberto, "notch-aberto-outro-pausado.png"),
      notch("outroLivre", comNotch, aberto, "notch-aberto-outro-cronometro.png"),
      texto("outroSala", "menubar-menu-outro-sala.txt"),
      notch("outroSala", comNotch, aberto, "notch-aberto-outro-sala.png"),
      cartao("outroSala", escuro, "menubar-cabecalho-outro-sala.png"),
      notch("outroSalaPausada", comNotch, aberto, "notch-aberto-outro-sala-pausada.png"),
      cartao("outroSalaPausada", escuro, "menubar-cabecalho-outro-sala-pausada.png"),
      texto("anfitriao", "menubar-menu-anfitriao.txt"),
      notch("anfitriao", comNotch, aberto, "notch-aberto-anfitriao-v2.png"),
  };
  return roteiro;
}

void TallyMenuBar::prints(const std::string& pastaTexto) {
  fs::path pasta(pastaTexto);
  std::error_code ec;
  // An empty path names no folder: nothing is written to the working directory by accident.
  bool pronta = !pastaTexto.empty() && (fs::create_directories(pasta, ec), fs::is_directory(pasta, ec));

  Json amostra = simulado();
  // The sample is set before the run and again after it, so the plug-in ends in the sample state
  // whether or not anything was written.
  setEst(amostra);
  if (pronta) {
    Sessao s(*this, pasta);
    const auto estados = estadosDasFotos(amostra, platform::nowMs());
    // A state is assigned before its outputs, and again when it comes back.
    std::string_view atual = "amostra";
    for (const Saida& o : roteiroDasFotos()) {
      // Only a change of name re-assigns the state, so consecutive outputs of one state share a
      // single setEst.
      if (o.estado != atual) setEst(estados.at(o.estado));
      atual = o.estado;
      const Aparencia a = o.escuro ? Aparencia::Escura : Aparencia::Clara;
      switch (o.tipo) {
        case Saida::Faixa: s.barra(o.escuro, o.arquivo); break;
        case Saida::Cartao: s.cartao(a, o.arquivo); break;
        case Saida::Notch: s.notchPng(o.semNotch, o.aberto, o.arquivo); break;
        case Saida::Texto: s.texto(o.arquivo); break;
      }
    }
    // A single failed write turns the whole run into the "sem escrita" log line.
    if (s.falhou()) pronta = false;
  }
  setEst(amostra);
  if (!pronta) platform::logPlain("[TallyMenuBar] prints: sem escrita em " + pastaTexto);
  Fonte f = Fonte::mont(13, gfx::FontWeight::Semibold);
  // When the font reports no name, the name of its face is logged instead.
  std::string nomeDaFonte = f.fonte.name.empty() ? f.nomeDaFace() : f.fonte.name;
  platform::logPlain("[TallyMenuBar] prints em " + pastaTexto + " (fonte " + nomeDaFonte + ")");
}

}  // namespace tally::menubar
