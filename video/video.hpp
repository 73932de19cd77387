#pragma once
// The video-call helper "Tallyhop Vídeo": one `Video` object is the whole program. It is the
// application's delegate, the call window's delegate, the web view's interface and navigation delegate
// and the handler of the page's "thVideo" messages. It reads the plug-in's lines on standard input and
// writes its own on standard output; everything runs on the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/foundation/line_reader.hpp"
#include "platform/foundation/line_writer.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/web/page_channel.hpp"
#include "platform/web/web_view.hpp"

namespace tally::video {

using platform::Json;

// TH_VIDEO_PROVA read as a number of seconds: strtod in the C locale, and the number must be the whole
// value (no leading white space, no trailing text, not empty) and finite. None otherwise.
std::optional<double> lerProva(const char* valor);

class Video : public std::enable_shared_from_this<Video>,
              public platform::ui::DesktopApplicationDelegate,
              public platform::ui::DesktopWindowDelegate,
              public platform::NavigationDelegate,
              public platform::UIDelegate {
 public:
  // What the program takes from its surroundings; tests replace them.
  struct Ligacoes {
    std::optional<double> prova;            // probe mode's delay
    std::optional<std::string> raiz;        // the served folder (TH_VIDEO_RAIZ)
    std::optional<std::string> socketDaPagina;  // TALLYHOP_PAGE_SOCKET
    int entrada = 0;                        // the plug-in's lines
    int saida = 1;                          // our lines
    std::function<void(const std::string&)> abrirNoSistema;  // the desktop's opener
    std::function<void(int)> encerrar;      // probe mode's exit
    // From the environment and the process: TH_VIDEO_PROVA, TH_VIDEO_RAIZ, TALLYHOP_PAGE_SOCKET.
    static Ligacoes doAmbiente();
  };

  static std::shared_ptr<Video> criar(Ligacoes ligacoes);

  // The app origin's call page.
  static std::string origem();
  // Whether an address is on the app origin.
  static bool propria(std::string_view url);
  // The main menu, in the language of the first preferred language.
  static std::shared_ptr<platform::ui::Menu> menus();
  // Portuguese, Spanish or English by `idioma`.
  const std::string& t(const std::string& pt, const std::string& es, const std::string& en) const;

  // ---- State, as the rest of the program and tests read it
  const std::optional<double>& prova() const { return prova_; }
  const std::string& codigo() const { return codigo_; }
  const std::string& idioma() const { return idioma_; }
  bool saindo() const { return saindo_; }
  const std::vector<std::string>& fora() const { return fora_; }
  const std::optional<Json>& estadoSala() const { return estadoSala_; }
  std::shared_ptr<platform::WebView> web() const { return web_; }
  std::shared_ptr<platform::ui::DesktopWindow> janela() const { return janela_; }
  std::shared_ptr<platform::ui::DesktopWindow> provaJanela() const { return provaJanela_; }
  std::filesystem::path raiz() const { return raiz_; }

  // ---- The line protocol
  // A chunk of standard input; empty: the end of input.
  void ler(std::string_view bytes);
  void abrir(const Json& objeto);
  void mostrar();

  // ---- Window and page
  void porSobreOApp(const Json& pedido);
  void avisarTelaCheia(bool on);
  void empurrarSala();
  void abrirFora(const std::string& url);
  void mensagem(const Json& corpo);
  // Runs the page's leaving routine (at most 2.0 s), then `continuacao`, exactly once.
  void sairDaChamada(std::function<void()> continuacao);

  // ---- Probe mode
  void sondar();
  void sondarFora();

  // ---- Delegates
  void applicationDidFinishLaunching(platform::ui::DesktopApplication& app) override;
  platform::ui::TerminateReply applicationShouldTerminate(platform::ui::DesktopApplication& app) override;
  bool windowShouldClose(platform::ui::DesktopWindow& w) override;
  void windowWillEnterFullScreen(platform::ui::DesktopWindow& w) override;
  void windowWillExitFullScreen(platform::ui::DesktopWindow& w) override;
  void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                       Decision decision) override;
  void didFinishNavigation(platform::WebView& webView) override;
  std::shared_ptr<platform::WebView> createWebView(platform::WebView& webView,
                                                   const platform::WebViewConfiguration& configuration,
                                                   const platform::NavigationAction& action) override;
  void requestMediaCapturePermission(platform::WebView& webView, const platform::SecurityOrigin& origin,
                                     const platform::FrameInfo& frame, platform::MediaCaptureType type,
                                     std::function<void(platform::PermissionDecision)> decision) override;

  explicit Video(Ligacoes ligacoes);

 private:
  void abrirSala(const Json& pedido);
  void escreverLinha(std::string_view linha);
  void escrever(const Json& objeto);
  void entregarAoPai(bool ativar);
  void lerEntrada();
  void ligarPagina(const std::string& caminho);
  // An evaluation awaited from the page; without a page attached it fails at once.
  void avaliar(const std::string& fonte, std::function<void(const platform::ScriptResult&)> feito);
  void chamar(const std::string& corpo, Json argumentos, std::function<void(const platform::ScriptResult&)> feito);

  Ligacoes ligacoes_;
  std::optional<double> prova_;
  std::shared_ptr<platform::ui::DesktopWindow> janela_;
  std::shared_ptr<platform::WebView> web_;
  std::string codigo_;
  platform::LineReader resto_;
  bool saindo_ = false;
  std::vector<std::string> fora_;
  bool liberarUmaVez_ = false;
  std::shared_ptr<platform::ui::DesktopWindow> provaJanela_;
  std::string idioma_;
  std::optional<Json> estadoSala_;
  std::filesystem::path raiz_;
  int fonteEntrada_ = 0;
  bool fimDaEntrada_ = false;
  int socketPagina_ = -1;
  std::unique_ptr<platform::PageChannel> pagina_;
  std::shared_ptr<platform::LineWriter> saida_;  // our lines to the plug-in
};

}  // namespace tally::video
