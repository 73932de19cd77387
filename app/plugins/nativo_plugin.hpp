#pragma once
// TallyNativoPlugin, the page's main native plugin ("TallyNativo"): its method table, its stored state,
// the load step that turns the plug-ins' notifications into page events, and the pending-action queue.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"
#include "platform/security/device_key.hpp"
#include "platform/ui/device.hpp"
#include "platform/ui/watch_session.hpp"
#include "platform/web/plugin.hpp"
#include "platform/web/web_auth_session.hpp"

namespace tally {

using platform::Json;
using platform::PluginCallRef;

// In-process notifications the plugin observes (default centre, any sender).
const std::string& TallyAcaoDaAtividade();
inline constexpr const char* kTallyTelaMac = "TallyTelaMac";
inline constexpr const char* kTallyVideoSala = "TallyVideoSala";

// The pending-action queue in the app group's suite.
inline constexpr std::string_view kChaveFilaAcoes = "tallyFilaAcoes";
inline constexpr double kIdadeMaximaNaFila = 600000;  // ms

// The method table, in its order.
inline constexpr std::array<const char*, 28> kMetodosDoNativo = {
    "atividade",  "encerrarAtividade", "acaoFeita",    "pushAtividade", "widget",        "prints",   "testarIntent",
    "aparelho",   "watchFim",          "watchSala",    "corJanela",     "fotoTela",      "temaMac",  "abaMac",
    "barraMac",   "opcoesMac",         "telaCheiaMac", "videoMac",      "appleWeb",      "midiaMac", "limparForaDoApp",
    "armarSinal", "foraDoApp",         "estadoTela",   "relogio",       "chaveAparelho", "assinar",  "eventosOffline"};

// Apple sign-in on the web: the one host it opens, and the application's own scheme it returns under.
inline constexpr std::string_view kHostDoLoginApple = "appleid.apple.com";
inline constexpr const char* kEsquemaDoApp = "tallyhop";

// The device key: its application tag, the defaults key of where it was made, the fixed DER prefix of
// an EC P-256 SubjectPublicKeyInfo, and the largest message signed.
inline constexpr const char* kEtiquetaDaChave = "com.tallyhop.foco.chave";
inline constexpr const char* kChaveEnclave = "th.foco.enclave";
inline constexpr std::array<std::uint8_t, 26> kPrefixoDaChavePublica = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
inline constexpr std::size_t kMaiorMensagem = 1u << 20;

class TallyNativoPlugin : public platform::Plugin,
                         public platform::WatchSessionDelegate,
                         public platform::WebAuthPresentationContextProvider {
 public:
  TallyNativoPlugin();
  // The constructor the host runtime uses when it makes plugins itself.
  TallyNativoPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador, std::string nome);

  void load() override;

  // Stored state. It is touched from the calling thread of the script methods and from main-queue work,
  // so every access goes through comEstado, under the plugin's lock (`f` must not call back into it).
  struct Estado {
    Json estadoWatch;                                     // the state mirrored to the watch
    std::optional<Json> fimWatch;                         // the end-of-session screen request
    std::map<std::string, std::uint64_t> ultimoPngWatch;  // per picture: hash last handed to the watch
    std::map<std::string, std::uint64_t> ultimoPng;       // per picture: hash last written to the group
    std::optional<std::string> ultimoSemHora;             // comparison form of the last record handed over
    std::optional<std::string> ultimoGravado;             // the last record JSON written
  };
  template <class F>
  auto comEstado(F&& f) {
    std::lock_guard lock(mutex_);
    return f(estado_);
  }

