#pragma once
// The Mac menus: the standard menus trimmed to what the application uses, the appearance sub-menu with
// the three themes, the Go menu with a key command per tab of the page, settings, the update command
// when the update plug-in is present, and one help command, titled in Portuguese, Spanish or English.
// The commands are methods of AppDelegate, reached along the responder chain.
#include <string>

#include "platform/runtime/runtime.hpp"

namespace tally {

inline constexpr const char* kMenuIr = "com.tallyhop.ir";

// The main bundle's first preferred localization ("en" when there is none), fixed on first use.
const std::string& idiomaDoMenu();
// "pt", "es" or "en" by the prefix of idiomaDoMenu.
std::string linguaDoMenu();

// Adds buildMenuWithBuilder:, validateCommand: and the commands to the delegate's class.
void registrarMenus(const platform::rt::ClassRef& classe);
// Names the standard menus' language and makes a request of the window services rebuild the main menu.
void ligarMenus();

// Tests: idiomaDoMenu is read again on next use.
void esquecerIdiomaDoMenuParaTestes();

}  // namespace tally
