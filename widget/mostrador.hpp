#pragma once
// The round dial of the widget's cards: 60 tick marks, a track ring with the progress arc in the phase's
// accent and a white dot at its end, an inner disc (a small landscape in the light appearance, a faint
// plain disc in the dark one) with the plant standing at its bottom, and over it the label in a pill, the
// time and an optional second line. Every size is a share of the side `lado`.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/graphics/image.hpp"
#include "platform/widgetkit/views/view.hpp"
#include "widget/fonte_cores.hpp"

namespace tally {

using platform::widgetkit::View;

// The phase whose accent the dial shows: `pausa` amber, the others green.
enum class FaseTH { foco, pausa, hoje };

struct MostradorTH {
  double lado = 0;
  double frac = 0;
  FaseTH fase = FaseTH::foco;
  bool escuro = false;
  std::string rotulo;
  std::optional<std::string> linha;
  std::optional<platform::graphics::Image> planta;
  std::function<View()> tempo;  // the time view; called once per body

  // Measures derived from `lado` and `frac` (L = lado).
  struct Medidas {
    double h;      // half the side: the centre is (h, h)
    double s;      // ring width, max(0.032 L, 5)
    double R;      // radius of the ring's centre line, 0.425 L
    double f;      // frac clamped to 0...0.9999, NaN as 0
    double theta;  // angle of the arc's end, 2 pi f - pi/2 (clockwise on screen from +x)
    double D;      // diameter of the inner disc, 0.806 L - s
  };
  Medidas medidas() const;

  // Colours of each role for `fase` and `escuro`.
  struct Cores {
    Cor tinta;   // time and ticks
    Cor acento;  // arc, end dot outline, pill dot
    Cor trilho;  // track ring
    Cor marcaMenor, marcaMaior;
    Cor textoDaPilula, fundoDaPilula;
    Cor segundaLinha;
  };
  Cores cores() const;

  // One tick mark: a straight stroke from `de` to `ate`.
  struct Marca {
    platform::graphics::Point de, ate;
    double largura;
    Cor cor;
    bool maior;
  };
  std::array<Marca, 60> marcas() const;

  View body() const;
};

}  // namespace tally
