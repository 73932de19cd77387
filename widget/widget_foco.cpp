/*
 * Declares the extension's single widget and its entry point: the configuration ties kind
 * "TallyWidget" to a `Provedor` and to an encoder that wraps each entry's record as {"d": ...},
 * and `main` registers drawing before handing control to the host runner.
 */
#include "widget/widget_foco.hpp"

#include "platform/foundation/locale.hpp"
#include "platform/widgetkit/runner.hpp"
#include "widget/desenho_carga.hpp"
#include "widget/provedor.hpp"

namespace tally {

namespace widgetkit = platform::widgetkit;

std::string idiomaDasPreferencias(const std::vector<std::string>& preferidas) {
  if (preferidas.empty()) return "pt";
  const std::string& primeira = preferidas.front();
  // Two characters, not two bytes: a lead byte and its continuation bytes stay together.
  std::size_t fim = 0;
  // E.g. "pt-BR" stops after "pt".
  for (int caracteres = 0; fim < primeira.size() && caracteres < 2; ++caracteres) {
    ++fim;
    while (fim < primeira.size() && (static_cast<unsigned char>(primeira[fim]) & 0xC0) == 0x80) ++fim;
  }
  return primeira.substr(0, fim);
}

const std::string& idiomaPreferido() {
  static const std::string idioma = idiomaDasPreferencias(platform::preferredLanguages());
  return idioma;
}

std::string descricaoDoWidget(std::string_view idioma) {
  if (idioma == "es") return "Tu foco de hoy, la semana y la chacra o la ciudad.";
  if (idioma == "en") return "Today's focus, your week and your farm or city.";
  // Any code other than "es" or "en" gets the Portuguese text.
  return "Seu foco de hoje, a semana e a chácara ou a cidade.";
}

widgetkit::WidgetConfiguration WidgetFoco::body() const {
  auto c = widgetkit::staticConfiguration<Entrada>(
      "TallyWidget", std::make_shared<Provedor>(),
      [](const Entrada& e) -> std::string { return "{\"d\":" + codificarDados(e.d) + "}"; });
  c.displayName = "Tallyhop";
  c.description = descricaoDoWidget(idiomaPreferido());
  c.supportedFamilies = {widgetkit::WidgetFamily::SystemSmall, widgetkit::WidgetFamily::SystemMedium,
                         widgetkit::WidgetFamily::SystemLarge};
  return c;
}

widgetkit::WidgetBundle TallyWidgets::body() const { return {WidgetFoco{}.body()}; }

int TallyWidgets::main(int argc, char** argv) {
  // Drawing is registered before the runner handles any request.
  registrarDesenho();
  return widgetkit::extensionMain(argc, argv, TallyWidgets{}.body());
}

}  // namespace tally
