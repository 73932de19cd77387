#pragma once
// What the plug-in draws with: the palette `Cor` (some colours follow the light or dark appearance), the
// Montserrat faces `Fonte`, symbol images tinted in one colour, and text drawn and measured with letter
// spacing. Drawing is in points with y growing downwards; images are drawings, so they stay sharp at any
// scale.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/canvas.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/status_bar.hpp"

namespace tally::menubar {

namespace gfx = platform::graphics;

enum class Aparencia { Clara, Escura };

// The appearance a drawing is made in.
struct Contexto {
  gfx::Canvas& canvas;
  Aparencia aparencia = Aparencia::Escura;
};

// An image: a size in points, a template flag (the menu bar tints a template) and how it draws itself
// into a rectangle.
struct Imagem : platform::ui::StatusImage {
  std::function<void(gfx::Canvas&, const gfx::Rect&)> desenho;
  // The system symbol it shows; empty for drawings and pictures.
  std::string simbolo;
  // Draws the whole image into `r` (nothing for an empty one).
  void desenhar(gfx::Canvas& c, const gfx::Rect& r) const {
    if (desenho && !r.isEmpty()) desenho(c, r);
  }
};
using ImagemRef = std::shared_ptr<const Imagem>;

// A bitmap (the plant picture) as an image of its point size.
ImagemRef imagemDeBitmap(gfx::Image bitmap);

// A colour that may depend on the appearance it is drawn in.
struct CorDinamica {
  gfx::Color escura, clara;
  gfx::Color em(Aparencia a) const { return a == Aparencia::Escura ? escura : clara; }
};

namespace Cor {
inline const gfx::Color menta = gfx::Color::fromRGB8(212, 223, 166);
inline const gfx::Color ambar = gfx::Color::fromRGB8(247, 199, 115);
inline const gfx::Color claro = gfx::Color::fromRGB8(219, 224, 204);
inline const gfx::Color tinta = gfx::Color::fromRGB8(34, 38, 26);
inline const gfx::Color vaso = gfx::Color::fromRGB8(30, 37, 22);
inline const CorDinamica fasefoco{menta, gfx::Color::fromRGB8(58, 69, 38)};
inline const CorDinamica fasepausa{ambar, gfx::Color::fromRGB8(138, 90, 0)};
inline const CorDinamica ladrilho{vaso, gfx::Color::fromRGB8(233, 237, 217)};

// The system's own colours.
inline const CorDinamica rotulo{gfx::Color::white(0.85), gfx::Color::black(0.85)};
inline const CorDinamica rotuloSecundario{gfx::Color::white(0.55), gfx::Color::black(0.5)};
inline const CorDinamica rotuloTerciario{gfx::Color::white(0.25), gfx::Color::black(0.26)};
inline const CorDinamica rotuloQuaternario{gfx::Color::white(0.1), gfx::Color::black(0.1)};
inline const CorDinamica laranja{gfx::Color::fromRGB8(255, 159, 10), gfx::Color::fromRGB8(255, 149, 0)};

// Whether an appearance name is the dark one: "DarkAqua" is, everything else counts as light.
bool escuro(std::string_view nomeDaAparencia);
}  // namespace Cor

// A font that always sets digits at one width.
struct Fonte {
  gfx::Font fonte;

  // The Montserrat face for the weight (bold, medium, otherwise semibold), or the system font of that
  // size and weight when the face is not there.
  static Fonte mont(double tamanho, gfx::FontWeight peso = gfx::FontWeight::Semibold);
  // The system font with digits of one width.
  static Fonte sistema(double tamanho, gfx::FontWeight peso);
  // Registers the application's fonts for the process (once).
  static void registrar();
  // The name of the face that really sets the text.
  std::string nomeDaFace() const;
};

// A system symbol at a point size, every part in `cor`; none for a name the system does not have.
std::optional<ImagemRef> simbolo(std::string_view nome, double tamanho, gfx::Color cor,
                                 gfx::FontWeight peso = gfx::FontWeight::Bold);

// Seconds from `referencia` to `fim` (both ms since 1970), rounded up; 0 when past or not a number.
double faltam(double fimMs, double referenciaMs);

// Draws `texto` with its top left at `p`; gives its size.
gfx::Size desenhar(gfx::Canvas& c, std::string_view texto, gfx::Point p, const Fonte& f, gfx::Color cor,
                   double kern = 0);
gfx::Size medir(std::string_view texto, const Fonte& f, double kern = 0);

// A text as `desenhar` drew it: what, where, in which face (the name asked for) and size, colour, kern.
struct TextoDesenhado {
  std::string texto;
  gfx::Point ponto;
  std::string face;
  double tamanho = 0;
  gfx::Color cor;
  double kern = 0;
};
// While set, every text drawn through `desenhar` is also reported here, so that faces, sizes, colours
// and places can be checked without reading pixels. Main thread.
void gravarTextos(std::function<void(const TextoDesenhado&)> gravador);

// Rounded rectangle filled in one colour.
void preencherArredondado(gfx::Canvas& c, const gfx::Rect& r, double raio, gfx::Color cor);

}  // namespace tally::menubar
