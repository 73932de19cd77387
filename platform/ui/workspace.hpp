#pragma once
// The desktop's opener: hands an address to the user's default application for it (xdg-open, found on
// PATH, started without a shell; the address is one argument and never read as an option).
#include <string>

namespace platform::ui {

// True when the opener could be started; what it does with the address is the desktop's.
bool openWithDefaultApplication(const std::string& url);

}  // namespace platform::ui
