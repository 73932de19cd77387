#pragma once
// The extension's one widget and its bundle: kind "TallyWidget", small, medium and large, with the
// description in the device's language.
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgetkit/widget.hpp"

namespace tally {

// The device's language code for the texts no record carries: the first two characters of the first
// preferred language, "pt" without one. Read once per process.
const std::string& idiomaPreferido();
// The same rule over a given list.
std::string idiomaDasPreferencias(const std::vector<std::string>& preferidas);

std::string descricaoDoWidget(std::string_view idioma);

struct WidgetFoco {
  platform::widgetkit::WidgetConfiguration body() const;
};

struct TallyWidgets {
  platform::widgetkit::WidgetBundle body() const;
  // The extension's entry: answers the host's request on the command line.
  static int main(int argc, char** argv);
};

}  // namespace tally
