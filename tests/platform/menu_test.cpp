/*
 * Tests the menu layer: the text form used to check menus, and action dispatch to a target or
 * along the responder chain with automatic enabling. It also covers validation and delegate
 * rebuilds on open, path lookup in the localized standard main menu, edits made through
 * MenuBuilder by identifier, and delegate-driven building of the main menu. Handlers are runtime
 * classes whose methods are installed with replaceMethod, and the class names are unregistered at
 * the end. The fixture resets the application and the main menu system before and after each test,
 * and discards pending run-loop work, so no menu or posted rebuild carries into the next test.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/run_loop.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/view.hpp"
#include "tests/support/test_support.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;

namespace {

class MenuTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    ui::Application::resetForTesting();
    ui::MainMenuSystem::shared().reset();
  }
  void TearDown() override {
    ui::Application::resetForTesting();
    ui::MainMenuSystem::shared().reset();
    // Drops work still posted to the main loop, such as a pending menu rebuild, which would
    // otherwise run during a later test.
    platform::RunLoop::main().discardPending();
    HomeAndClockTest::TearDown();
  }
};

// An object answering the given selectors, recording what it received.
struct Receiver {
  rt::ClassRef cls;
  rt::Id object;
  std::vector<std::string> received;
  // Each selector gets a method that only records its own name. The lambdas capture this, so the
  // Receiver must stay in place while its class is registered.
  explicit Receiver(const std::string& name, std::vector<std::string> selectors) {
    cls = rt::registerClass(name);
    for (const auto& sel : selectors)
      cls->replaceMethod(sel, [this, sel](rt::Object&, const rt::Args&) -> rt::Value {
        received.push_back(sel);
        return {};
      });
    object = cls->allocInit();
  }
  // Unregistering by name lets a later test register a class with the same name.
  ~Receiver() { rt::unregisterClass(cls->name()); }
};

TEST_F(MenuTest, TextFormOfEveryKindOfItem) {
  auto menu = std::make_shared<ui::Menu>();
  auto header = menu->addItem("");
  header->setView(std::make_shared<ui::View>());
  menu->addSeparator();
  auto pause = menu->addItem("Pausar", "tocou:");
  pause->setImage(ui::MenuImage{{16, 16.5}, true, nullptr});
  auto skip = menu->addItem("Pular", "tocou:");
  skip->setImage(ui::MenuImage{{0, 13}, true, nullptr});
  skip->setEnabled(false);
  auto sub = std::make_shared<ui::Menu>("Aparência");
  auto subItem = ui::MenuItem::holding(sub);
  menu->addItem(subItem);
  sub->addItem("Automático")->setState(ui::ItemState::On);
  auto deeper = std::make_shared<ui::Menu>("Mais");
  sub->addItem(ui::MenuItem::holding(deeper));
  deeper->addItem("Fundo");
  menu->addItem("Sair", "sairApp", "q");

  // In the text form a view item shows as "[view]", a separator as a dash line, and an image as
  // its size (16.5 shows as 16). A zero-width image shows as "‹ícone VAZIO›" and a disabled item
  // is tagged "(texto)". State shows as ✓, each submenu level is indented further, and a key
  // equivalent shows as ⌘ plus the key in capitals.
  EXPECT_EQ(ui::menuText(*menu),
            "[view]\n"
            "———\n"
            "  Pausar  ‹16×16›\n"
            "  Pular  ‹ícone VAZIO›  (texto)\n"
            "  Aparência\n"
            "    ✓ Automático\n"
            "      Mais\n"
            "          Fundo\n"
            "  Sair  ⌘Q");
  // The optional callback replaces the text for view items; rfind at position 0 checks that the
  // output starts with the callback's text.
  EXPECT_EQ(ui::menuText(*menu, [](const ui::MenuItem&) { return std::string("[cabeçalho] FOCO"); }).rfind("[cabeçalho] FOCO\n———\n", 0),
            0u);
  EXPECT_EQ(ui::menuText(ui::Menu()), "");
}

TEST_F(MenuTest, ActionsGoToTheTargetOrAlongTheResponderChain) {
  Receiver target("MenuTestTarget", {"tocou:"});
  Receiver delegate("MenuTestAppDelegate", {"abrirAjuda:", "validateCommand:"});
  // The application delegate's class answers abrirAjuda:, and its method receives the item as
  // argument 0. The delegate Receiver is never a target itself; its received list is filled only
  // by this method.
  auto appDelegate = std::make_shared<ui::ApplicationDelegate>(rt::registerClass("MenuTestDelegateClass"));
  rt::lookUpClass("MenuTestDelegateClass")->replaceMethod("abrirAjuda:", [&](rt::Object&, const rt::Args& a) -> rt::Value {
    delegate.received.push_back("abrirAjuda:" + a.at(0).as<ui::MenuItem>()->title());
    return {};
  });
  ui::Application::shared().setDelegate(appDelegate);

  auto menu = std::make_shared<ui::Menu>();
  auto toTarget = menu->addItem("Pausar", "tocou:");
  toTarget->setTarget(target.object);
  auto toChain = menu->addItem("Ajuda", "abrirAjuda:");
  auto nobody = menu->addItem("Nada", "ninguem:");
  // update() applies automatic enabling: an item is enabled only if its target or something along
  // the chain answers its action.
  menu->update();
  EXPECT_TRUE(toTarget->isEnabled());
  EXPECT_TRUE(toChain->isEnabled());
  EXPECT_FALSE(nobody->isEnabled());  // automatic enabling: nobody answers it

  EXPECT_TRUE(ui::Menu::performItem(toTarget));
  EXPECT_TRUE(ui::Menu::performItem(toChain));
  EXPECT_FALSE(ui::Menu::performItem(nobody));
  EXPECT_EQ(target.received, std::vector<std::string>{"tocou:"});
  EXPECT_EQ(delegate.received, std::vector<std::string>{"abrirAjuda:Ajuda"});

  // Without automatic enabling the menu's own flags stand; a disabled item sends nothing.
  menu->setAutoenablesItems(false);
  // With automatic enabling off, this manual flag is what update() leaves in place, so performItem
  // refuses and the target receives nothing more.
  toTarget->setEnabled(false);
  menu->update();
  EXPECT_FALSE(ui::Menu::performItem(toTarget));
  EXPECT_EQ(target.received.size(), 1u);
  rt::unregisterClass("MenuTestDelegateClass");
}

TEST_F(MenuTest, ValidationSetsStateAndDelegateRebuildsOnOpen) {
  Receiver owner("MenuTestOwner", {"tocou:"});
  int opened = 0, closed = 0;
  // validateCommand: sets each item's check mark from its represented object, and
  // validateMenuItem: disables only the item titled "Bloqueado".
  owner.cls->replaceMethod("validateCommand:", [](rt::Object&, const rt::Args& a) -> rt::Value {
    auto item = a.at(0).as<ui::MenuItem>();
    item->setState(item->representedObject().text() == std::optional<std::string>("claro") ? ui::ItemState::On
                                                                                            : ui::ItemState::Off);
    return {};
  });
  owner.cls->replaceMethod("validateMenuItem:", [](rt::Object&, const rt::Args& a) -> rt::Value {
    return a.at(0).as<ui::MenuItem>()->title() != "Bloqueado";
  });
  // menuNeedsUpdate: clears and refills the menu on each open, which keeps the size at 3 after two
  // opens.
  owner.cls->replaceMethod("menuNeedsUpdate:", [&](rt::Object& self, const rt::Args& a) -> rt::Value {
    auto menu = a.at(0).as<ui::Menu>();
    menu->removeAllItems();
    for (const char* t : {"auto", "claro", "Bloqueado"}) {
      auto item = menu->addItem(t, "tocou:");
      item->setTarget(self.self());
      item->setRepresentedObject(std::string(t));
    }
    ++opened;
    return {};
  });
  owner.cls->replaceMethod("menuDidClose:", [&](rt::Object&, const rt::Args&) -> rt::Value {
    ++closed;
    return {};
  });

  auto menu = std::make_shared<ui::Menu>();
  menu->setDelegate(owner.object);
  menu->open();
  menu->open();  // rebuilt on every opening, not appended to
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(ui::menuText(*menu), "  auto\n✓ claro\n  Bloqueado  (texto)");
  menu->close();
  // A second close without another open does not call menuDidClose: again.
  menu->close();
  EXPECT_EQ(closed, 1);
}

// itemAtPath matches titles level by level, including a three-level path under Editar. A path that
// does not exist, one that continues past an item with no submenu, and an empty path each give
// null. The "es" and empty language codes give Spanish and English titles.
TEST_F(MenuTest, PathsReachItemsThroughSubmenusAndInlineGroups) {
  auto root = ui::standardMainMenu("Tallyhop", "pt-BR");
  EXPECT_EQ(root->itemAtPath({"Arquivo", "Fechar"})->action(), "performClose:");
  EXPECT_EQ(root->itemAtPath({"Editar", "Buscar", "Buscar…"})->keyEquivalent(), "f");
  EXPECT_EQ(root->itemAtPath({"Tallyhop", "Encerrar Tallyhop"})->keyEquivalent(), "q");
  EXPECT_EQ(root->itemAtPath({"Ajuda", "Ajuda do Tallyhop"})->action(), "showHelp:");
  EXPECT_EQ(root->itemAtPath({"Ir", "Foco"}), nullptr);
  EXPECT_EQ(root->itemAtPath({"Arquivo", "Fechar", "Mais"}), nullptr);
  EXPECT_EQ(root->itemAtPath({}), nullptr);
  EXPECT_EQ(ui::standardMainMenu("Tallyhop", "es")->itemAtPath({"Ayuda", "Ayuda de Tallyhop"})->action(), "showHelp:");
  EXPECT_EQ(ui::standardMainMenu("Tallyhop", "")->itemAtPath({"Help", "Tallyhop Help"})->action(), "showHelp:");
}

TEST_F(MenuTest, BuilderEditsTheStandardMenusByIdentifier) {
  ui::MenuBuilder b(ui::MenuSystemKind::Main, ui::standardMainMenu("Tallyhop", "en"));
  EXPECT_TRUE(b.removeMenu(ui::menu_id::kFormat));
  EXPECT_FALSE(b.removeMenu(ui::menu_id::kFormat));
  EXPECT_EQ(b.menuForIdentifier(ui::menu_id::kFormat), nullptr);
  // Keeps only File's child whose submenu is the Close group. That group has an empty title, which
  // is why the text shows a blank line above "Close  ⌘W".
  EXPECT_TRUE(b.replaceChildrenOfMenu(ui::menu_id::kFile, [](const std::vector<ui::MenuItemRef>& kids) {
    std::vector<ui::MenuItemRef> kept;
    for (const auto& k : kids)
      if (k->submenu() && k->submenu()->identifier() == ui::menu_id::kClose) kept.push_back(k);
    return kept;
  }));
  EXPECT_EQ(ui::menuText(*b.menuForIdentifier(ui::menu_id::kFile)), "  \n      Close  ⌘W");

  auto go = std::make_shared<ui::Menu>("Go", "com.tallyhop.ir");
  go->addItem("Home", "irParaAba:", "1");
  EXPECT_TRUE(b.insertSiblingMenuAfter(go, ui::menu_id::kView));
  auto look = std::make_shared<ui::Menu>("Appearance");
  EXPECT_TRUE(b.insertChildMenuAtStart(look, ui::menu_id::kView));
  // An identifier that is in no menu makes the insertion fail without changing the tree.
  EXPECT_FALSE(b.insertSiblingMenuAfter(std::make_shared<ui::Menu>("x"), "no.such.menu"));

  std::vector<std::string> top;
  for (const auto& item : b.root()->items()) top.push_back(item->title());
  // Format is gone and Go sits right after View, so removal and sibling insertion both landed
  // where the identifiers said.
  EXPECT_EQ(top, (std::vector<std::string>{"Tallyhop", "File", "Edit", "View", "Go", "Window", "Help"}));
  EXPECT_EQ(b.menuForIdentifier(ui::menu_id::kView)->items().front()->title(), "Appearance");
}

TEST_F(MenuTest, MainMenuIsBuiltThroughTheDelegateAndRebuiltOnRequest) {
  auto cls = rt::registerClass("MenuTestBuilderDelegate");
  int builds = 0;
  // The builder method drops the Window menu only when asked to build the main menu system, and
  // counts every build.
  cls->replaceMethod("buildMenuWithBuilder:", [&](rt::Object&, const rt::Args& a) -> rt::Value {
    auto b = a.at(0).as<ui::MenuBuilder>();
    if (b && b->system() == ui::MenuSystemKind::Main) b->removeMenu(ui::menu_id::kWindow);
    ++builds;
    return {};
  });
  ui::Application::shared().setDelegate(std::make_shared<ui::ApplicationDelegate>(cls));
  auto& system = ui::MainMenuSystem::shared();
  system.setLanguage("en");
  // The first menu() call builds through the delegate, and later calls return the same cached
  // menu.
  auto first = system.menu();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(first->itemWithTitle("Window"), nullptr);
  EXPECT_EQ(system.menu(), first);

  // Two rebuild requests result in a single build once the main loop runs, and the rebuilt menu is
  // a new object.
  system.setNeedsRebuild();
  system.setNeedsRebuild();
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(builds, 2);
  EXPECT_NE(system.menu(), first);
  rt::unregisterClass("MenuTestBuilderDelegate");
}

// A submenu that would contain its own parent is refused, whether it is added through holding or
// through setSubmenu. The menus stay as they were, with A holding B and B holding only x.
TEST_F(MenuTest, AMenuCannotHoldItself) {
  auto a = std::make_shared<ui::Menu>("A");
  auto b = std::make_shared<ui::Menu>("B");
  a->addItem(ui::MenuItem::holding(b));
  b->addItem(ui::MenuItem::holding(a));  // refused
  EXPECT_TRUE(b->items().empty());
  auto item = b->addItem("x");
  item->setSubmenu(a);  // refused too
  EXPECT_EQ(item->submenu(), nullptr);
  EXPECT_EQ(ui::menuText(*a), "  B\n      x");
}

}  // namespace
