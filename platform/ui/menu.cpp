/*
 * A menu model with its text form, standard main menu, editor and cache. A Menu holds its items in
 * order; each item knows the menu it is in and may hold a submenu, whose supermenu link points
 * back at that item's menu. Insertion and setSubmenu refuse any change that would make a menu
 * reach itself, and an item moved into a menu leaves its old one first. Validation finds each
 * item's receiver through the Application and lets it disable the item; itemAtPath and performItem
 * find and fire items by title. standardMainMenu builds a localized root, MenuBuilder edits it by
 * menu identifier, and MainMenuSystem caches the built menu, rebuilding it on demand or once per
 * posted request after the application delegate has had its say.
 */
#include "platform/ui/menu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/responder.hpp"

namespace platform::ui {

namespace {

const Logger& menuLog() {
  // Allocated once and never freed so it stays usable during static destruction.
  static const Logger* l = new Logger("platform", "menu");
  return *l;
}

// Menus deeper than this are not walked (a menu that holds itself through a submenu is refused anyway).
constexpr int kMaxDepth = 64;

// True when inner is outer or is reachable through submenus; beyond kMaxDepth the answer is true,
// so a very deep tree is refused as if it held the menu.
bool contains(const Menu& outer, const Menu* inner, int depth = 0) {
  if (&outer == inner) return true;
  if (depth > kMaxDepth) return true;
  for (const auto& item : outer.items())
    if (item->submenu() && contains(*item->submenu(), inner, depth + 1)) return true;
  return false;
}

// Only ASCII letters change; other bytes, including UTF-8 sequences, pass through unchanged.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Truncates toward zero and clamps to ±1e9; NaN and infinities print "0". Example: 12.9 gives
// "12", -3.7 gives "-3".
std::string wholePoints(double v) {
  if (!std::isfinite(v)) return "0";
  double t = std::trunc(v);
  if (t > 1e9) t = 1e9;
  if (t < -1e9) t = -1e9;
  return std::to_string(static_cast<long long>(t));
}

}  // namespace

// ---- MenuItem

rt::ClassRef MenuItem::runtimeClass() {
  static rt::ClassRef cls = uiClass("MenuItem", nullptr);
  return cls;
}

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : rt::Object(runtimeClass()), title_(std::move(title)), action_(std::move(action)), key_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  return item;
}

std::shared_ptr<MenuItem> MenuItem::holding(std::shared_ptr<Menu> submenu) {
  // The item's title is the submenu's title at this moment; a null submenu gives an empty title
  // and clears the item's submenu.
  auto item = std::make_shared<MenuItem>(submenu ? submenu->title() : std::string());
  item->setSubmenu(std::move(submenu));
  return item;
}

void MenuItem::setAttributedTitle(std::optional<std::string> t, std::shared_ptr<const void> content) {
  attributedTitle_ = std::move(t);
  // The content is kept only together with a title; clearing the title drops the content too.
  attributedContent_ = attributedTitle_ ? std::move(content) : nullptr;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> m) {
  if (m) {
    // A menu that would hold itself would make every walk endless.
    if (auto parent = menu(); parent && contains(*m, parent.get())) {
      menuLog().log(LogLevel::Error, "menu: submenu would contain its own parent; refused");
      return;
    }
    // A submenu already under another menu is only logged; the move goes ahead.
    if (auto old = m->supermenu(); old && old.get() != menu().get())
      menuLog().info("menu: submenu moved to another item");
  }
  // The old submenu loses its supermenu link before the replacement takes it; the new one points
  // at this item's menu, which may be empty.
  if (submenu_) submenu_->super_.reset();
  submenu_ = std::move(m);
  if (submenu_) submenu_->super_ = menu_;
}

// ---- Menu

rt::ClassRef Menu::runtimeClass() {
  static rt::ClassRef cls = uiClass("Menu", nullptr);
  return cls;
}

Menu::Menu(std::string title, std::string identifier)
    : rt::Object(runtimeClass()), title_(std::move(title)), identifier_(std::move(identifier)) {}

// Appending is inserting at the current end, so the same cycle and move rules apply.
void Menu::addItem(const MenuItemRef& item) { insertItem(item, items_.size()); }

MenuItemRef Menu::addItem(std::string title, std::string action, std::string keyEquivalent) {
  auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
  addItem(item);
  return item;
}

