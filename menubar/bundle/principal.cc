// The bundle's entry: registers the principal class "TallyMenuBar" and hands it to the loader.
#include "menubar/tally_menu_bar.hpp"

extern "C" __attribute__((visibility("default"))) platform::rt::Class* TallyMenuBarPrincipal() {
  return tally::menubar::TallyMenuBar::classe().get();
}
