#pragma once
// The process-information object ("NSProcessInfo"), reached through the runtime. It answers
// "disableAutomaticTermination:" and "enableAutomaticTermination:" with a reason text. Linux never ends
// an idle program on its own, so nothing more happens than keeping the reasons in force.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::rt {

Id processInfo();
// The reasons given to disableAutomaticTermination: and not yet taken back, in order.
std::vector<std::string> automaticTerminationDisabledReasons();

// ---- Process information of the C library (read from /proc here)

// The identifiers of all processes into `buffer` of `bufferBytes` bytes (as many as fit); the number
// written, 0 or less on failure.
int listAllPids(std::int32_t* buffer, int bufferBytes);
// The executable path of `pid` into `buffer` (NUL-terminated when there is room); its length, less than
// 1 on failure.
int pidPath(std::int32_t pid, char* buffer, std::uint32_t bufferSize);
// A symbol of the process's global scope (the process's own image opened with immediate binding), or
// none.
void* globalSymbol(const char* name);

}  // namespace platform::rt
