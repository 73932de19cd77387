#pragma once
// The built application run with --page-stdio: the test is its page, one JSON object per line.
#include <string>
#include <vector>

#include "tests/support/program.hpp"

namespace menubar_testing {

inline std::string programa() { return std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop"; }

// Starts the application with a private home, `argumentos` after --page-stdio and `ambiente` added to the
// environment.
inline bool iniciarApp(testing_support::Program& p, const std::string& home, std::vector<std::string> argumentos = {},
                       std::vector<std::string> ambiente = {}) {
  argumentos.insert(argumentos.begin(), "--page-stdio");
  return p.start(programa(), {.arguments = std::move(argumentos), .environment = std::move(ambiente), .home = home});
}

}  // namespace menubar_testing
