/*
 * Implements the drawing helpers: images, fonts, symbols, time left and text. Images are shared
 * values whose drawing is a closure that holds the bitmap or the symbol and its colour, so they
 * redraw at any size. Every text goes through one private layout with tabular digits, a single
 * line and a finite letter spacing, so `medir` and `desenhar` agree on sizes. A process-wide
 * recorder, empty until `gravarTextos` sets it, receives each text that `desenhar` draws.
 * Montserrat faces fall back to the system font of the same size and weight.
 */
#include "menubar/desenho.hpp"

#include <cmath>

#include "platform/graphics/symbols.hpp"

namespace tally::menubar {

ImagemRef imagemDeBitmap(gfx::Image bitmap) {
  auto img = std::make_shared<Imagem>();
  gfx::Size s = bitmap.size();
  img->size = {s.width, s.height};
  // The bitmap moves into the closure and is stretched into whatever rectangle the image is drawn
  // in.
  img->desenho = [bitmap = std::move(bitmap)](gfx::Canvas& c, const gfx::Rect& r) { c.drawImage(bitmap, r); };
  return img;
}

// An exact match of the name; any other spelling counts as light.
bool Cor::escuro(std::string_view nome) { return nome == "DarkAqua"; }

Fonte Fonte::mont(double tamanho, gfx::FontWeight peso) {
  // Any weight other than Bold or Medium, Regular for one, gets the SemiBold face.
  const char* nome = peso == gfx::FontWeight::Bold     ? "MontserratThin-Bold"
                     : peso == gfx::FontWeight::Medium ? "MontserratThin-Medium"
                                                       : "MontserratThin-SemiBold";
  if (gfx::isFaceAvailable(nome)) return {gfx::Font::named(nome, tamanho)};
  // Linux has no rounded system design; the plain system font of that weight stands in.
  return sistema(tamanho, peso);
}

Fonte Fonte::sistema(double tamanho, gfx::FontWeight peso) { return {gfx::Font::system(tamanho, peso)}; }

void Fonte::registrar() { gfx::registerBundledFonts(); }

std::string Fonte::nomeDaFace() const {
  gfx::TextStyle estilo;
  estilo.font = fonte;
  // Laying out a single "0" reveals the face actually used, which differs from the one asked for
  // when that face is missing.
  return gfx::TextLayout::make("0", estilo).faceName();
}

std::optional<ImagemRef> simbolo(std::string_view nome, double tamanho, gfx::Color cor, gfx::FontWeight peso) {
  auto s = gfx::symbolNamed(nome);
  if (!s) return std::nullopt;
  auto img = std::make_shared<Imagem>();
  // The image's size is the symbol's size at that point size.
  gfx::Size t = s->sizeFor(tamanho);
  img->size = {t.width, t.height};
  double fator = gfx::symbolWeightFactor(peso);
  img->simbolo = std::string(nome);
  // The colour and weight factor are fixed when the image is made; another colour needs a new
  // image.
  img->desenho = [s = std::move(*s), cor, fator](gfx::Canvas& c, const gfx::Rect& r) { s.draw(c, r, cor, fator); };
  return img;
}

double faltam(double fimMs, double referenciaMs) {
  double d = (fimMs - referenciaMs) / 1000.0;
  // An end already reached, or a NaN or infinite difference, gives 0.
  if (!std::isfinite(d) || d <= 0) return 0;
  // Rounded up: an end 1500 ms ahead gives 2 seconds, and one exactly 1000 ms ahead gives 1.
  return std::ceil(d);
}

namespace {
std::function<void(const TextoDesenhado&)>& gravador() {
  // A function-local static: one recorder for the whole process, empty until set.
  static std::function<void(const TextoDesenhado&)> g;
  return g;
}

gfx::TextLayout layout(std::string_view texto, const Fonte& f, double kern) {
  gfx::TextStyle estilo;
  estilo.font = f.fonte;
  // A NaN or infinite kern is drawn as no letter spacing.
  estilo.letterSpacing = std::isfinite(kern) ? kern : 0;
  estilo.tabularDigits = true;
  estilo.maxLines = 1;
  return gfx::TextLayout::make(texto, estilo);
}
}  // namespace

gfx::Size desenhar(gfx::Canvas& c, std::string_view texto, gfx::Point p, const Fonte& f, gfx::Color cor,
                   double kern) {
  gfx::TextLayout l = layout(texto, f, kern);
  gfx::Size s = l.size();
  // The text is drawn into a rectangle of its own measured size with its top left at `p`.
  l.draw(c, gfx::Rect(p, s), cor);
  // The report follows the drawing and is made only while a recorder is set.
  if (gravador()) gravador()({std::string(texto), p, f.fonte.name, f.fonte.size, cor, kern});
  return s;
}

// Passing an empty function stops the reporting.
void gravarTextos(std::function<void(const TextoDesenhado&)> g) { gravador() = std::move(g); }

gfx::Size medir(std::string_view texto, const Fonte& f, double kern) { return layout(texto, f, kern).size(); }

void preencherArredondado(gfx::Canvas& c, const gfx::Rect& r, double raio, gfx::Color cor) {
  if (r.isEmpty()) return;
  // The radius is capped at half the shorter side: a 300 × 5 bar keeps a radius of 2.5, while a
  // fill 4 points wide with radius 3 gets 2.
  c.fill(gfx::Path::roundedRect(r, std::min(raio, std::min(r.width, r.height) / 2)), cor);
}

}  // namespace tally::menubar
