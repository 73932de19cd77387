#pragma once
// The notch panel: a borderless floating panel drawn as a black shape hanging from the top edge of one
// screen. On a screen with a notch the shape surrounds it and widens it by two 66-point wings; without
// one it is a small capsule just below the top edge. Closed it shows the pill `NotchAsas`; when the pointer
// rests on it it grows into `NotchAberta`, and shrinks back when the pointer leaves. Screen coordinates
// have their origin at the bottom left, y upwards; the content views are flipped. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "menubar/desenho.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/panel.hpp"
#include "platform/ui/pointer.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/view.hpp"

namespace tally::menubar {

namespace ui = platform::ui;

class TallyMenuBar;
class NotchPainel;
class NotchVista;

// A view that knows whether it has to be drawn again.
class VistaDesenhada : public ui::View {
 public:
  void setNeedsDisplay() {
    precisaDesenhar = true;
    ++pedidosDeDesenho;
  }
  virtual void desenhar(gfx::Canvas& c) const = 0;
  bool precisaDesenhar = true;
  int pedidosDeDesenho = 0;
};

// The closed pill: plant and time in the wings beside the notch, or plant, phase and time in the capsule.
class NotchAsas : public VistaDesenhada {
 public:
  std::weak_ptr<NotchVista> vista;
  void desenhar(gfx::Canvas& c) const override;
};

// A round button: a disc with a symbol, sending its action when clicked.
class Redondo : public VistaDesenhada {
 public:
  gfx::Color fundo = gfx::Color::white();
  gfx::Color cor = gfx::Color::black();
  std::string icone;
  std::string acao;
  std::string dica;  // tool tip and accessibility label
  bool habilitado = true;
  bool realcado = false;  // pressed
  std::function<void(Redondo&)> alvo;
  void desenhar(gfx::Canvas& c) const override;
  // A click: reaches the target only when the button is shown and enabled.
  void clicar();
};

// The open panel: plant in a pot, phase line, large time, progress bar, footer and up to two buttons.
class NotchAberta : public VistaDesenhada {
 public:
  std::weak_ptr<NotchVista> vista;
  std::vector<std::shared_ptr<Redondo>> botoes;

  void desenhar(gfx::Canvas& c) const override;
  void arrumarBotoes();
  void clicou(Redondo& r);

  std::shared_ptr<NotchPainel> painel() const;
  double x0() const { return 22; }
  double x1() const { return frame().width - 22; }
  double y0() const;
  gfx::Rect planta() const { return {22, y0(), 60, 60}; }
  double tx() const { return planta().maxX() + 14; }
  gfx::Rect campoTempo() const;
  static const Fonte& fTempo();
  std::vector<std::shared_ptr<Redondo>> visiveis() const;
};

class NotchVista : public ui::View {
 public:
  static std::shared_ptr<NotchVista> criar();

  std::weak_ptr<NotchPainel> painel;
  ui::Layer forma;  // the visible shape
  std::shared_ptr<NotchAsas> asas;
  std::shared_ptr<NotchAberta> aberta;
  bool conteudoVisivel = false;
  platform::TimerRef espera;
  std::shared_ptr<ui::TrackingArea> rastreio;

  void montar();
  void colocar();
  void moldar(bool estado, std::optional<std::pair<gfx::Rect, double>> de = std::nullopt, double dur = 0,
              std::function<void()> fim = {});
  double raio(bool estado) const;
  gfx::Rect retangulo(bool estado) const;
  static gfx::Path caminho(const gfx::Rect& r, double raio, bool notch);
  void agendar(bool abrir);
  void conteudo(bool aberta);
  void conteudoJa(bool aberta);
  bool esperando() const { return espera && espera->isValid(); }
  void arrumarBotoes();
  void mouseEntered() { agendar(true); }
  void mouseExited() { agendar(false); }
};

class NotchPainel : public std::enable_shared_from_this<NotchPainel> {
 public:
  static constexpr double corpo = 132;
  static std::shared_ptr<NotchPainel> criar(std::weak_ptr<TallyMenuBar> dono);

  std::weak_ptr<TallyMenuBar> dono;
  std::shared_ptr<NotchVista> vista;
  bool aberto = false;
  std::int64_t geracao = 0;
  bool semNotchTeste = false;
  ui::Panel janela;

  void mostrar();
  void esconder() { janela.orderOut(); }
  void needsRedraw();
  void abrir(bool v);
  void posicionar(bool animado, std::function<void()> fim = {});
  gfx::Rect alvo(std::optional<bool> estado = std::nullopt) const;
  std::shared_ptr<ui::Screen> tela() const;
  bool temNotch() const;
  gfx::Size recorte() const;
  double faixa() const;
  bool mouseDentro() const;
  // The screens changed: the frame for the present state, without animation.
  void recolocar();
  bool isVisible() const { return janela.isVisible(); }
};

gfx::Rect paraGfx(const ui::Rect& r);
ui::Rect paraUi(const gfx::Rect& r);

}  // namespace tally::menubar
