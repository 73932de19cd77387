#pragma once
// A main bundle of its own for each test (Info.plist and, when asked, the test update plug-in), with the
// application object, the hooks and the widget reload count back at their start.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/app_delegate.hpp"
#include "app/shell/ganchos.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/widget_center.hpp"
#include "tests/support/test_support.hpp"

namespace shell_testing {

namespace fs = std::filesystem;

class ShellTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    platform::ui::Application::resetForTesting();
    platform::ui::DesktopApplication::resetForTesting();
    platform::resetWidgetTimelineReloadCount();
    tally::esquecerAtualizadorParaTestes();
    tally::definirAcaoNativa({});
    tally::definirAcaoDoWidget({});
    tally::definirProxyDaCena(nullptr);
    escreverInfo("<key>CFBundleVersion</key><string>3.1</string>");
  }
  void TearDown() override {
    platform::ui::Application::resetForTesting();
    platform::ui::DesktopApplication::resetForTesting();
    platform::ui::Screen::setScreens({});
    platform::Bundle::setMainBundleOverride({});
    tally::definirAtualizacaoDoServidor({});
    tally::definirProxyDaCena(nullptr);
    HomeAndClockTest::TearDown();
  }

  // Writes the main bundle's Info.plist (the dictionary's inner keys) and makes it the main bundle.
  void escreverInfo(const std::string& chaves) {
    testing_support::writeText(app() / "Contents" / "Info.plist",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + chaves + "</dict></plist>");
    platform::Bundle::setMainBundleOverride(app());
  }
  // Puts the test update plug-in into the built-in plug-ins folder.
  void comAtualizador() {
    fs::create_directories(app() / "Contents" / "PlugIns");
    fs::create_directory_symlink(fs::path(TALLYHOP_APP_TEST_PLUGINS) / "TallyAtualiza.bundle",
                                 app() / "Contents" / "PlugIns" / "TallyAtualiza.bundle");
  }
  fs::path app() const { return dir.path() / "Tallyhop.app"; }

  testing_support::TempDir dir;
};

}  // namespace shell_testing