void Menu::insertItem(const MenuItemRef& item, std::size_t index) {
  if (!item) return;
  // Refused when the item's submenu reaches this menu, which would make this menu hold itself.
  if (item->submenu_ && contains(*item->submenu_, this)) {
    menuLog().log(LogLevel::Error, "menu: item's submenu contains this menu; refused");
    return;
  }
  // An item is in one menu at a time, so it leaves its old menu first, even when that is this
  // menu. The index is clamped after that removal: with [a, b, c], inserting a at 2 gives [b, c]
  // and then [b, c, a].
  if (auto old = item->menu()) old->removeItem(item);
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
  // shared_from_this requires this menu to be owned by a shared_ptr.
  auto self = std::static_pointer_cast<Menu>(shared_from_this());
  item->menu_ = self;
  if (item->submenu_) item->submenu_->super_ = self;
}

void Menu::removeItem(const MenuItemRef& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  // An item that is not here is ignored.
  if (it == items_.end()) return;
  (*it)->menu_.reset();
  if ((*it)->submenu_) (*it)->submenu_->super_.reset();
  items_.erase(it);
}

void Menu::removeAllItems() {
  // Back links are cleared for every item so none still claims this menu or its supermenu.
  for (const auto& item : items_) {
    item->menu_.reset();
    if (item->submenu_) item->submenu_->super_.reset();
  }
  items_.clear();
}

void Menu::setItems(std::vector<MenuItemRef> items) {
  // Each item goes through addItem, so items from other menus are moved here, and an item listed
  // twice is removed and appended again, leaving one copy at its last position.
  removeAllItems();
  for (const auto& item : items) addItem(item);
}

MenuItemRef Menu::itemWithTitle(std::string_view title) const {
  // Only direct items are searched, by exact title; the first non-separator match wins.
  for (const auto& item : items_)
    if (!item->isSeparator() && item->title() == title) return item;
  return nullptr;
}

