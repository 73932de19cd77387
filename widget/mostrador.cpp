/*
 * Draws a square dial of side `lado`: 60 ticks, a track ring, a progress arc with a dot at its
 * end, an inner disc with an optional plant picture, and a column holding a pill, the time and a
 * second line. medidas derives every length from the side and the fraction, cores derives every
 * colour from the phase and `escuro`, and marcas precomputes the tick segments. body reads all
 * three and stacks the layers in order, so later layers draw over earlier ones.
 */
#include "widget/mostrador.hpp"

#include <algorithm>
#include <cmath>

namespace tally {

namespace wk = platform::widgetkit;
namespace gfx = platform::graphics;

using wk::Alignment;
using wk::EdgeInsets;
using wk::HorizontalAlignment;
using wk::Shape;
using wk::VerticalAlignment;

namespace {

constexpr double kPi = gfx::kPi;

const Cor kBranco = Cor::white();

// The pause phase gets amber and every other phase green, each with a light and a dark variant.
Cor acentoDe(FaseTH fase, bool escuro) {
  if (fase == FaseTH::pausa) return escuro ? Cor{0.914, 0.78, 0.494, 1} : Cor{0.702, 0.51, 0.18, 1};
  return escuro ? Cor{0.827, 0.867, 0.643, 1} : Cor{0.333, 0.4, 0.227, 1};
}

// A dial side that is not a finite positive length draws nothing rather than garbage.
double ladoValido(double lado) { return std::isfinite(lado) && lado > 0 ? lado : 0; }

}  // namespace

// E.g. lado 146: h = 73, s = max(4.67, 5) = 5, R = 73 − 10.95 = 62.05, and D = 2 × (62.05 − 2.5 −
// 3.21) ≈ 112.7.
MostradorTH::Medidas MostradorTH::medidas() const {
  double L = ladoValido(lado);
  Medidas m;
  m.h = 0.5 * L;
  m.s = std::max(0.032 * L, 5.0);
  m.R = 0.5 * L - 0.075 * L;
  // NaN counts as 0 and f stays below 1; theta starts at −π/2, the angle where the first tick and
  // the rotated arc begin.
  m.f = std::isnan(frac) ? 0.0 : std::clamp(frac, 0.0, 0.9999);
  m.theta = 2 * kPi * m.f - kPi / 2;
  // D/2 = R − s/2 − 0.022L, so the disc stays 0.022 × L inside the ring's inner edge.
  m.D = 2 * (m.R - m.s / 2 - 0.022 * L);
  return m;
}

MostradorTH::Cores MostradorTH::cores() const {
  Cores c;
  c.acento = acentoDe(fase, escuro);
  c.tinta = escuro ? kBranco : tinta;
  c.trilho = escuro ? kBranco.opacity(0.14) : c.acento.opacity(0.14);
  c.marcaMenor = c.tinta.opacity(escuro ? 0.3 : 0.2);
  c.marcaMaior = c.tinta.opacity(escuro ? 0.55 : 0.45);
  c.textoDaPilula = escuro ? kBranco : c.acento;
  c.fundoDaPilula = escuro ? kBranco.opacity(0.3) : c.acento.opacity(0.18);
  c.segundaLinha = escuro ? Cor{0.79, 0.8, 0.72, 1} : tintaSuave;
  return c;
}

std::array<MostradorTH::Marca, 60> MostradorTH::marcas() const {
  double L = ladoValido(lado), h = 0.5 * L;
  Cores c = cores();
  std::array<Marca, 60> out{};
  for (int i = 0; i < 60; ++i) {
    // Tick 0 sits at −π/2, like the start of the arc; every fifth tick is major, 12 in all.
    double a = i * 2 * kPi / 60 - kPi / 2;
    bool maior = i % 5 == 0;
    double k = maior ? 0.04 : 0.022;
    // Each tick runs from 1 point inside the edge inward by k × L: for L = 146 a major tick runs
    // from radius 72 to about 67.2.
    out[i] = {{h + (h - 1) * std::cos(a), h + (h - 1) * std::sin(a)},
              {h + (h - k * L) * std::cos(a), h + (h - k * L) * std::sin(a)},
              maior ? 1.6 : 1.0,
              maior ? c.marcaMaior : c.marcaMenor,
              maior};
  }
  return out;
}

View MostradorTH::body() const {
  const double L = ladoValido(lado);
  const Medidas m = medidas();
  const Cores c = cores();

  // 1. The 60 ticks, one canvas, one pass.
  auto todas = marcas();
  View marcasView = wk::CanvasView([todas](gfx::Canvas& canvas, gfx::Size) {
                      for (const Marca& t : todas) {
                        gfx::Path p;
                        p.moveTo(t.de);
                        p.lineTo(t.ate);
                        gfx::StrokeStyle s;
                        s.width = t.largura;
                        canvas.stroke(p, t.cor, s);
                      }
                    })
                        .frame(L, L)
                        .named("marcas");

  // 2. Track ring.
  gfx::StrokeStyle trilho;
  trilho.width = m.s;
  trilho.cap = gfx::LineCap::Butt;
  trilho.join = gfx::LineJoin::Miter;
  trilho.miterLimit = 10;
  // The stroke is centred on the circle's path, so a 2R frame puts the middle of the ring at
  // radius R.
  View trilhoView = Shape::circle().stroke(c.trilho, trilho).frame(2 * m.R, 2 * m.R).named("trilho");

  // 3. Progress arc and its end dot, only when something is filled.
  View arco, ponto;
  // With nothing filled, arco and ponto stay empty views in the stack.
  if (m.f > 0) {
    gfx::StrokeStyle arcoStroke;
    arcoStroke.width = m.s;
    arcoStroke.cap = gfx::LineCap::Round;
    // Trimmed from 0 to f, then turned by −π/2 so it starts where the ticks do.
    arco = Shape::circle()
               .trim(0, m.f)
               .stroke(c.acento, arcoStroke)
               .rotationEffect(-kPi / 2)
               .frame(2 * m.R, 2 * m.R)
               .named("arco");
    // A white dot ringed in the accent, 1.7 × s across, moved R along theta: f = 0.25 gives theta
    // = 0 and an offset of (R, 0).
    ponto =
        wk::ZStack(Alignment::center(), {Shape::circle().fill(kBranco), Shape::circle().stroke(c.acento, 0.4 * m.s)})
            .frame(1.7 * m.s, 1.7 * m.s)
            .named("ponto")
            .offset(m.R * std::cos(m.theta), m.R * std::sin(m.theta));
  }

  // 4. The disc, with the plant at its bottom.
  const double D = m.D;
  std::vector<View> camadas;
  // Dark mode gets only a faint white disc; light mode gets a sky gradient, a small amber disc and
  // two hills.
  if (escuro) {
    camadas.push_back(Shape::circle().fill(kBranco.opacity(0.07)));
  } else {
    wk::RadialGradientStyle ceu;
    ceu.stops = {
        {0, Cor{0.984, 0.973, 0.933, 1}}, {0.5, Cor{0.957, 0.945, 0.886, 1}}, {1, Cor{0.902, 0.925, 0.827, 1}}};
    ceu.center = {0.5, 0.35};
    ceu.startRadius = 0;
    ceu.endRadius = 0.6 * D;
    camadas.push_back(Shape::circle().fill(ceu));
    camadas.push_back(
        Shape::circle().fill(Cor{0.702, 0.51, 0.18, 0.9}).frame(0.09 * D, 0.09 * D).position(0.8 * D, 0.8 * D));
    // The hills' centres lie near or below the disc's bottom edge, so the circular clip leaves
    // only their tops.
    camadas.push_back(
        Shape::ellipse().fill(Cor{0.788, 0.824, 0.643, 1}).frame(0.85 * D, 0.5 * D).position(0.225 * D, 0.97 * D));
    camadas.push_back(
        Shape::ellipse().fill(Cor{0.718, 0.757, 0.549, 1}).frame(0.9 * D, 0.5 * D).position(0.8 * D, 1.01 * D));
  }
  // The picture fits a 0.24L × 0.2L box held at its bottom; with its centre at D − 0.13L, the
  // box's lower edge sits 0.03L above the bottom of the disc.
  if (planta) {
    camadas.push_back(wk::ImageView(*planta)
                          .resizable()
                          .scaledToFit()
                          .frame(0.24 * L, 0.2 * L, Alignment::bottom())
                          .named("planta")
                          .position(0.5 * D, D - 0.03 * L - 0.1 * L));
  }
  View disco =
      wk::ZStack(Alignment::center(), std::move(camadas)).frame(D, D).clipShape(Shape::circle()).named("disco");

  // 5. Label pill, time and second line.
  View pilula = wk::HStack(VerticalAlignment::Center, 0.022 * L,
                           {Shape::circle().fill(c.acento).frame(0.026 * L, 0.026 * L),
                            wk::Text(gfx::uppercased(rotulo))
                                .font(fonteMont(0.052 * L, PesoDaFonte::Heavy))
                                .kerning(0.004 * L)
                                .lineLimit(1)})
                    .foregroundStyle(c.textoDaPilula)
                    .padding(EdgeInsets{0.013 * L, 0.042 * L, 0.013 * L, 0.042 * L})
                    .background(Shape::capsule(gfx::CornerStyle::Continuous).fill(c.fundoDaPilula))
                    .frame(wk::FrameLimits{.maxWidth = 0.86 * D})
                    .named("pilula")
                    .padding(EdgeInsets{0.1 * D, 0, 0, 0});
  // Without a `tempo` callable the time is an empty view that still takes the styling and keeps
  // its slot in the column.
  View tempoView = (tempo ? tempo() : View())
                       .font(fonteMont(0.2 * L, PesoDaFonte::Semibold))
                       .monospacedDigit()
                       .foregroundStyle(c.tinta)
                       .lineLimit(1)
                       .named("tempo")
                       .padding(EdgeInsets{0.01 * D, 0, 0, 0});
  View linhaView;
  if (linha) {
    linhaView = wk::Text(*linha)
                    .font(fonteMont(0.058 * L, PesoDaFonte::Semibold))
                    .foregroundStyle(c.segundaLinha)
                    .lineLimit(1)
                    .minimumScaleFactor(0.7)
                    .named("linha");
  }
  // The zero spacer lets the column start at the top of the D × D frame, below the pill's 0.1D
  // padding; the texts are held to 0.86D across.
  View textos = wk::VStack(HorizontalAlignment::Center, 0, {pilula, tempoView, linhaView, wk::Spacer(0)})
                    .frame(0.86 * D, std::nullopt)
                    .frame(D, D, Alignment::top());

  // The disc is drawn after the arc but lies inside the ring, so only the texts cover it.
  return wk::ZStack(Alignment::center(), {marcasView, trilhoView, arco, ponto, disco, textos}).frame(L, L);
}

}  // namespace tally
