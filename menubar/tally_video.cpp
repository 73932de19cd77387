#include "menubar/tally_video.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <list>
#include <system_error>

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/line_reader.hpp"
#include "platform/foundation/line_writer.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/desktop.hpp"

namespace tally::menubar {

namespace ui = platform::ui;
using platform::FileHandle;
using platform::LineWriter;
using platform::Task;

namespace {

constexpr std::array<std::string_view, 13> kComandos = {
    "pausar",        "retomar",        "pular",          "iniciar",      "parar",
    "especie",       "estudo-pausar",  "estudo-retomar", "estudo-parar", "estudo-focar",
    "estudo-pessoa", "estudo-comecar", "estudo-ajustes"};
constexpr std::array<std::string_view, 3> kTrazApp = {"especie", "estudo-focar", "estudo-pessoa"};
constexpr std::string_view kPedidoFechar = "{\"acao\":\"fechar\"}\n";
// A helper that takes nothing for this long while lines wait, or lets more than the cap wait, is gone; a
// single line over the cap is not written.
constexpr platform::Seconds kLimiteDaEscrita = 2;
constexpr std::size_t kTetoDaFila = 8 * 1024 * 1024;
// Between the SIGTERM to a helper judged gone and the SIGKILL.
constexpr platform::Seconds kCarencia = 2;

// One launch's reader of the helper's standard output: its byte buffer and the handle, kept until the
// output ends, also after the helper was dropped.
struct Leitura {
  platform::LineReader linhas;
  std::shared_ptr<FileHandle> saida;
};

struct Estado {
  std::shared_ptr<Task> processo;
  std::shared_ptr<FileHandle> entrada;
  // Our lines to `entrada`, queued and written from the run loop.
  std::shared_ptr<LineWriter> escritor;
  bool escondeu = false;
  std::list<std::shared_ptr<Leitura>> leituras;
};

Estado& estado() {
  static auto* e = new Estado();
  return *e;
}

// A live helper: running, and not judged gone by the writer of its input.
bool rodando() {
  auto& e = estado();
  return e.processo && e.processo->isRunning() && e.escritor && !e.escritor->isGone();
}

// The compact JSON line of `objeto`, none when it does not serialise (invalid UTF-8, a number that is
// not finite), as the platform's serialiser refuses both.
bool serializavel(const Json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& x : v)
      if (!serializavel(x)) return false;
  return true;
}

std::optional<std::string> linhaDe(const Json& objeto) {
  if (!serializavel(objeto)) return std::nullopt;
  try {
    return objeto.dump() + "\n";
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Drops the helper's handles. The process is left to its end; closing our end of its input is what
// tells it, and what keeps the descriptor from outliving the handle (the task holds it until reaped).
void largar() {
  auto& e = estado();
  if (e.escritor) e.escritor->close();
  e.escritor.reset();
  if (e.entrada) e.entrada->close();
  e.entrada.reset();
  e.processo.reset();
}

// A helper that does not take its input can't be asked to leave: its input is closed, then it is ended,
// SIGTERM first and SIGKILL after the grace period. Its end is handled as any other.
void encerrar(const std::shared_ptr<Task>& tarefa, const std::shared_ptr<FileHandle>& entrada) {
  if (entrada) entrada->close();
  if (!tarefa->sendSignal(SIGTERM)) return;
  tarefa->sendSignal(SIGCONT);  // a stopped helper takes its SIGTERM now
  std::weak_ptr<Task> fraca = tarefa;
  platform::RunLoop::main().postAfter(kCarencia, [fraca] {
    if (auto t = fraca.lock()) t->sendSignal(SIGKILL);
  });
}

void postar(const std::string& cmd, const std::string& sala) {
  platform::NotificationCenter::defaultCenter().post(kTallyVideoSala, Json{{"cmd", cmd}, {"sala", sala}});
}

void processarLinha(std::string_view linha) {
  auto objeto = platform::parseObjectLine(linha);
  if (!objeto) return;
  auto& e = estado();
  if (platform::json::text(*objeto, "janela") == "pronta") {
    if (rodando()) {
      e.escondeu = true;
      ui::DesktopApplication::shared().hide();
    }
    return;
  }
  auto cmd = platform::json::text(*objeto, "sala");
  if (!cmd || !TallyVideo::ehComando(*cmd)) return;
  if (TallyVideo::trazApp(*cmd)) ui::DesktopApplication::shared().activate(true);
  postar(*cmd, platform::json::text(*objeto, "roomId").value_or(""));
}

void fecharLeitura(const std::shared_ptr<Leitura>& l) {
  l->linhas.clear();
  if (l->saida) l->saida->close();
  estado().leituras.remove(l);
}

void ler(const std::shared_ptr<Leitura>& l, std::string_view pedaco) {
  if (pedaco.empty()) {
    // End of output: a last line without its byte 10 is dropped.
    fecharLeitura(l);
    return;
  }
  l->linhas.feed(pedaco, [](std::string_view linha) { processarLinha(linha); });
}

void terminou(Task& t, const std::shared_ptr<Leitura>& leitura) {
  auto& e = estado();
  // What the helper wrote before it ended is handled before its end.
  if (leitura && leitura->saida && leitura->saida->isWatched()) {
    auto l = leitura;
    while (auto pedaco = l->saida->readAvailable()) {
      ler(l, *pedaco);
      if (pedaco->empty() || !l->saida || l->saida->fileDescriptor() < 0) break;
    }
  }
  if (e.processo.get() != &t) {
    // A helper dropped after a failed write: its end is not reported, but the application it hid is not
    // left hidden once no helper runs at all.
    if (e.escondeu && !rodando()) {
      e.escondeu = false;
      ui::DesktopApplication::shared().unhide();
      ui::DesktopApplication::shared().activate(true);
    }
    return;
  }
  largar();
  if (e.escondeu) {
    e.escondeu = false;
    ui::DesktopApplication::shared().unhide();
    ui::DesktopApplication::shared().activate(true);
  }
  postar("fechou", "");
}

bool executavel(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

Json falha(const char* erro) { return Json{{"ok", false}, {"erro", erro}}; }

// A window of the main application as AppKit lists it.
struct Candidata {
  bool visivel = false;
  bool painel = false;
  int nivel = 0;
  bool titulada = false;
  TallyVideo::Janela janela;
};

std::optional<Candidata> daMesa(const std::shared_ptr<ui::DesktopWindow>& w) {
  if (!w) return std::nullopt;
  Candidata c;
  c.visivel = w->isVisible();
  c.nivel = w->level();
  c.titulada = w->styleMask() & ui::window_style::kTitled;
  c.janela.quadro = w->frame();
  c.janela.telaCheia = w->isFullScreen();
  return c;
}

}  // namespace

bool TallyVideo::ehComando(std::string_view cmd) {
  for (auto c : kComandos)
    if (c == cmd) return true;
  return false;
}

bool TallyVideo::trazApp(std::string_view cmd) {
  for (auto c : kTrazApp)
    if (c == cmd) return true;
  return false;
}

std::shared_ptr<Task> TallyVideo::processo() { return estado().processo; }
bool TallyVideo::escondeu() { return estado().escondeu; }
std::size_t TallyVideo::leiturasAbertas() { return estado().leituras.size(); }

void TallyVideo::esquecerParaTestes() {
  auto& e = estado();
  largar();
  e.escondeu = false;
  auto leituras = e.leituras;
  for (auto& l : leituras) fecharLeitura(l);
}

std::optional<TallyVideo::Janela> TallyVideo::janelaDoApp() {
  // The main window, the key window, then every window in list order; the application's window scene
  // is among them through the AppKit window that hosts it.
  auto& mesa = ui::DesktopApplication::shared();
  std::vector<std::optional<Candidata>> candidatas;
  candidatas.push_back(daMesa(mesa.mainWindow()));
  candidatas.push_back(daMesa(mesa.keyWindow()));
  for (auto& w : mesa.windows()) candidatas.push_back(daMesa(w));
  for (auto& c : candidatas)
    if (c && c->visivel && !c->painel && c->nivel == 0 && c->titulada) return c->janela;
  return std::nullopt;
}

bool TallyVideo::lancar() {
  auto& e = estado();
  auto caminho = platform::Bundle::main()->bundlePath() / kCaminhoDoAuxiliar;
  if (!executavel(caminho)) {
    platform::logPlain("[Tallyhop] Tallyhop Vídeo não está no app");
    return false;
  }
  std::string erro;
  auto tarefa = Task::make();
  auto entrada = platform::Pipe::make(&erro);
  auto saida = entrada ? platform::Pipe::make(&erro) : std::nullopt;
  if (!entrada || !saida) {
    platform::logPlain("[Tallyhop] Tallyhop Vídeo não abriu: " + erro);
    return false;
  }
  tarefa->executablePath = caminho.string();
  tarefa->standardInput = entrada;
  tarefa->standardOutput = saida;

  auto leitura = std::make_shared<Leitura>();
  leitura->saida = saida->reading;

  std::vector<std::string> ambiente;
  for (auto& v : platform::currentEnvironment())
    if (v.rfind("__CF", 0) != 0 && v.rfind("XPC_", 0) != 0) ambiente.push_back(std::move(v));
  tarefa->environment = std::move(ambiente);

  std::weak_ptr<Leitura> fraca = leitura;
  tarefa->terminationHandler = [fraca](Task& t) { terminou(t, fraca.lock()); };

  if (!tarefa->launch(&erro)) {
    platform::logPlain("[Tallyhop] Tallyhop Vídeo não abriu: " + erro);
    return false;
  }
  // Watched only once launched: a failed launch leaves no reader behind.
  e.leituras.push_back(leitura);
  leitura->saida->setReadabilityHandler([fraca](FileHandle&, std::string_view pedaco) {
    if (auto l = fraca.lock()) ler(l, pedaco);
  });
  e.processo = tarefa;
  e.entrada = entrada->writing;
  e.escritor = LineWriter::make(e.entrada->fileDescriptor(), LineWriter::Descriptor::Own,
                                LineWriter::Limits{kLimiteDaEscrita, kTetoDaFila});
  std::weak_ptr<Task> fracaTarefa = tarefa;
  std::weak_ptr<FileHandle> fracaEntrada = e.entrada;
  e.escritor->setGoneHandler([fracaTarefa, fracaEntrada](const std::string& porque) {
    platform::logPlain("[Tallyhop] Tallyhop Vídeo não recebe mais linhas: " + porque);
    if (auto t = fracaTarefa.lock()) encerrar(t, fracaEntrada.lock());
  });
  return true;
}

// An open line the helper never took whole: the failed write of an open request, found after its answer.
// Tried once more, on a new helper unless one runs.
void TallyVideo::reenviar(const std::string& linha) {
  if (!rodando()) {
    largar();
    if (!lancar()) return;
  }
  estado().escritor->send(linha);
}

Json TallyVideo::abrir(const Json& pedidoRecebido) {
  static const Json vazio = Json::object();
  const Json& pedido = pedidoRecebido.is_object() ? pedidoRecebido : vazio;
  auto& e = estado();

  // Close. A helper judged gone is being ended already.
  if (auto f = platform::json::find(pedido, "fechar"); f && f->is_boolean() && f->get<bool>()) {
    if (rodando()) e.escritor->send(kPedidoFechar);
    return Json{{"ok", true}};
  }

  // Room state. Success means the line is queued to a live helper.
  const Json* sala = platform::json::find(pedido, "sala");
  const Json* tick = platform::json::find(pedido, "tick");
  if (sala || tick) {
    if (!rodando()) return falha("fechado");
    auto linha = linhaDe(Json{{"sala", sala ? *sala : Json(nullptr)}, {"tick", tick ? *tick : Json(nullptr)}});
    if (!linha) return falha("fechado");
    // A line too large for the helper is not written; as any write error, that is not the answer's.
    if (e.escritor->send(*linha) == LineWriter::Sent::Gone) return falha("fechado");
    return Json{{"ok", true}};
  }

  // Open.
  auto texto = [&](const char* chave, const char* padrao) {
    return platform::json::text(pedido, chave).value_or(padrao);
  };
  Json abrir = {
      {"codigo", texto("codigo", "")},      {"token", texto("token", "")},
      {"idioma", texto("idioma", "pt-BR")}, {"tema", texto("tema", "claro")},
      {"titulo", texto("titulo", "")},      {"estudo", platform::json::boolean(pedido, "estudo").value_or(false)}};
  if (auto j = janelaDoApp()) {
    const auto& q = j->quadro;
    abrir["quadro"] = Json::array({q.x, q.y, q.width, q.height});
    abrir["telaCheia"] = j->telaCheia;
  }
  if (abrir["codigo"].get_ref<const std::string&>().empty() || abrir["token"].get_ref<const std::string&>().empty())
    return falha("dados");
  auto linha = linhaDe(abrir);
  if (!linha) return falha("dados");
  // A line no helper may take fails before one is started: a helper started for it would wait for a room.
  if (!LineWriter::fits(*linha, kTetoDaFila)) return falha("escrita");

  // Handing activation to the helper has no counterpart on Linux desktops: skipped, as on older systems.
  // The line is queued; when the helper is judged gone before it has taken it whole, that is the failed
  // write, and the line goes to a new helper.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    if (!rodando()) {
      // A helper that has ended (its end not handled yet) or was judged gone gives up its input now.
      largar();
      if (!lancar()) return falha("sem-auxiliar");
    }
    std::string texto = *linha;
    bool primeira = tentativa == 0;
    auto enviada = e.escritor->send(texto, [texto, primeira] {
      if (primeira) reenviar(texto);
    });
    if (enviada == LineWriter::Sent::Queued) return Json{{"ok", true}};
    largar();
  }
  return falha("escrita");
}

}  // namespace tally::menubar
