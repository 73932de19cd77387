#pragma once
// Headless menus: one model for the application's main menu (built through a menu builder that asks the
// application delegate to adjust the standard menus), for a status item's menu and for a helper program's
// menu bar. A menu holds items; an item is a command (title, action selector, target, key equivalent,
// state, enabled flag, represented object, image), a separator, an item with a custom view, or the holder
// of a submenu. Actions are selectors sent to the item's target or along the responder chain, as a click
// sends them. Nothing is drawn here: images are opaque, with the size a menu would lay out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/ui/geometry.hpp"

namespace platform::ui {

class Menu;
class View;

// Modifier flags of a key equivalent.
enum KeyModifier : unsigned {
  kModifierShift = 1u << 17,
  kModifierControl = 1u << 18,
  kModifierOption = 1u << 19,
  kModifierCommand = 1u << 20,
};

enum class ItemState { Off, On, Mixed };

// An item's picture: its size as laid out, whether it is a template (tinted by the menu), and whatever the
// drawing code keeps in it.
struct MenuImage {
  Size size;
  bool isTemplate = false;
  std::shared_ptr<const void> content;
};

class MenuItem : public rt::Object {
 public:
  static rt::ClassRef runtimeClass();  // "MenuItem"
  explicit MenuItem(std::string title = {}, std::string action = {}, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();
  // An item that holds `submenu`, titled as the submenu.
  static std::shared_ptr<MenuItem> holding(std::shared_ptr<Menu> submenu);

  bool isSeparator() const { return separator_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  // A styled title shown instead of the plain one (its plain text; the drawing keeps the rest).
  const std::optional<std::string>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<std::string> t, std::shared_ptr<const void> content = {});
  const std::shared_ptr<const void>& attributedTitleContent() const { return attributedContent_; }

  // The selector sent when the item is chosen; empty: none.
  const std::string& action() const { return action_; }
  void setAction(std::string selector) { action_ = std::move(selector); }
  // Where the action goes; none: along the responder chain.
  rt::Id target() const { return target_.lock(); }
  void setTarget(const rt::Id& t) { target_ = t; }

  // Key equivalent (as typed, e.g. "q", ","); empty: none. Modifiers default to Command.
  const std::string& keyEquivalent() const { return key_; }
  void setKeyEquivalent(std::string k) { key_ = std::move(k); }
  unsigned modifiers() const { return modifiers_; }
  void setModifiers(unsigned m) { modifiers_ = m; }

  ItemState state() const { return state_; }
  void setState(ItemState s) { state_ = s; }
  bool isOn() const { return state_ == ItemState::On; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }

  // The value the item carries to its action (a text, a property list, an object).
  const rt::Value& representedObject() const { return represented_; }
  void setRepresentedObject(rt::Value v) { represented_ = std::move(v); }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t t) { tag_ = t; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  const std::optional<MenuImage>& image() const { return image_; }
  void setImage(std::optional<MenuImage> i) { image_ = std::move(i); }
  // A view drawn in place of the title (a menu's header card).
  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> v) { view_ = std::move(v); }

  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> m);
  bool hasSubmenu() const { return submenu_ != nullptr; }
  // The menu the item is in, or none.
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

 private:
  friend class Menu;
  bool separator_ = false;
  std::string title_;
  std::optional<std::string> attributedTitle_;
  std::shared_ptr<const void> attributedContent_;
  std::string action_;
  rt::WeakId target_;
  std::string key_;
  unsigned modifiers_ = kModifierCommand;
  ItemState state_ = ItemState::Off;
  bool enabled_ = true;
  bool hidden_ = false;
  rt::Value represented_;
  std::int64_t tag_ = 0;
  std::string identifier_;
  std::optional<MenuImage> image_;
  std::shared_ptr<View> view_;
  std::shared_ptr<Menu> submenu_;
  std::weak_ptr<Menu> menu_;
};

using MenuItemRef = std::shared_ptr<MenuItem>;

