#pragma once
// The process-information object ("NSProcessInfo"), reached through the runtime. It answers
// "disableAutomaticTermination:" and "enableAutomaticTermination:" with a reason text. Linux never ends
// an idle program on its own, so nothing more happens than keeping the reasons in force.
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::rt {

Id processInfo();
// The reasons given to disableAutomaticTermination: and not yet taken back, in order.
std::vector<std::string> automaticTerminationDisabledReasons();

}  // namespace platform::rt
