/*
 * Builds the Mac main menu, with its commands added as runtime methods of AppDelegate's class.
 * construir lets the superclass build first, then removes, trims and inserts menus, titling each
 * item by linguaDoMenu. validar checks the current theme and tab. The commands apply a theme
 * through the web view, post TallyAcaoDaAtividade with a string, or ask the updater to check. Each
 * method goes through comArgumento, which hands its first argument, or an empty value, to a plain
 * function. The menu language is read once from the main bundle and cached under a mutex.
 */
#include "app/shell/menus.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/plugins/janela.hpp"
#include "app/plugins/nativo_plugin.hpp"
#include "app/shell/app_delegate.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/web/bridge_view_controller.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;
using ui::menu_id::kAbout;

namespace {

std::mutex gIdiomaMutex;
// The cache is a leaked heap value, read and written only while gIdiomaMutex is held.
std::optional<std::string>& idiomaGuardado() {
  static auto* i = new std::optional<std::string>();
  return *i;
}

struct Titulo {
  const char* pt;
  const char* es;
  const char* en;
  // Picks the Portuguese or Spanish title for "pt" or "es"; every other language gets the English
  // one.
  std::string agora() const {
    const std::string l = linguaDoMenu();
    return l == "pt" ? pt : l == "es" ? es : en;
  }
};

struct Tema {
  Titulo titulo;
  const char* tecla;
  const char* valor;
};
// tecla is the key equivalent, used with Command and Control. valor is stored as the item's
// represented object, compared with temaAtual in validar and passed to the page in escolherTema.
constexpr Tema kTemas[] = {
    {{"Automático", "Automático", "Automatic"}, "0", "auto"},
    {{"Claro", "Claro", "Light"}, "1", "claro"},
    {{"Escuro", "Oscuro", "Dark"}, "2", "escuro"},
};

struct Aba {
  const char* chave;
  Titulo titulo;
  const char* digito;
};
// digito is the Command key equivalent. Each item's represented object is "aba:" plus chave, for
// example "aba:foco", which irParaAba: posts as is. When the video entry is left out, the other
// tabs keep their digits and 6 goes unused.
constexpr Aba kAbas[] = {
    {"inicio", {"Início", "Inicio", "Home"}, "1"},
    {"jardim", {"Jardim", "Jardín", "Garden"}, "2"},
    {"foco", {"Foco", "Foco", "Focus"}, "3"},
    {"juntos", {"Juntos", "Juntos", "Together"}, "4"},
    {"progresso", {"Progresso", "Progreso", "Progress"}, "5"},
    {"video", {"Vídeo", "Video", "Video"}, "6"},
    {"loja", {"Loja", "Tienda", "Shop"}, "7"},
    {"ranking", {"Ranking", "Ranking", "Ranking"}, "8"},
};

constexpr Titulo kAparencia{"Aparência", "Apariencia", "Appearance"};
constexpr Titulo kIr{"Ir", "Ir", "Go"};
constexpr Titulo kAjustes{"Ajustes…", "Ajustes…", "Settings…"};
constexpr Titulo kAtualizacoes{"Procurar atualizações…", "Buscar actualizaciones…", "Check for Updates…"};
constexpr Titulo kAjuda{"Ajuda do Tallyhop", "Ayuda de Tallyhop", "Tallyhop Help"};

// An item gets a represented object only when lista is given; the Settings, Help and update
// commands have none.
ui::MenuItemRef comando(const std::string& titulo, const char* acao, const char* tecla, unsigned modificadores,
                        std::optional<std::string> lista = std::nullopt) {
  auto item = std::make_shared<ui::MenuItem>(titulo, acao, tecla);
  item->setModifiers(modificadores);
  if (lista) item->setRepresentedObject(rt::Value(*lista));
  return item;
}

std::shared_ptr<ui::Menu> menu(const std::string& titulo, const char* id, std::vector<ui::MenuItemRef> itens,
                               bool emLinha = false) {
  auto m = std::make_shared<ui::Menu>(titulo, id);
  m->setDisplaysInline(emLinha);
  m->setItems(std::move(itens));
  return m;
}

// What AppDelegate's superclass does for a selector, when it has it.
void superclasse(rt::Object& self, const char* seletor, const rt::Value& argumento) {
  // The method is looked up on the superclass, not on AppDelegate's class, which holds these
  // functions under the same selector. With no superclass or no implementation, nothing runs.
  auto acima = AppDelegate::classe()->superclass();
  if (!acima) return;
  if (auto m = acima->instanceMethod(seletor); m && m->imp) m->imp(self, rt::Args{argumento});
}

// Gives the sender's represented text when the sender is a menu item, and none otherwise.
std::optional<std::string> listaDe(const rt::Value& remetente) {
  auto item = remetente.as<ui::MenuItem>();
  return item ? item->representedObject().text() : std::nullopt;
}

void construir(rt::Object& self, const rt::Value& argumento) {
  superclasse(self, "buildMenuWithBuilder:", argumento);
  auto builder = argumento.as<ui::MenuBuilder>();
  // Builders of other menu systems get only what the superclass did.
  if (!builder || builder->system() != ui::MenuSystemKind::Main) return;
  using namespace ui::menu_id;
  for (const char* id : {kFormat, kToolbar, kServices, kFind, kSidebar}) builder->removeMenu(id);
  // The File menu keeps only the items whose submenu is the Close menu; all other File items are
  // dropped.
  builder->replaceChildrenOfMenu(kFile, [](const std::vector<ui::MenuItemRef>& filhos) {
    std::vector<ui::MenuItemRef> ficam;
    for (const auto& f : filhos)
      if (f->submenu() && f->submenu()->identifier() == kClose) ficam.push_back(f);
    return ficam;
  });

  std::vector<ui::MenuItemRef> temas;
  for (const auto& t : kTemas)
    temas.push_back(comando(t.titulo.agora(), "escolherTema:", t.tecla, ui::kModifierCommand | ui::kModifierControl,
                            t.valor));
  // The Appearance sub-menu becomes the View menu's first child, with Command-Control-0, 1 and 2.
  builder->insertChildMenuAtStart(menu(kAparencia.agora(), "", std::move(temas)), kView);

  // The tab list is fixed at build time, so a change in videoNoMenu shows only after a rebuild.
  const bool video = videoNoMenu();
  std::vector<ui::MenuItemRef> abas;
  for (const auto& a : kAbas) {
    if (std::string_view(a.chave) == "video" && !video) continue;
    abas.push_back(comando(a.titulo.agora(), "irParaAba:", a.digito, ui::kModifierCommand, std::string("aba:") + a.chave));
  }
  builder->insertSiblingMenuAfter(menu(kIr.agora(), kMenuIr, std::move(abas)), kView);

  // Untitled inline menus make their commands appear directly in the application menu. Both
  // inserts go right after About, the updates one second.
  builder->insertSiblingMenuAfter(
      menu("", "", {comando(kAjustes.agora(), "abrirAjustes:", ",", ui::kModifierCommand)}, true), kAbout);
  if (atualizador())
    builder->insertSiblingMenuAfter(
        menu("", "", {comando(kAtualizacoes.agora(), "procurarAtualizacoes:", "", ui::kModifierCommand)}, true),
        kAbout);
  // Whatever Help contained is replaced by the single help command.
  builder->replaceChildrenOfMenu(kHelp, [](const std::vector<ui::MenuItemRef>&) {
    return std::vector<ui::MenuItemRef>{comando(kAjuda.agora(), "abrirAjuda:", "", ui::kModifierCommand)};
  });
}

void validar(rt::Object& self, const rt::Value& argumento) {
  superclasse(self, "validateCommand:", argumento);
  auto item = argumento.as<ui::MenuItem>();
  if (!item) return;
  auto lista = item->representedObject().text();
  // An item is on only when its represented object matches the current theme, or "aba:" plus the
  // current tab. Items with other actions keep what the superclass set.
  if (item->action() == "escolherTema:")
    item->setState(lista && *lista == temaAtual() ? ui::ItemState::On : ui::ItemState::Off);
  else if (item->action() == "irParaAba:")
    item->setState(lista && *lista == "aba:" + abaAtual() ? ui::ItemState::On : ui::ItemState::Off);
}

std::shared_ptr<ui::Window> janelaDoTema(rt::Object& self) {
  // Prefers the delegate's own window. Otherwise it falls back to the key window of the first
  // window scene that has one.
  if (auto* delegado = dynamic_cast<AppDelegate*>(&self); delegado && delegado->window) return delegado->window;
  for (const auto& cena : ui::Application::shared().connectedScenes())
    if (auto janelas = std::dynamic_pointer_cast<ui::WindowScene>(cena))
      if (auto chave = janelas->keyWindow()) return chave;
  return nullptr;
}

// Does nothing without a chosen value or a bridge controller. Otherwise it stores and saves the
// theme, then calls the page's __thTema only if the page has defined it, passing the value inside
// single quotes.
void escolherTema(rt::Object& self, const rt::Value& remetente) {
  auto tema = listaDe(remetente);
  if (!tema) return;
  auto janela = janelaDoTema(self);
  auto ponte = janela ? std::dynamic_pointer_cast<platform::BridgeViewController>(janela->rootViewController()) : nullptr;
  if (!ponte) return;
  definirTemaAtual(*tema);
  guardarTema();
  if (auto web = ponte->webView()) web->evaluateJavaScript("window.__thTema && window.__thTema('" + *tema + "')");
}

void postarAcao(const std::string& objeto) {
  platform::NotificationCenter::defaultCenter().post(TallyAcaoDaAtividade(), rt::Value(objeto));
}

// Turns a two-argument function into a runtime implementation. A call with no arguments passes an
// empty value, and the result is always an empty value.
rt::Imp comArgumento(void (*f)(rt::Object&, const rt::Value&)) {
  return [f](rt::Object& self, const rt::Args& a) -> rt::Value {
    f(self, a.empty() ? rt::Value() : a[0]);
    return {};
  };
}

}  // namespace

