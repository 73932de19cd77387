#pragma once
// The language of the widget's texts: the record's `idioma`, compared exactly: "es" Spanish, "en" English,
// anything else Portuguese.
#include <string_view>

#include "widgetdata/dados.hpp"

namespace tally {

enum class Idioma { pt, es, en };

inline Idioma idiomaDe(std::string_view idioma) {
  if (idioma == "es") return Idioma::es;
  if (idioma == "en") return Idioma::en;
  return Idioma::pt;
}
inline Idioma idiomaDe(const TallyWidgetDados& d) { return idiomaDe(d.idioma); }

inline const char* porIdioma(Idioma idioma, const char* pt, const char* es, const char* en) {
  switch (idioma) {
    case Idioma::es:
      return es;
    case Idioma::en:
      return en;
    case Idioma::pt:
      break;
  }
  return pt;
}
inline const char* porIdioma(const TallyWidgetDados& d, const char* pt, const char* es, const char* en) {
  return porIdioma(idiomaDe(d), pt, es, en);
}

}  // namespace tally