  // ---- Script methods
  void acaoFeita(const PluginCallRef& call);
  void eventosOffline(const PluginCallRef& call);
  void armarSinal(const PluginCallRef& call);
  void foraDoApp(const PluginCallRef& call);
  void estadoTela(const PluginCallRef& call);
  void testarIntent(const PluginCallRef& call);
  void prints(const PluginCallRef& call);
  // Menu-bar plug-in bridge.
  void barraMac(const PluginCallRef& call);
  void opcoesMac(const PluginCallRef& call);
  void videoMac(const PluginCallRef& call);
  // Widget hand-over.
  void widget(const PluginCallRef& call);
  void atividade(const PluginCallRef& call);
  void encerrarAtividade(const PluginCallRef& call);
  void limparForaDoApp(const PluginCallRef& call);
  void pushAtividade(const PluginCallRef& call);
  // Watch link.
  void watchFim(const PluginCallRef& call);
  void watchSala(const PluginCallRef& call);
  // Window services (janela.cpp).
  void telaCheiaMac(const PluginCallRef& call);
  void corJanela(const PluginCallRef& call);
  void temaMac(const PluginCallRef& call);
  void abaMac(const PluginCallRef& call);
  void fotoTela(const PluginCallRef& call);
  void midiaMac(const PluginCallRef& call);
  // Stores the theme choice and applies it (the theme menu command calls it too).
  static void guardarTema();
  // Device identity, key and clocks.
  void aparelho(const PluginCallRef& call);
  void relogio(const PluginCallRef& call);
  void chaveAparelho(const PluginCallRef& call);
  void assinar(const PluginCallRef& call);
  // Apple sign-in on the web.
  void appleWeb(const PluginCallRef& call);
  std::shared_ptr<platform::ui::Window> presentationAnchor(platform::WebAuthenticationSession& session) override;
  // The sign-in in progress (main thread).
  std::shared_ptr<platform::WebAuthenticationSession> sessaoApple;

  // Merges `extra` into estadoWatch and offers the state to the watch where one can take it.
  void enviarEstadoWatch(const Json& extra);
  // Hands a plant picture just written to the group to the watch, once per picture text.
  void enviarPlantaAoWatch(const std::string& nome, const platform::fs::path& arquivo, std::uint64_t hash);
  // Writes the picture after "base64," in `texto` to the group as `nome`, unless this process already
  // wrote that text there; whether it wrote.
  bool gravarImagem(const std::optional<std::string>& texto, const std::string& nome);
  // Tells the menu-bar plug-in that the user signed out (main queue).
  void avisarBarraSemConta();

  // Watch session delegate.
  void watchActivationDidComplete(platform::WatchSession& session, platform::WatchActivationState state,
                                  const std::optional<std::string>& error) override;
  void watchSessionDidDeactivate(platform::WatchSession& session) override;
  void watchDidReceiveMessage(platform::WatchSession& session, const Json& message) override;
  void watchDidReceiveUserInfo(platform::WatchSession& session, const Json& userInfo) override;

 private:
  void preparar();
  void receberDoWatch(const Json& mensagem);
  void enviarEstadoWatchComTrava(Estado& e, const Json& extra);
  void gravarWidgetComTrava(const PluginCallRef& call);
  bool gravarImagemComTrava(const std::optional<std::string>& texto, const std::string& nome);
  void encerrarAtividadeComTrava(const PluginCallRef& call);
  std::mutex mutex_;
  Estado estado_;
  // Holds one hand-over (read, compare, write) apart from another.
  std::mutex entrega_;
};

// The widget record's comparison form at `agora` (ms): without `atualizado` and, while a phase runs, without
// the fields that phase changes by itself; JSON with sorted keys.
std::optional<std::string> formaDeComparacao(const Json& dados, double agora);
// Whether the widget must be reloaded for a record handed over.
bool registroMudou(const std::optional<std::string>& forma, const std::optional<std::string>& atual,
                   const std::optional<std::string>& ultimoSemHora, const std::optional<std::string>& ultimoGravado);
// Writes, keeps or deletes the widget credential {base, token} in the shared keychain.
void gravarCredencial(const std::optional<std::string>& base, const std::optional<std::string>& token);

// The watch state every plugin starts from (and sign-out restores).
Json estadoWatchInicial();

// Whether `url` is an address on the Apple sign-in host: "https", the host as the whole authority.
bool enderecoDoLoginApple(std::string_view url);

// The device key from the keychain, made when there is none, and whether it lives in the Secure Enclave.
struct ChaveDoAparelho {
  platform::keychain::PrivateKeyRef chave;
  bool enclave = false;
};
ChaveDoAparelho obterChaveDoAparelho();
// The public key as DER SubjectPublicKeyInfo: the fixed prefix, then the uncompressed point.
std::optional<platform::Bytes> exportarChavePublica(const platform::keychain::PrivateKey& chave);
// The boot time as "seconds.microseconds" ("0" when unknown); momentoDoBoot is it, once per process.
std::string textoDoBoot(std::optional<platform::sys::BootTime> boot);
const std::string& momentoDoBoot();

// The queue: prune with the time `agora` (ms since 1970) and give the kept entries; remove every entry
// whose `id` is `id`. Each is one read-modify-write that no other queue sequence of the process interleaves.
std::vector<Json> podarFila(double agora);
void removerDaFila(const std::string& id);

}  // namespace tally
