#pragma once
// A private TALLYHOP_HOME for the whole fuzzing run.
#include <cstdlib>
#include <string>

#include "platform/foundation/files.hpp"

namespace fuzzing {

inline const platform::fs::path& privateHome() {
  static const platform::fs::path home = [] {
    char dir[] = "/tmp/tallyhop-fuzz-XXXXXX";
    const char* made = ::mkdtemp(dir);
    platform::fs::path p = made ? made : "/tmp/tallyhop-fuzz";
    platform::setHomeOverride(p);
    return p;
  }();
  return home;
}

}  // namespace fuzzing
