// Starts the built program as a real process with a private home, reads its launch lines from standard
// error, then ends it with SIGTERM.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/program.hpp"
#include "tests/support/test_support.hpp"

namespace {

TEST(TallyhopProcess, LogsItsLaunchAndEndsCleanlyOnSigterm) {
  testing_support::TempDir home;
  testing_support::Program p;
  std::string caminho = std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop";
  ASSERT_TRUE(p.start(caminho, {.home = home.path().string()}));
  ASSERT_TRUE(p.waitForError("com.tallyhop.app[nativo] default: terminação automática desligada: true\n", 30))
      << p.errorText();
  const std::string esperado =
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneView\n"
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneContainerView\n"
      "com.tallyhop.app[nativo] default: primeiro clique: sem UINSSceneHostingView\n"
      "com.tallyhop.app[nativo] default: terminação automática desligada: true\n";
  EXPECT_NE(p.errorText().find(esperado), std::string::npos) << p.errorText();
  ::kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.waitForExit(20), 0) << p.errorText();
  // The launch kept its state in the private home: the widget version of this build.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "defaults" / "com.tallyhop.app" / "tallyVersaoDosWidgets.json"));
}

}  // namespace
