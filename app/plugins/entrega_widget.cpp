// The main application's side of the widget hand-over: the credential in the shared keychain, the pictures
// and the record in the app group, and whether the widget's timelines must be reloaded.
#include <atomic>
#include <functional>
#include <utility>

#include "app/plugins/barra.hpp"
#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/text.hpp"
#include "platform/security/keychain.hpp"
#include "platform/ui/widget_center.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/servidor.hpp"

namespace tally {

namespace json = platform::json;
namespace keychain = platform::keychain;

namespace {

// Page argument -> file in the group, in the order they are handled.
const std::pair<const char*, const char*> kImagens[] = {
    {"chacaraPng", "chacara.png"},
    {"cidadePng", "cidade.png"},
    {"terrenoPng", "terreno.png"},
    {"plantaPng", "planta.png"},
    {"plantaAdultaPng", "planta-adulta.png"},
};
// What sign-out deletes, in order.
const char* const kArquivosDaConta[] = {"chacara.png", "cidade.png",        "terreno.png",
                                        "planta.png",  "planta-adulta.png", "fora.json"};
// Record fields the watch mirrors.
const char* const kCamposDoWatch[] = {"hojeMin",   "metaMin", "streak",  "semana",
                                      "semanaRot", "hojeIdx", "focoMin", "idioma"};

// The last keychain status from gravarCredencial; a failure is logged only when the status differs
// from the previous one, so repeated identical failures log once.
std::atomic<std::int32_t> gUltimoStatus{0};

// Fingerprint used to skip rewriting a picture whose page text has not changed; equal texts give
// equal values.
std::uint64_t hashDoTexto(const std::string& texto) { return std::hash<std::string>{}(texto); }

}  // namespace

// ---- Credential

void gravarCredencial(const std::optional<std::string>& base, const std::optional<std::string>& token) {
  // A missing or empty token or base signs the widget out: the stored item is removed, but only
  // when one can be read.
  if (!token || token->empty() || !base || base->empty()) {
    if (lerCredencial()) keychain::remove(consultaDaCredencial());
    return;
  }
  CredencialDoWidget nova{{"base", *base}, {"token", *token}};
  // An identical credential is not rewritten.
  if (lerCredencial() == nova) return;
  // The new item replaces the old one in a single write. When that write fails the old item goes too:
  // after an account switch the widget must not go on fetching with the other account's token, so it
  // shows signed out instead.
  platform::Bytes dados = json::toBytes(json::dump(Json{{"base", *base}, {"token", *token}}));
  std::int32_t status = keychain::update(consultaDaCredencial(), dados);
  // update reports ItemNotFound when no item exists yet, and only then is the item added.
  if (status == keychain::ItemNotFound) status = keychain::add(consultaDaCredencial(), dados);
  if (status != keychain::Success) keychain::remove(consultaDaCredencial());
  // exchange stores the new status and returns the previous one for the comparison.
  if (gUltimoStatus.exchange(status) != status && status != keychain::Success)
    logNativo().error("widget: token não gravado no Keychain do grupo (" + std::to_string(status) + ")");
}

// ---- Comparison of records

std::optional<std::string> formaDeComparacao(const Json& dados, double agora) {
  if (!dados.is_object()) return std::nullopt;
  auto fase = json::text(dados, "focoFase");
  double fim = json::real(dados, "focoFim").value_or(0);
  // A running phase is one that has not ended, is not paused and ends more than a second after
  // now.
  bool rodando = fase && *fase != "fim" && json::boolean(dados, "focoPausado") != true && fim > agora + 1000;
  Json forma = dados;
  forma.erase("atualizado");
  if (rodando)
    for (const char* campo : {"hojeMin", "semanaMin", "semana", "dias", "pct"}) forma.erase(campo);
  return json::dump(forma);  // objects keep their keys sorted
}

bool registroMudou(const std::optional<std::string>& forma, const std::optional<std::string>& atual,
                   const std::optional<std::string>& ultimoSemHora, const std::optional<std::string>& ultimoGravado) {
  // A change is reported when either form is missing, when the comparable form differs, or when
  // the file no longer holds the bytes last written here.
  return !forma || !ultimoSemHora || *forma != *ultimoSemHora || atual != ultimoGravado;
}

// ---- Pictures

bool TallyNativoPlugin::gravarImagem(const std::optional<std::string>& texto, const std::string& nome) {
  // entrega_ serialises picture writes with the other hand-over paths; the ComTrava variant
  // expects it to be held already.
  std::lock_guard lock(entrega_);
  return gravarImagemComTrava(texto, nome);
}

bool TallyNativoPlugin::gravarImagemComTrava(const std::optional<std::string>& texto, const std::string& nome) {
  if (!texto) return false;
  // Expects a data URL: everything after the first "base64," is decoded.
  std::size_t marca = texto->find("base64,");
  if (marca == std::string::npos) return false;
  auto bytes = platform::decodeBase64(std::string_view(*texto).substr(marca + 7));
  if (!bytes) return false;
  auto arquivo = urlNoGrupo(nome);
  if (!arquivo) return false;
  std::uint64_t h = hashDoTexto(*texto);
  std::error_code ec;
  bool jaGravado = comEstado([&](Estado& e) {
    auto it = e.ultimoPng.find(nome);
    return it != e.ultimoPng.end() && it->second == h;
  });
  // Skipped only when the same text was written before and the file still exists, so a deleted
  // file is written again.
  if (jaGravado && platform::fs::exists(*arquivo, ec)) return false;
  if (!platform::writeFileAtomically(*arquivo, *bytes)) return false;
  // The hash is recorded only after a successful write.
  comEstado([&](Estado& e) { e.ultimoPng[nome] = h; });
  // Names starting with "planta", that is planta.png and planta-adulta.png, also go to the watch.
  if (nome.rfind("planta", 0) == 0) enviarPlantaAoWatch(nome, *arquivo, h);
  return true;
}

// ---- Record

void TallyNativoPlugin::gravarWidgetComTrava(const PluginCallRef& call) {
  // The credential is touched only when the call has a token argument; an empty token then signs
  // out.
  if (auto token = call->getString("token")) gravarCredencial(call->getString("base"), token);

  bool mudou = false;
  for (const auto& [argumento, arquivo] : kImagens)
    mudou = gravarImagemComTrava(call->getString(argumento), arquivo) || mudou;

  if (auto dados = call->getObject("dados")) {
    std::string bytes = json::dump(*dados);
    std::optional<std::string> atual;
    // The file's bytes before the new write, so registroMudou can tell whether something else
    // wrote it.
    if (auto url = urlDoWidgetJson()) atual = platform::readFile(*url);
    auto forma = formaDeComparacao(*dados, platform::nowMs());
    comEstado([&](Estado& e) {
      mudou = registroMudou(forma, atual, e.ultimoSemHora, e.ultimoGravado) || mudou;
      e.ultimoSemHora = forma;
      e.ultimoGravado = bytes;
    });
    // Written on every call with dados; only the reload depends on mudou.
    gravarDados(bytes, Gravador::Pagina);

    Json paraOWatch = Json::object();
    for (const char* campo : kCamposDoWatch)
      if (const Json* v = json::find(*dados, campo)) paraOWatch[campo] = *v;
    // semConta is always sent, false when absent.
    paraOWatch["semConta"] = json::boolean(*dados, "semConta").value_or(false);
    enviarEstadoWatch(paraOWatch);
  }

  if (mudou) platform::reloadAllWidgetTimelines();
}

// ---- Script methods

void TallyNativoPlugin::widget(const PluginCallRef& call) {
  {
    std::lock_guard lock(entrega_);
    gravarWidgetComTrava(call);
  }
  call->resolve();
}

void TallyNativoPlugin::atividade(const PluginCallRef& call) {
  if (gravarImagem(call->getString("plantaPng"), "planta.png")) platform::reloadAllWidgetTimelines();
  call->resolve(Json{{"ok", false}});
}

void TallyNativoPlugin::encerrarAtividadeComTrava(const PluginCallRef& call) {
  // With soEncerradas true, nothing is sent to the watch.
  if (!call->getBool("soEncerradas").value_or(false)) {
    std::lock_guard lock(mutex_);
    estado_.estadoWatch.erase("fase");
    enviarEstadoWatchComTrava(estado_, Json::object());
  }
  call->resolve();
}

void TallyNativoPlugin::encerrarAtividade(const PluginCallRef& call) {
  std::lock_guard lock(entrega_);
  encerrarAtividadeComTrava(call);
}

void TallyNativoPlugin::limparForaDoApp(const PluginCallRef& call) {
  std::lock_guard lock(entrega_);
  // Files are deleted only when the group container can be reached.
  if (platform::containerForGroup(kGrupo)) {
    for (const char* nome : kArquivosDaConta) {
      std::error_code ec;
      if (auto arquivo = urlNoGrupo(nome)) platform::fs::remove(*arquivo, ec);
    }
  }
  gravarCredencial(std::nullopt, std::nullopt);
  std::string idioma = "pt";
  if (auto dados = call->getObject("dados")) idioma = json::text(*dados, "idioma").value_or("pt");
  comEstado([&](Estado& e) {
    e.ultimoPng.clear();
    e.fimWatch.reset();
    e.estadoWatch = estadoWatchInicial();
    e.estadoWatch["idioma"] = idioma;
  });
  auto eu = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());
  // The menu bar is told on the main queue, after this call has run, using the idioma stored just
  // above.
  platform::DispatchQueue::main().async([eu] { eu->avisarBarraSemConta(); });
  // The call's own record, if any, is then written, and the watch phase is cleared, all under
  // entrega_.
  gravarWidgetComTrava(call);
  encerrarAtividadeComTrava(call);
}

void TallyNativoPlugin::avisarBarraSemConta() {
  auto barra = pluginDaBarra();
  if (!barra) return;
  Json idioma = comEstado([](Estado& e) {
    const Json* v = json::find(e.estadoWatch, "idioma");
    // Falls back to pt when the stored state has no idioma.
    return v ? *v : Json("pt");
  });
  barra->perform("atualizar:", platform::rt::Value(Json{{"idioma", idioma}, {"semConta", true}}));
}

void TallyNativoPlugin::pushAtividade(const PluginCallRef& call) {
  auto& padrao = platform::UserDefaults::standard();
  auto writer = call->getString("writer");
  // The writer is kept only when ativo is true and a writer is given; otherwise it is removed.
  if (call->getBool("ativo").value_or(false) && writer)
    padrao.set("tallyPushWriter", *writer);
  else
    padrao.remove("tallyPushWriter");
  call->resolve();
}

}  // namespace tally
