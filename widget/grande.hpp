#pragma once
// The large widget: the user's world (a land, the city or the farm) as a picture card over the weather,
// its name, a line of what it holds, and three buttons (focus, rooms, shop). A click elsewhere opens the
// world.
#include <string>

#include "platform/widgetkit/views/view.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

struct Grande {
  enum class Mundo { terreno, cidade, chacara };

  TallyWidgetDados d;  // projected to the entry's date

  // A land when `mundo` is above 1 and a land is named (even empty), the city when `mundo` is 1, else the farm.
  Mundo mundo() const;
  std::string arquivo() const;  // "terreno.png", "cidade.png", "chacara.png"
  std::string simbolo() const;  // shown when the picture is missing
  std::string url() const;      // "tallyhop://t<mundo>", "tallyhop://cidade", "tallyhop://chacara"
  std::string tituloDoMundo() const;
  std::string resumoDoMundo() const;

  // The layout in the colour scheme and rendering mode in force.
  platform::widgetkit::View body() const;
};

}  // namespace tally
