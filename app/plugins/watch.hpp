#pragma once
// The watch link: the state mirrored to a paired watch, the pictures handed to it, the actions it sends.
#include <memory>

#include "app/plugins/nativo_plugin.hpp"

namespace tally {

// Where watch sessions are supported, `plugin` becomes the default session's delegate and the session is
// activated; elsewhere nothing happens.
void iniciarWatch(const std::shared_ptr<TallyNativoPlugin>& plugin);

}  // namespace tally
