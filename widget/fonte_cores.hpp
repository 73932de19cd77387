#pragma once
// The widget's typeface, in four faces chosen by weight, and the five colours its views paint with.
#include "platform/graphics/color.hpp"
#include "platform/graphics/text.hpp"

namespace tally {

using Cor = platform::graphics::Color;
using Fonte = platform::graphics::Font;
using PesoDaFonte = platform::graphics::FontWeight;

// A fixed-size font of the face for `peso`: heavy and black ExtraBold, bold Bold, medium and regular
// Medium, any other weight SemiBold. The size goes through unchanged.
Fonte fonteMont(double tamanho, PesoDaFonte peso);

// Background of the small and medium widgets in the light appearance.
inline constexpr Cor papel{0.965, 0.957, 0.918, 1};
// Main text, and the dial's ink, in the light appearance.
inline constexpr Cor tinta{0.133, 0.149, 0.102, 1};
// Secondary text, and the dial's second line, in the light appearance.
inline constexpr Cor tintaSuave{0.384, 0.404, 0.322, 1};
// Top and bottom of the small and medium widgets' background gradient in the dark appearance.
inline constexpr Cor fundoEscuroTopo{0.227, 0.271, 0.149, 1};
inline constexpr Cor fundoEscuroBase{0.118, 0.145, 0.086, 1};

}  // namespace tally
