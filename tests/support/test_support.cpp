#include "tests/support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/dispatch/run_loop.hpp"

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tallyhop-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? fs::path(made) : fs::path(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedHome::ScopedHome() { platform::setHomeOverride(dir_.path() / "home"); }
ScopedHome::~ScopedHome() { platform::setHomeOverride({}); }

void HomeAndClockTest::TearDown() {
  // Work a test left behind must not run in the next test.
  platform::RunLoop::main().discardPending();
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

}  // namespace testing_support

// fontconfig keeps its process-wide configuration and caches until exit and frees none of it; the
// sanitizer build would report them as leaks of every test that lays out text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("TALLYHOP_TEST_VERBOSE")) platform::setLogToStandardError(false);
  return RUN_ALL_TESTS();
}