namespace {

// Depth first: an item's own submenu identifier is checked before descending into it, and the
// first holder found wins.
MenuItemRef holderOf(const Menu& menu, std::string_view identifier, int depth) {
  if (depth > kMaxDepth) return nullptr;
  for (const auto& item : menu.items()) {
    if (!item->submenu()) continue;
    if (item->submenu()->identifier() == identifier) return item;
    if (auto found = holderOf(*item->submenu(), identifier, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

MenuItemRef Menu::itemHoldingMenu(std::string_view identifier) const {
  // An empty identifier never matches anything.
  if (identifier.empty()) return nullptr;
  return holderOf(*this, identifier, 0);
}

void validateMenuItem(const MenuItemRef& item, bool autoenable) {
  if (!item || item->isSeparator() || item->action().empty()) return;
  // The receiver comes from the application's target lookup with the item's own target; an item is
  // enabled exactly when a receiver exists, unless the receiver vetoes it below.
  rt::Id receiver = Application::shared().targetForAction(item->action(), item->target());
  bool enabled = receiver != nullptr;
  // validateCommand: is called for its effect on the item; its result is not read.
  if (receiver && receiver->respondsTo("validateCommand:")) receiver->perform("validateCommand:", rt::Value(item));
  if (receiver && receiver->respondsTo("validateMenuItem:")) {
    auto answer = receiver->perform("validateMenuItem:", rt::Value(item)).boolean();
    // Only an explicit false disables; a non-boolean answer leaves the item enabled.
    if (answer && !*answer) enabled = false;
  }
  // Without autoenable the receivers are still asked, but the item's enabled state is left as it
  // was.
  if (autoenable) item->setEnabled(enabled);
}

void Menu::update() {
  auto self = shared_from_this();
  // The delegate hears menuNeedsUpdate: before validation, so items it adds or changes are
  // validated too.
  if (auto d = delegate(); d && d->respondsTo("menuNeedsUpdate:")) d->perform("menuNeedsUpdate:", rt::Value(self));
  // The lambda receives itself as rec so it can recurse into inline submenus.
  auto validateAll = [](const Menu& m, bool autoenable, int depth, auto& rec) -> void {
    if (depth > kMaxDepth) return;
    // Iterates over a copy, so a receiver that edits the menu during validation does not disturb
    // the loop.
    for (const auto& item : std::vector(m.items())) {
      validateMenuItem(item, autoenable);
      // Inline menus are shown as part of this one, so they are validated with it.
      if (item->submenu() && item->submenu()->displaysInline())
        rec(*item->submenu(), item->submenu()->autoenablesItems(), depth + 1, rec);
    }
  };
  // The root uses its own autoenable flag; each inline submenu uses its own.
  validateAll(*this, autoenables_, 0, validateAll);
}

void Menu::open() {
  // Every open updates and validates again and sends menuWillOpen:, even when the menu is already
  // open.
  update();
  open_ = true;
  if (auto d = delegate(); d && d->respondsTo("menuWillOpen:")) d->perform("menuWillOpen:", rt::Value(shared_from_this()));
}

void Menu::close() {
  // Closing a menu that is not open does nothing, so menuDidClose: is sent only after an open.
  if (!open_) return;
  open_ = false;
  if (auto d = delegate(); d && d->respondsTo("menuDidClose:")) d->perform("menuDidClose:", rt::Value(shared_from_this()));
}

namespace {

// Separators and hidden items are skipped. Inline submenus are updated and searched in place, and
// their holder's own title is never compared; other submenus match only by their holder item's
// title.
MenuItemRef findTitled(const Menu& menu, const std::string& title, int depth) {
  if (depth > kMaxDepth) return nullptr;
  for (const auto& item : menu.items()) {
    if (item->isSeparator() || item->isHidden()) continue;
    if (item->submenu() && item->submenu()->displaysInline()) {
      item->submenu()->update();
      if (auto found = findTitled(*item->submenu(), title, depth + 1)) return found;
      continue;
    }
    if (item->title() == title) return item;
  }
  return nullptr;
}

}  // namespace

// Example: {"Edit", "Copy"} updates the root, finds Edit, steps into its submenu, updates it and
// returns Copy. A middle title whose item has no submenu leaves current empty, so the next step
// returns none. The last item is returned even when it holds a submenu.
MenuItemRef Menu::itemAtPath(const std::vector<std::string>& titles) {
  if (titles.empty()) return nullptr;
  std::shared_ptr<Menu> current = std::static_pointer_cast<Menu>(shared_from_this());
  MenuItemRef item;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!current) return nullptr;
    current->update();
    item = findTitled(*current, titles[i], 0);
    if (!item) return nullptr;
    current = i + 1 < titles.size() ? item->submenu() : nullptr;
  }
  return item;
}

bool Menu::performItem(const MenuItemRef& item) {
  // The enabled flag is whatever the last validation or caller set; performItem does not validate
  // first.
  if (!item || item->isSeparator() || item->isHidden() || !item->isEnabled() || item->hasSubmenu()) return false;
  if (item->action().empty()) return false;
  // The item itself is the sender; the result is whether the application found someone to handle
  // the action.
  return Application::shared().sendAction(item->action(), item->target(), rt::Value(item));
}

// ---- Text form

std::vector<std::string> menuLines(const Menu& menu, int level, const MenuViewLine& viewLine) {
  // Four spaces of indent per level. Each submenu, inline or not, is listed under its item one
  // level deeper. Example: an enabled, unchecked item "Copy" with key "c" at level 1 reads "
  // Copy  ⌘C".
  std::vector<std::string> lines;
  // Past kMaxDepth nothing more is listed.
  if (level > kMaxDepth) return lines;
  const std::string indent(static_cast<std::size_t>(std::max(level, 0)) * 4, ' ');
  for (const auto& item : menu.items()) {
    std::string body;
    if (item->isSeparator()) {
      body = "———";
    } else if (item->view()) {
      body = viewLine ? viewLine(*item) : "[view]";
    } else {
      body = item->isOn() ? "✓ " : "  ";
      body += item->title();
      if (const auto& image = item->image()) {
        // A zero, negative or NaN width gets the empty-icon marker instead of a size.
        if (!(image->size.width > 0))
          body += "  ‹ícone VAZIO›";
        else
          body += "  ‹" + wholePoints(image->size.width) + "×" + wholePoints(image->size.height) + "›";
      }
      // Only ⌘ is shown, whatever the item's modifiers are.
      if (!item->keyEquivalent().empty()) body += "  ⌘" + upperAscii(item->keyEquivalent());
      // Disabled items get a trailing marker after everything else on the line.
      if (!item->isEnabled()) body += "  (texto)";
    }
    lines.push_back(indent + body);
    if (item->submenu()) {
      auto sub = menuLines(*item->submenu(), level + 1, viewLine);
      lines.insert(lines.end(), sub.begin(), sub.end());
    }
  }
  return lines;
}

std::string menuText(const Menu& menu, const MenuViewLine& viewLine) {
  std::string out;
  // Lines are joined by newlines with none at the end; an empty menu gives an empty string.
  for (const auto& line : menuLines(menu, 0, viewLine)) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// ---- Standard main menu

namespace {

struct Titles {
  const char* pt;
  const char* es;
  const char* en;
  std::string in(const std::string& lang) const {
    // The language is picked by prefix, case-sensitive: "pt-BR" gives Portuguese, "es_419"
    // Spanish, and anything else, "fr" or "", English.
    if (lang.rfind("pt", 0) == 0) return pt;
    if (lang.rfind("es", 0) == 0) return es;
    return en;
  }
};

// An untitled menu with an identifier; inline unless told otherwise, so its items show as part of
// the parent.
std::shared_ptr<Menu> group(const char* id, std::vector<MenuItemRef> items, bool displayInline = true) {
  auto m = std::make_shared<Menu>("", id);
  m->setDisplaysInline(displayInline);
  m->setItems(std::move(items));
  return m;
}

// Without explicit modifiers a command uses Command alone.
MenuItemRef command(const std::string& title, const char* action, const char* key = "", unsigned mods = kModifierCommand) {
  auto item = std::make_shared<MenuItem>(title, action, key);
  item->setModifiers(mods);
  return item;
}

// A titled, non-inline submenu; the holding item takes its title from the menu.
MenuItemRef submenu(const std::string& title, const char* id, std::vector<MenuItemRef> items) {
  auto m = group(id, std::move(items), false);
  m->setTitle(title);
  return MenuItem::holding(m);
}

// The holding item has an empty title, so it never matches in itemAtPath; only its inline items
// do.
MenuItemRef inlineGroup(const char* id, std::vector<MenuItemRef> items) { return MenuItem::holding(group(id, std::move(items))); }

}  // namespace

std::shared_ptr<Menu> standardMainMenu(const std::string& app, const std::string& lang) {
  auto t = [&](const char* pt, const char* es, const char* en) { return Titles{pt, es, en}.in(lang); };
  // The Preferences group and the Services list start empty; Find holds a real submenu, while Full
  // Screen shares the f key with Find… and is told apart by Control.
  auto root = std::make_shared<Menu>("", menu_id::kRoot);
  root->addItem(submenu(app, menu_id::kApplication,
                        {inlineGroup(menu_id::kAbout, {command(t("Sobre o ", "Acerca de ", "About ") + app, "orderFrontStandardAboutPanel:")}),
                         inlineGroup(menu_id::kPreferences, {}),
                         inlineGroup(menu_id::kServices, {submenu(t("Serviços", "Servicios", "Services"), "platform.menu.services-list", {})}),
                         inlineGroup(menu_id::kHide, {command(t("Ocultar ", "Ocultar ", "Hide ") + app, "hide:", "h"),
                                                      command(t("Ocultar Outros", "Ocultar otros", "Hide Others"), "hideOtherApplications:", "h",
                                                              kModifierCommand | kModifierOption),
                                                      command(t("Mostrar Tudo", "Mostrar todo", "Show All"), "unhideAllApplications:")}),
                         inlineGroup(menu_id::kQuit, {command(t("Encerrar ", "Salir de ", "Quit ") + app, "terminate:", "q")})}));
  root->addItem(submenu(t("Arquivo", "Archivo", "File"), menu_id::kFile,
                        {inlineGroup(menu_id::kNewScene, {command(t("Nova Janela", "Nueva ventana", "New Window"), "newWindow:", "n")}),
                         inlineGroup(menu_id::kClose, {command(t("Fechar", "Cerrar", "Close"), "performClose:", "w")}),
                         inlineGroup(menu_id::kPrint, {command(t("Imprimir…", "Imprimir…", "Print…"), "print:", "p")})}));
  root->addItem(submenu(t("Editar", "Edición", "Edit"), menu_id::kEdit,
                        {inlineGroup(menu_id::kUndoRedo, {command(t("Desfazer", "Deshacer", "Undo"), "undo:", "z"),
                                                          command(t("Refazer", "Rehacer", "Redo"), "redo:", "z", kModifierCommand | kModifierShift)}),
                         inlineGroup(menu_id::kStandardEdit, {command(t("Recortar", "Cortar", "Cut"), "cut:", "x"),
                                                              command(t("Copiar", "Copiar", "Copy"), "copy:", "c"),
                                                              command(t("Colar", "Pegar", "Paste"), "paste:", "v"),
                                                              command(t("Apagar", "Eliminar", "Delete"), "delete:"),
                                                              command(t("Selecionar Tudo", "Seleccionar todo", "Select All"), "selectAll:", "a")}),
                         submenu(t("Buscar", "Buscar", "Find"), menu_id::kFind,
                                 {command(t("Buscar…", "Buscar…", "Find…"), "find:", "f")})}));
  root->addItem(submenu(t("Formatar", "Formato", "Format"), menu_id::kFormat,
                        {submenu(t("Fonte", "Tipo de letra", "Font"), menu_id::kFont,
                                 {command(t("Negrito", "Negrita", "Bold"), "toggleBoldface:", "b"),
                                  command(t("Itálico", "Cursiva", "Italic"), "toggleItalics:", "i")}),
                         submenu(t("Texto", "Texto", "Text"), menu_id::kText,
                                 {command(t("Alinhar à Esquerda", "Alinear a la izquierda", "Align Left"), "alignLeft:")})}));
  root->addItem(submenu(t("Visualizar", "Visualización", "View"), menu_id::kView,
                        {inlineGroup(menu_id::kToolbar, {command(t("Mostrar Barra de Ferramentas", "Mostrar barra de herramientas", "Show Toolbar"), "toggleToolbarShown:")}),
                         inlineGroup(menu_id::kSidebar, {command(t("Mostrar Barra Lateral", "Mostrar barra lateral", "Show Sidebar"), "toggleSidebar:")}),
                         inlineGroup(menu_id::kFullscreen, {command(t("Entrar em Tela Cheia", "Usar pantalla completa", "Enter Full Screen"), "toggleFullScreen:", "f",
                                                                    kModifierCommand | kModifierControl)})}));
  root->addItem(submenu(t("Janela", "Ventana", "Window"), menu_id::kWindow,
                        {inlineGroup(menu_id::kMinimizeAndZoom, {command(t("Minimizar", "Minimizar", "Minimize"), "performMiniaturize:", "m"),
                                                                 command(t("Zoom", "Zoom", "Zoom"), "performZoom:")}),
                         inlineGroup(menu_id::kBringAllToFront, {command(t("Trazer Todas para a Frente", "Traer todo al frente", "Bring All to Front"), "arrangeInFront:")})}));
  // The help title is built from a prefix and a suffix around the app name: "Ajuda do " + name in
  // Portuguese, name + " Help" in English.
  root->addItem(submenu(t("Ajuda", "Ayuda", "Help"), menu_id::kHelp,
                        {command(t("Ajuda do ", "Ayuda de ", "") + app + t("", "", " Help"), "showHelp:", "?")}));
  return root;
}

// ---- Builder

rt::ClassRef MenuBuilder::runtimeClass() {
  static rt::ClassRef cls = uiClass("MenuBuilder", nullptr);
  return cls;
}

MenuBuilder::MenuBuilder(MenuSystemKind system, std::shared_ptr<Menu> root)
    : rt::Object(runtimeClass()), system_(system), root_(root ? std::move(root) : std::make_shared<Menu>()) {}

std::shared_ptr<Menu> MenuBuilder::menuForIdentifier(std::string_view identifier) const {
  // The root matches by its own identifier; any other menu is found through the item that holds
  // it.
  if (root_->identifier() == identifier) return root_;
  auto holder = root_->itemHoldingMenu(identifier);
  return holder ? holder->submenu() : nullptr;
}

bool MenuBuilder::removeMenu(std::string_view identifier) {
  auto holder = root_->itemHoldingMenu(identifier);
  if (!holder) return false;
  // The holding item and its menu leave the parent together; true as soon as a holder was found.
  if (auto parent = holder->menu()) parent->removeItem(holder);
  return true;
}

bool MenuBuilder::replaceChildrenOfMenu(std::string_view identifier,
                                        const std::function<std::vector<MenuItemRef>(const std::vector<MenuItemRef>&)>& f) {
  auto menu = menuForIdentifier(identifier);
  if (!menu || !f) return false;
  // f gets a copy of the children, and what it returns replaces them through setItems, so items
  // taken from other menus are moved and duplicates collapse.
  auto children = f(std::vector(menu->items()));
  menu->setItems(std::move(children));
  return true;
}

bool MenuBuilder::insertChildMenuAtStart(const std::shared_ptr<Menu>& menu, std::string_view parent) {
  auto target = menuForIdentifier(parent);
  if (!target || !menu) return false;
  // The wrapping item takes the inserted menu's title.
  target->insertItem(MenuItem::holding(menu), 0);
  return true;
}

bool MenuBuilder::insertChildMenuAtEnd(const std::shared_ptr<Menu>& menu, std::string_view parent) {
  auto target = menuForIdentifier(parent);
  if (!target || !menu) return false;
  target->addItem(MenuItem::holding(menu));
  return true;
}

bool MenuBuilder::insertSibling(const std::shared_ptr<Menu>& menu, std::string_view sibling, std::size_t offset) {
  auto holder = root_->itemHoldingMenu(sibling);
  auto parent = holder ? holder->menu() : nullptr;
  if (!parent || !menu) return false;
  const auto& items = parent->items();
  // The holder's index plus the offset: with the holder at index 2, before inserts at 2 and after
  // at 3, clamped to the item count by insertItem.
  auto at = static_cast<std::size_t>(std::find(items.begin(), items.end(), holder) - items.begin());
  parent->insertItem(MenuItem::holding(menu), at + offset);
  return true;
}

bool MenuBuilder::insertSiblingMenuBefore(const std::shared_ptr<Menu>& menu, std::string_view sibling) {
  return insertSibling(menu, sibling, 0);
}

bool MenuBuilder::insertSiblingMenuAfter(const std::shared_ptr<Menu>& menu, std::string_view sibling) {
  return insertSibling(menu, sibling, 1);
}

// ---- Main menu system

MainMenuSystem& MainMenuSystem::shared() {
  // The singleton is never destroyed, which keeps the this captured by setNeedsRebuild valid.
  static auto* s = new MainMenuSystem();
  return *s;
}

std::shared_ptr<Menu> MainMenuSystem::menu() {
  // Built on first use only; later calls return the cached menu until a rebuild replaces it.
  if (!menu_) rebuild();
  return menu_;
}

void MainMenuSystem::rebuild() {
  // Name order: the explicit name, then the bundle's CFBundleName when it is a non-empty string,
  // then a fixed fallback.
  std::string name = appName_.value_or("");
  if (name.empty()) {
    if (const Json* n = Bundle::main()->objectForInfoKey("CFBundleName"); n && n->is_string()) name = n->get<std::string>();
    if (name.empty()) name = "Tallyhop";
  }
  std::string lang = language_.value_or("");
  // An explicit language, even an empty one that gives English, wins over the preferred list; with
  // no preferred languages "en" is used.
  if (!language_) {
    auto langs = preferredLanguages();
    lang = langs.empty() ? "en" : langs.front();
  }
  auto builder = std::make_shared<MenuBuilder>(MenuSystemKind::Main, standardMainMenu(name, lang));
  // The delegate edits the standard menu through the builder before it is cached.
  if (auto d = Application::shared().delegate(); d && d->respondsTo("buildMenuWithBuilder:"))
    d->perform("buildMenuWithBuilder:", rt::Value(builder));
  menu_ = builder->root();
}

void MainMenuSystem::setNeedsRebuild() {
  // Calls before the run loop runs the posted block collapse into one rebuild.
  if (pending_) return;
  pending_ = true;
  RunLoop::main().post([this] {
    pending_ = false;
    rebuild();
  });
}

void MainMenuSystem::reset() {
  // reset clears the pending flag, but a block already posted still runs and rebuilds once it gets
  // its turn.
  menu_.reset();
  appName_.reset();
  language_.reset();
  pending_ = false;
}

}  // namespace platform::ui