// The first call reads the bundle's preferred localizations, falling back to "en"; later calls
// return the cached value.
const std::string& idiomaDoMenu() {
  std::lock_guard lock(gIdiomaMutex);
  auto& i = idiomaGuardado();
  if (!i) {
    auto principal = platform::Bundle::main();
    auto linguas = principal ? principal->preferredLocalizations() : std::vector<std::string>{};
    i = linguas.empty() ? std::string("en") : linguas.front();
  }
  return *i;
}

// Matches by prefix: "pt-BR" gives "pt", "es-419" gives "es", and "fr" gives "en".
std::string linguaDoMenu() {
  const std::string& i = idiomaDoMenu();
  if (i.rfind("pt", 0) == 0) return "pt";
  if (i.rfind("es", 0) == 0) return "es";
  return "en";
}

void esquecerIdiomaDoMenuParaTestes() {
  std::lock_guard lock(gIdiomaMutex);
  idiomaGuardado().reset();
}

// Every method uses the type encoding "v@:@": a void return, self, the selector and one object
// argument, the sender.
void registrarMenus(const rt::ClassRef& classe) {
  classe->addMethod("buildMenuWithBuilder:", comArgumento(construir), "v@:@");
  classe->addMethod("validateCommand:", comArgumento(validar), "v@:@");
  classe->addMethod("escolherTema:", comArgumento(escolherTema), "v@:@");
  classe->addMethod("irParaAba:", comArgumento([](rt::Object&, const rt::Value& remetente) {
                      if (auto lista = listaDe(remetente)) postarAcao(*lista);
                    }),
                    "v@:@");
  // Settings and Help post fixed actions, "conta" and "guia", instead of an item's represented
  // object.
  classe->addMethod("abrirAjustes:", comArgumento([](rt::Object&, const rt::Value&) { postarAcao("conta"); }), "v@:@");
  classe->addMethod("abrirAjuda:", comArgumento([](rt::Object&, const rt::Value&) { postarAcao("guia"); }), "v@:@");
  classe->addMethod("procurarAtualizacoes:", comArgumento([](rt::Object&, const rt::Value&) {
                      if (rt::Id a = atualizador()) a->perform("procurar");
                    }),
                    "v@:@");
}

// Names the standard menus' language first. Then any menu request from the window services marks
// the main menu for rebuilding, so titles and the tab list are built again.
void ligarMenus() {
  ui::MainMenuSystem::shared().setLanguage(idiomaDoMenu());
  definirPedidoDeMenus([] { ui::MainMenuSystem::shared().setNeedsRebuild(); });
}

}  // namespace tally
