#include "app/shell/bridge_view_controller.hpp"

namespace tally {

// The WebKit keeper is built apart; until it arrives nothing is started here. (On Linux the process
// calls it looks up by name do not exist, so it would stay off all the same.)
void iniciarVigiaWebKit() {}

}  // namespace tally
