// The sample session of simulation and screenshot mode.
#include "menubar/tally_menu_bar.hpp"
#include "platform/dispatch/clock.hpp"

namespace tally::menubar {

// A focus phase in cycle 1 of 4. It ends 1122000 after now and began 378000 before, and 378 + 1122
// gives the total of 1500 with 1122 in resto.
Json TallyMenuBar::simulado() {
  double t0 = platform::nowMs();
  return Json{{"fase", "foco"},  {"fim", t0 + 1122000.0}, {"inicio", t0 - 378000.0}, {"pausado", false},
              {"resto", 1122},   {"total", 1500},         {"ciclo", 1},              {"ciclos", 4},
              {"livre", false},  {"hojeMin", 0},          {"metaMin", 360},          {"streak", 88},
              {"focoMin", 25},   {"sons", true},          {"notif", true},           {"planta", "Girassol"}};
}

}  // namespace tally::menubar