class Menu : public rt::Object {
 public:
  static rt::ClassRef runtimeClass();  // "Menu"
  explicit Menu(std::string title = {}, std::string identifier = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  // Shown inline in its parent (its items stand among the parent's, set off by separators).
  bool displaysInline() const { return inline_; }
  void setDisplaysInline(bool b) { inline_ = b; }
  // When on (the default), opening the menu enables each item by whether something answers its action.
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool b) { autoenables_ = b; }

  const std::vector<MenuItemRef>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  void addItem(const MenuItemRef& item);
  MenuItemRef addItem(std::string title, std::string action = {}, std::string keyEquivalent = {});
  void addSeparator() { addItem(MenuItem::separator()); }
  void insertItem(const MenuItemRef& item, std::size_t index);
  void removeItem(const MenuItemRef& item);
  void removeAllItems();
  void setItems(std::vector<MenuItemRef> items);
  // First item with that title (this menu only), or none.
  MenuItemRef itemWithTitle(std::string_view title) const;
  // The item that holds the submenu with this identifier, searched through every level; none when absent.
  MenuItemRef itemHoldingMenu(std::string_view identifier) const;
  std::shared_ptr<Menu> supermenu() const { return super_.lock(); }

  // The delegate receives "menuNeedsUpdate:", "menuWillOpen:" and "menuDidClose:" with the menu.
  rt::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const rt::Id& d) { delegate_ = d; }

  // What the system does before showing the menu: the delegate's menuNeedsUpdate:, then validation.
  void update();
  // The user opens the menu (update, then menuWillOpen:) and closes it (menuDidClose:).
  void open();
  void close();
  bool isOpen() const { return open_; }

  // The item reached by a path of titles, each one naming an item of the menu the previous one holds
  // (items of inline submenus count as their parent's). The menus on the way are updated first, as
  // opening them would. None when a title is missing.
  MenuItemRef itemAtPath(const std::vector<std::string>& titles);
  // Chooses an item as a click would: false when it is disabled, hidden, holds a submenu, has no action
  // or nothing answered the action.
  static bool performItem(const MenuItemRef& item);

 private:
  friend class MenuItem;
  std::string title_;
  std::string identifier_;
  bool inline_ = false;
  bool autoenables_ = true;
  bool open_ = false;
  std::vector<MenuItemRef> items_;
  std::weak_ptr<Menu> super_;
  rt::WeakId delegate_;
};

// Validation of one item: the object that would receive its action is asked "validateMenuItem:" (an
// answer of false disables it) and "validateCommand:" (which may set its state). With `autoenable`, an
// item whose action nobody answers is disabled.
void validateMenuItem(const MenuItemRef& item, bool autoenable);

// The text form of a menu, one line per item, indented four spaces per submenu level: a separator is
// "———"; an item with a custom view gives what `viewLine` returns for it (default "[view]"); any other item
// is its mark ("✓ " when on, else two spaces), its title, its picture ("  ‹W×H›" with whole points, or
// "  ‹ícone VAZIO›" for a picture without width), its shortcut ("  ⌘" and the key in upper case) and
// "  (texto)" when disabled. An item with a submenu is followed by the submenu's lines.
using MenuViewLine = std::function<std::string(const MenuItem&)>;
std::vector<std::string> menuLines(const Menu& menu, int level = 0, const MenuViewLine& viewLine = {});
// The lines joined by line feeds, without one after the last.
std::string menuText(const Menu& menu, const MenuViewLine& viewLine = {});

// ---- The main menu, built by the system and adjusted by the application delegate.

enum class MenuSystemKind { Main, Context };

