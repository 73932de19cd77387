#pragma once
// The weather of the large widget's world card: the sky (a vertical gradient; by day the sun's rays and
// the sun, by night or in the dark appearance the moon and four stars) and eight still weather particles.
// Nothing moves: positions, sizes and angles come from fixed tables scaled to the card.
#include <array>
#include <string_view>

#include "platform/widgetkit/views/view.hpp"
#include "widget/fonte_cores.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

// A colour text such as "#ffecaa" as an opaque colour: the first character (a whole user-perceived one)
// is dropped whatever it is, the rest read as a signed 64-bit number in base 16 whose low three bytes are
// red, green and blue. A text that does not read gives black.
Cor corDeHex(std::string_view texto);

struct LinhaDoRaio {
  double inicio, fim;  // degrees, 0 up, clockwise
  double opacidade;
};
struct LinhaDaEstrela {
  double x, y;  // shares of the card
  double tamanho;
};
struct LinhaDaParticula {
  double x, y;  // shares of the card
  double rotacao;  // degrees
};
inline constexpr std::array<double, 4> locaisDoCeu{0, 0.4, 0.72, 1};
inline constexpr std::array<LinhaDoRaio, 3> tabelaDeRaios{{{208, 212, 0.22}, {226, 229, 0.17}, {242, 244, 0.12}}};
inline constexpr std::array<LinhaDaEstrela, 4> tabelaDeEstrelas{
    {{0.14, 0.10, 1.1}, {0.34, 0.18, 0.9}, {0.56, 0.08, 1.2}, {0.78, 0.16, 1.0}}};
inline constexpr std::array<LinhaDaParticula, 8> posicoesDasParticulas{{{0.06, 0.20, 20},
                                                                         {0.20, 0.70, -30},
                                                                         {0.33, 0.12, 50},
                                                                         {0.52, 0.26, -10},
                                                                         {0.68, 0.80, 35},
                                                                         {0.84, 0.50, -45},
                                                                         {0.93, 0.86, 15},
                                                                         {0.12, 0.90, 60}}};

struct CeuDoClima {
  CenaClima cena;
  bool escuro = false;  // the dark appearance
  // Fills the space it is given.
  platform::widgetkit::View body() const;
};

struct ParticulasParadas {
  CenaClima cena;
  // Fills the space it is given.
  platform::widgetkit::View body() const;
};

}  // namespace tally
