#pragma once
// TallyMenuBar, the plug-in's principal class: it keeps the timer state that the page reports (`est`),
// reads it through the getters below, shows it in the status item, its menu and the notch panel, and
// sends the user's actions back through the default notification centre. Main thread, but for
// `atualizar`, which may come from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/desenho.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/ui/status_bar.hpp"

namespace platform::ui {
class Menu;
class MenuItem;
}  // namespace platform::ui

namespace tally::menubar {

using platform::Json;
namespace rt = platform::rt;
namespace ui = platform::ui;

class NotchPainel;
class CabecalhoMenu;

// The status item's title: its text in the monospaced-digit system font, and its colour.
struct TituloBarra {
  std::string texto;
  Fonte fonte;
  std::optional<CorDinamica> cor;
  double deslocamentoDaLinhaDeBase = 0;
  // Draws the text in `c` with its top left at `p` (y downwards), raised by the baseline offset.
  void desenhar(gfx::Canvas& canvas, gfx::Point p, gfx::Color c) const;
};

// The menu delegate's and the menu actions' selectors.
void registrarAcoesDoMenu(rt::Class& c);

// A whole number from a real: truncated toward zero; 0 when it is not finite or does not fit 64 bits.
std::int64_t inteiro(double x);

class TallyMenuBar : public rt::Object {
 public:
  // The runtime class "TallyMenuBar" with its selectors (registered once).
  static rt::ClassRef classe();
  explicit TallyMenuBar(rt::ClassRef cls);
  ~TallyMenuBar() override;

  // ---- Entry points of the main application.
  void init();
  void atualizar(const rt::Value& d);
  Json opcoes(const rt::Value& d);
  Json abrirVideo(const rt::Value& d);
  // A user action for the page (dropped when the user may not do it).
  void enviar(const std::string& acao);
  // The picture of a data URL ("…base64,<PNG>"), none when it does not decode.
  static std::optional<ImagemRef> imagem(std::string_view dataUrl);

  // ---- The state and its getters.
  const Json& est() const { return est_; }
  void setEst(Json e) { est_ = e.is_object() ? std::move(e) : Json::object(); }

  bool ativo() const;
  bool semConta() const;
  std::string fase() const;
  bool pausado() const;
  bool livre() const;
  bool emSala() const;
  bool travado() const;
  bool ehPausa() const;
  bool outro() const;
  bool outroPausado() const;
  std::int64_t segOutro() const;
  std::string rotuloParado() const;
  std::string botaoOutro() const;
  double num(std::string_view chave) const;
  std::int64_t segundos() const;
  double progresso() const;
  std::int64_t ciclo() const;
  std::int64_t ciclos() const;
  std::int64_t focoMin() const;
  std::string tempoTxt() const;
  std::optional<std::string> hojeTxt() const;
  std::string faseNome() const;
  std::optional<std::string> cicloTxt() const;
  std::optional<ImagemRef> planta_() const { return planta; }
  std::optional<std::string> terminaTxt() const;
  std::string avisoSala() const;
  std::optional<std::string> apoio() const;
  static std::string mmss(std::int64_t s);
  static std::string dur(std::int64_t m);
  // A Bool of `est`: a boolean, or a number 0 or 1; none otherwise.
  std::optional<bool> bool_(std::string_view chave) const;

  // ---- Status item.
  void aplicar();
  void ligarRelogio();
  void tique();
  ImagemRef iconeBarra() const;
  std::optional<CorDinamica> corBarra() const;
  TituloBarra tituloBarra() const;
  void atualizarBotao();
  std::string linhaFase() const;
  static ImagemRef broto(double lado = 18, bool modelo = false, gfx::Color cor = gfx::Color::black());
  // Whether any connected screen has a notch (a top safe-area inset).
  static bool algumaTelaComNotch();

  // ---- Status menu.
  void menuNeedsUpdate(ui::Menu& menu);
  void menuDidClose(ui::Menu& menu);
  void tocou(const rt::Value& remetente);
  void trocou(const rt::Value& remetente);
  void escolheuTema(const rt::Value& remetente);
  void irAba(const rt::Value& remetente);
  void abrirApp();
  void sairApp();
  void sobre();
  void ajuda();
  void acaoNotch(const std::string& acao);

  // ---- Simulation and screenshots.
  static Json simulado();
  void prints(const std::string& pasta);

  // Stored state (main thread).
  std::shared_ptr<ui::StatusItem> item;
  std::shared_ptr<platform::Timer> relogio;
  std::shared_ptr<NotchPainel> notch;
  std::shared_ptr<CabecalhoMenu> cabecalho;
  std::optional<ImagemRef> planta;
  std::string plantaSrc;
  std::string ultimoTempo;

 private:
  std::shared_ptr<ui::Menu> novoMenuDeStatus();
  Json est_ = Json::object();
};

}  // namespace tally::menubar