// Identifiers of the standard menus.
namespace menu_id {
inline constexpr const char* kRoot = "platform.menu.root";
inline constexpr const char* kApplication = "platform.menu.application";
inline constexpr const char* kAbout = "platform.menu.about";
inline constexpr const char* kPreferences = "platform.menu.preferences";
inline constexpr const char* kServices = "platform.menu.services";
inline constexpr const char* kHide = "platform.menu.hide";
inline constexpr const char* kQuit = "platform.menu.quit";
inline constexpr const char* kFile = "platform.menu.file";
inline constexpr const char* kNewScene = "platform.menu.new-scene";
inline constexpr const char* kClose = "platform.menu.close";
inline constexpr const char* kPrint = "platform.menu.print";
inline constexpr const char* kEdit = "platform.menu.edit";
inline constexpr const char* kUndoRedo = "platform.menu.undo-redo";
inline constexpr const char* kStandardEdit = "platform.menu.standard-edit";
inline constexpr const char* kFind = "platform.menu.find";
inline constexpr const char* kFormat = "platform.menu.format";
inline constexpr const char* kFont = "platform.menu.font";
inline constexpr const char* kText = "platform.menu.text";
inline constexpr const char* kView = "platform.menu.view";
inline constexpr const char* kToolbar = "platform.menu.toolbar";
inline constexpr const char* kSidebar = "platform.menu.sidebar";
inline constexpr const char* kFullscreen = "platform.menu.fullscreen";
inline constexpr const char* kWindow = "platform.menu.window";
inline constexpr const char* kMinimizeAndZoom = "platform.menu.minimize-and-zoom";
inline constexpr const char* kBringAllToFront = "platform.menu.bring-all-to-front";
inline constexpr const char* kHelp = "platform.menu.help";
}  // namespace menu_id

// The standard main menu of an application named `appName`, titled in `language` ("pt", "es", else
// English): Application, File, Edit, Format, View, Window and Help with their usual commands.
std::shared_ptr<Menu> standardMainMenu(const std::string& appName, const std::string& language);

// What the delegate adjusts: the standard menus, found by identifier at any depth.
class MenuBuilder : public rt::Object {
 public:
  static rt::ClassRef runtimeClass();  // "MenuBuilder"
  MenuBuilder(MenuSystemKind system, std::shared_ptr<Menu> root);

  MenuSystemKind system() const { return system_; }
  const std::shared_ptr<Menu>& root() const { return root_; }
  std::shared_ptr<Menu> menuForIdentifier(std::string_view identifier) const;
  // Each is false (and changes nothing) when the identifier is not in the tree.
  bool removeMenu(std::string_view identifier);
  bool replaceChildrenOfMenu(std::string_view identifier,
                             const std::function<std::vector<MenuItemRef>(const std::vector<MenuItemRef>&)>& f);
  bool insertChildMenuAtStart(const std::shared_ptr<Menu>& menu, std::string_view parent);
  bool insertChildMenuAtEnd(const std::shared_ptr<Menu>& menu, std::string_view parent);
  bool insertSiblingMenuBefore(const std::shared_ptr<Menu>& menu, std::string_view sibling);
  bool insertSiblingMenuAfter(const std::shared_ptr<Menu>& menu, std::string_view sibling);

 private:
  bool insertSibling(const std::shared_ptr<Menu>& menu, std::string_view sibling, std::size_t offset);
  MenuSystemKind system_;
  std::shared_ptr<Menu> root_;
};

// The application's main menu system: rebuilt on request from the standard menus, then handed to the
// application delegate's "buildMenuWithBuilder:" (when it answers it).
class MainMenuSystem {
 public:
  static MainMenuSystem& shared();
  // The built main menu (built on first use).
  std::shared_ptr<Menu> menu();
  // Rebuilds now; setNeedsRebuild() rebuilds on the main run loop (several requests make one rebuild).
  void rebuild();
  void setNeedsRebuild();
  // Name and language of the standard menus; defaults: the main bundle's name ("Tallyhop" when it has
  // none) and the first preferred language.
  void setAppName(std::string name) { appName_ = std::move(name); }
  void setLanguage(std::string language) { language_ = std::move(language); }
  // Tests: forget the menu, name and language.
  void reset();

 private:
  std::shared_ptr<Menu> menu_;
  std::optional<std::string> appName_;
  std::optional<std::string> language_;
  bool pending_ = false;
};

}  // namespace platform::ui
