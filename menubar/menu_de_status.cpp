// The status menu, rebuilt from the state each time it opens, and what its items do.
#include "menubar/cabecalho_menu.hpp"
#include "menubar/tally_menu_bar.hpp"
#include "menubar/textos.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"
#include "platform/ui/workspace.hpp"

namespace tally::menubar {

namespace {

// Shorthand for the standard user defaults.
platform::UserDefaults& D() { return platform::UserDefaults::standard(); }

std::optional<ui::MenuImage> imagemDeMenu(const std::string& nome) {
  // None when the system lacks the symbol; the item then shows no image.
  auto s = simbolo(nome, 13, gfx::Color::black(), gfx::FontWeight::Regular);
  if (!s) return std::nullopt;
  return ui::MenuImage{{(*s)->size.width, (*s)->size.height}, true, *s};
}

// The represented object's text of the sending menu item; none when the sender is not a menu item.
std::optional<std::string> textoDe(const rt::Value& remetente) {
  auto item = remetente.as<ui::MenuItem>();
  if (!item) return std::nullopt;
  return item->representedObject().text();
}

}  // namespace

// Binds selector names on the runtime class to member functions, so menu items and the menu's
// delegate calls reach the owner. A missing argument is passed on as an empty value.
void registrarAcoesDoMenu(rt::Class& c) {
  auto eu = [](rt::Object& o) -> TallyMenuBar& { return static_cast<TallyMenuBar&>(o); };
  auto arg = [](const rt::Args& a) { return a.empty() ? rt::Value() : a[0]; };
  // Delegate calls whose argument is not a menu are ignored.
  c.addMethod("menuNeedsUpdate:", [=](rt::Object& o, const rt::Args& a) {
    if (auto m = arg(a).as<ui::Menu>()) eu(o).menuNeedsUpdate(*m);
    return rt::Value();
  });
  c.addMethod("menuDidClose:", [=](rt::Object& o, const rt::Args& a) {
    if (auto m = arg(a).as<ui::Menu>()) eu(o).menuDidClose(*m);
    return rt::Value();
  });
  using Acao = void (TallyMenuBar::*)(const rt::Value&);
  for (auto [nome, metodo] : {std::pair<const char*, Acao>{"tocou:", &TallyMenuBar::tocou},
                              {"trocou:", &TallyMenuBar::trocou},
                              {"escolheuTema:", &TallyMenuBar::escolheuTema},
                              {"irAba:", &TallyMenuBar::irAba}}) {
    c.addMethod(nome, [eu, arg, m = metodo](rt::Object& o, const rt::Args& a) {
      (eu(o).*m)(arg(a));
      return rt::Value();
    });
  }
  using Simples = void (TallyMenuBar::*)();
  // These actions take no argument, so the sender is dropped.
  for (auto [nome, metodo] : {std::pair<const char*, Simples>{"abrirApp", &TallyMenuBar::abrirApp},
                              {"sairApp", &TallyMenuBar::sairApp},
                              {"sobre", &TallyMenuBar::sobre},
                              {"ajuda", &TallyMenuBar::ajuda}}) {
    c.addMethod(nome, [eu, m = metodo](rt::Object& o, const rt::Args&) {
      (eu(o).*m)();
      return rt::Value();
    });
  }
}

std::shared_ptr<ui::Menu> TallyMenuBar::novoMenuDeStatus() {
  auto m = std::make_shared<ui::Menu>();
  // With the owner as delegate, `menuNeedsUpdate` rebuilds the menu each time it opens; with
  // autoenabling off, each item stays as `setEnabled` left it.
  m->setDelegate(self());
  m->setAutoenablesItems(false);
  return m;
}

void TallyMenuBar::menuNeedsUpdate(ui::Menu& menu) {
  // Every item is removed and the menu is built again from the current state.
  menu.removeAllItems();
  auto eu = self();
  // Every command item targets the owner and carries a 13-point symbol image.
  auto comando = [&](const std::string& titulo, const char* seletor, const char* simb) {
    auto i = std::make_shared<ui::MenuItem>(titulo, seletor);
    i->setTarget(eu);
    i->setImage(imagemDeMenu(simb));
    menu.addItem(i);
    return i;
  };
  // "tocou:" items carry a text that `acaoNotch` receives as the action.
  auto acao = [&](const std::string& titulo, const char* simb, const std::string& texto) {
    auto i = comando(titulo, "tocou:", simb);
    i->setRepresentedObject(rt::Value(texto));
    return i;
  };
  // The common tail: about, help, a separator, and quit on the "q" key equivalent.
  auto fim = [&] {
    comando(T::sobre(), "sobre", "info.circle");
    comando(T::ajuda(), "ajuda", "questionmark.circle");
    menu.addSeparator();
    comando(T::sair(), "sairApp", "power")->setKeyEquivalent("q");
  };

  // Without an account the menu offers only signing in and the common tail.
  if (semConta()) {
    comando(T::entrar(), "abrirApp", "person.crop.circle");
    menu.addSeparator();
    fim();
    return;
  }

  // A new header view on each opening; `cabecalho` holds it so `tique` and `aplicar` can redraw it
  // while the menu is open.
  auto cab = std::make_shared<CabecalhoMenu>(std::static_pointer_cast<TallyMenuBar>(eu));
  auto cabItem = std::make_shared<ui::MenuItem>();
  cabItem->setView(cab);
  menu.addItem(cabItem);
  cabecalho = cab;
  menu.addSeparator();

  const bool ativo_ = ativo(), travado_ = travado(), outro_ = outro();
  // A session running elsewhere offers to take it over here through the "aqui" action.
  if (outro_) acao(botaoOutro(), "play", "aqui");
  // A locked session offers no controls.
  if (ativo_ && !travado_) {
    if (pausado())
      acao(T::continuar(), "play", "retomar");
    else
      acao(T::pausar(), "pause", "pausar");
    // Skip is shown except in free mode, and it is enabled only during a break, so during focus it
    // appears greyed out.
    if (!livre()) acao(ehPausa() ? T::pularPausa() : T::pular(), "forward.end", "pular")->setEnabled(ehPausa());
  }
  if (!outro_ && !ativo_) acao(T::comecar(focoMin()), "play", "comecar");
  // The separator after the controls is left out only when an active session is locked.
  if (!(ativo_ && travado_)) menu.addSeparator();

  std::int64_t streak = inteiro(num("streak"));
  auto hoje = hojeTxt();
  // The progress line appears when there is today's text or a streak of at least 1: a streak of 3
  // with no today text shows only the streak text with the flame symbol.
  if (hoje || streak >= 1) {
    std::string titulo = hoje.value_or("");
    if (streak >= 1) titulo += (hoje ? "  ·  " : "") + T::fogon(streak);
    auto i = comando(titulo, "irAba:", hoje ? "target" : "flame");
    i->setRepresentedObject(rt::Value("progresso"));
    if (hoje && streak >= 1)
      if (auto chama = simbolo("flame", 12, Cor::rotulo.clara, gfx::FontWeight::Regular)) {
        // The flame inline between the day and the streak, in the menu's own font.
        i->setAttributedTitle(*hoje + "   \uFFFC " + T::fogon(streak), *chama);
      }
    menu.addSeparator();
  }

  auto aparencia = std::make_shared<ui::Menu>();
  aparencia->setAutoenablesItems(false);
  std::string tema = "auto";
  // A missing setting means "auto"; a stored value that is not a string gives an empty theme, so
  // no item is checked.
  if (auto v = D().object("temaMac")) tema = v->is_string() ? v->get<std::string>() : std::string();
  for (auto [titulo, valor] : {std::pair{T::temaAuto(), "auto"}, {T::temaClaro(), "claro"}, {T::temaEscuro(), "escuro"}}) {
    auto i = aparencia->addItem(titulo, "escolheuTema:");
    i->setTarget(eu);
    i->setRepresentedObject(rt::Value(valor));
    i->setState(tema == valor ? ui::ItemState::On : ui::ItemState::Off);
  }
  auto itemAparencia = std::make_shared<ui::MenuItem>(T::aparencia());
  itemAparencia->setImage(imagemDeMenu("circle.lefthalf.filled"));
  itemAparencia->setSubmenu(aparencia);
  menu.addItem(itemAparencia);

  auto config = std::make_shared<ui::Menu>();
  config->setAutoenablesItems(false);
  // Setting items flip a user-defaults key through "trocou:" and show its current value.
  auto chave = [&](const std::string& titulo, const char* chave) {
    auto i = config->addItem(titulo, "trocou:");
    i->setTarget(eu);
    i->setRepresentedObject(rt::Value(chave));
    i->setState(D().boolean(chave) ? ui::ItemState::On : ui::ItemState::Off);
    return i;
  };
  // Page options are sent through "tocou:" instead, with their state taken from the page's values.
  auto alterna = [&](const std::string& titulo, bool ligado, const char* texto) {
    auto i = config->addItem(titulo, "tocou:");
    i->setTarget(eu);
    i->setRepresentedObject(rt::Value(texto));
    i->setState(ligado ? ui::ItemState::On : ui::ItemState::Off);
  };
  bool notchLigado = D().boolean("macNotch");
  // Time in the bar is disabled when the notch rule in `tituloBarra` would hide it anyway.
  chave(T::optTempo(), "macBarraTempo")->setEnabled(!(notchLigado && algumaTelaComNotch()));
  chave(T::optNotch(), "macNotch");
  // The "always" option is enabled only while the notch setting is on.
  chave(T::optSempre(), "macNotchSempre")->setEnabled(notchLigado);
  config->addSeparator();
  // A value the page has not sent yet counts as on.
  alterna(T::optSons(), bool_("sons").value_or(true), "sons");
  alterna(T::optNotif(), bool_("notif").value_or(true), "notif");
  auto itemConfig = std::make_shared<ui::MenuItem>(T::config());
  itemConfig->setImage(imagemDeMenu("gearshape"));
  itemConfig->setSubmenu(config);
  menu.addItem(itemConfig);

  menu.addSeparator();
  comando(T::abrir(), "abrirApp", "macwindow");
  comando(T::abrirJardim(), "irAba:", "leaf")->setRepresentedObject(rt::Value("jardim"));
  comando(T::abrirJuntos(), "irAba:", "person.2")->setRepresentedObject(rt::Value("juntos"));
  menu.addSeparator();
  fim();
}

// Dropping the header stops `tique` and `aplicar` from redrawing a view that is no longer shown.
void TallyMenuBar::menuDidClose(ui::Menu&) { cabecalho.reset(); }

void TallyMenuBar::tocou(const rt::Value& remetente) {
  if (auto t = textoDe(remetente)) acaoNotch(*t);
}

void TallyMenuBar::trocou(const rt::Value& remetente) {
  auto chave = textoDe(remetente);
  if (!chave) return;
  // The stored boolean is flipped, then `aplicar` brings the item, the timer and the notch in line
  // with it.
  D().set(*chave, !D().boolean(*chave));
  aplicar();
}

void TallyMenuBar::escolheuTema(const rt::Value& remetente) {
  // The theme reaches the page as "tema:" followed by the chosen value.
  if (auto t = textoDe(remetente)) enviar("tema:" + *t);
}

void TallyMenuBar::irAba(const rt::Value& remetente) {
  auto aba = textoDe(remetente);
  if (!aba) return;
  // The app is opened before the tab message is sent.
  abrirApp();
  enviar("aba:" + *aba);
}

void TallyMenuBar::abrirApp() {
  auto& app = ui::Application::shared();
  app.activate();
  auto janelas = app.windows();
  // Only the first window is brought forward, and only when there is one.
  if (!janelas.empty()) janelas.front()->makeKeyAndVisible();
}

void TallyMenuBar::sairApp() { ui::Application::shared().terminate(); }

void TallyMenuBar::sobre() {
  ui::Application::shared().activate();
  ui::orderFrontStandardAboutPanel();
}

void TallyMenuBar::ajuda() {
  abrirApp();
  enviar("guia");
}

void TallyMenuBar::acaoNotch(const std::string& acao) {
  // "aqui" opens the app on the focus tab; every other action is sent to the page unchanged.
  if (acao == "aqui") {
    abrirApp();
    enviar("aba:foco");
    return;
  }
  enviar(acao);
  // Shown at once; the page's next state replaces it anyway.
  if (acao == "sons" || acao == "notif") est_[acao] = !bool_(acao).value_or(true);
}

}  // namespace tally::menubar
