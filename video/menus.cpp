// The helper's main menu: the application, Edit and Window menus, in the language of the first
// preferred language. Every item sends its action to the first responder, with Command and its key.
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/foundation/locale.hpp"
#include "platform/ui/menu.hpp"
#include "video/video.hpp"

namespace tally::video {

namespace ui = platform::ui;

namespace {
// One menu entry: its title in Portuguese, Spanish and English, the action sent to the first
// responder and its key.
struct Item {
  const char* pt;
  const char* es;
  const char* en;
  const char* acao;
  const char* tecla;
};
}  // namespace

// The menu is built once at launch from the first preferred language, so changing the system
// language later does not retranslate it.
std::shared_ptr<ui::Menu> Video::menus() {
  auto idiomas = platform::preferredLanguages();
  std::string primeiro = idiomas.empty() ? "" : idiomas.front();
  // Chosen by prefix: "pt-BR" gives 0, "es-419" gives 1, and "de" or an empty list gives 2,
  // English.
  int lingua = primeiro.rfind("pt", 0) == 0 ? 0 : primeiro.rfind("es", 0) == 0 ? 1 : 2;
  auto texto = [lingua](const char* pt, const char* es, const char* en) {
    return std::string(lingua == 0 ? pt : lingua == 1 ? es : en);
  };

  auto principal = std::make_shared<ui::Menu>();
  // Builds one submenu from the items in the chosen language and hangs it on the main bar, in call
  // order.
  auto pendurar = [&](std::string titulo, std::initializer_list<Item> itens) {
    auto menu = std::make_shared<ui::Menu>(std::move(titulo));
    for (const auto& i : itens) menu->addItem(texto(i.pt, i.es, i.en), i.acao, i.tecla);
    principal->addItem(ui::MenuItem::holding(menu));
  };
  // The application menu's title is the same in every language and is not passed through texto.
  pendurar("Tallyhop Vídeo",
           {{"Ocultar o Tallyhop Vídeo", "Ocultar Tallyhop Vídeo", "Hide Tallyhop Vídeo", "hide:", "h"},
            {"Sair da chamada", "Salir de la llamada", "Leave the call", "terminate:", "q"}});
  pendurar(texto("Editar", "Edición", "Edit"), {{"Recortar", "Cortar", "Cut", "cut:", "x"},
                                                 {"Copiar", "Copiar", "Copy", "copy:", "c"},
                                                 {"Colar", "Pegar", "Paste", "paste:", "v"},
                                                 {"Selecionar tudo", "Seleccionar todo", "Select All", "selectAll:", "a"}});
  pendurar(texto("Janela", "Ventana", "Window"), {{"Minimizar", "Minimizar", "Minimize", "performMiniaturize:", "m"},
                                                   {"Fechar", "Cerrar", "Close", "performClose:", "w"}});
  return principal;
}

}  // namespace tally::video
