// The device's identity, its signing key and its clocks, for the page to prove that requests come from
// this machine.
#include <cstdlib>
#include <mutex>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/text.hpp"
#include "platform/security/device_key.hpp"
#include "platform/ui/device.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

using platform::Json;
using platform::PluginCallRef;
namespace keychain = platform::keychain;

// ---- Identity and clocks

void TallyNativoPlugin::aparelho(const PluginCallRef& call) {
  std::string id;
  if (const char* simulado = std::getenv("SIMULATOR_MODEL_IDENTIFIER"))
    id = simulado;
  else
    id = platform::sys::machine();
  platform::DispatchQueue::main().async([call, id] {
    const auto& d = platform::ui::currentDevice();
    call->resolve(Json{{"modelo", d.model}, {"id", id}, {"sistema", d.systemName}, {"versao", d.systemVersion}});
  });
}

std::string textoDoBoot(std::optional<platform::sys::BootTime> boot) {
  if (!boot) return "0";
  return std::to_string(boot->seconds) + "." + std::to_string(boot->microseconds);
}

const std::string& momentoDoBoot() {
  static const std::string* texto = new std::string(textoDoBoot(platform::sys::bootTime()));
  return *texto;
}

void TallyNativoPlugin::relogio(const PluginCallRef& call) {
  double mono = static_cast<double>(platform::sys::bootClockNanoseconds()) / 1'000'000.0;
  call->resolve(Json{{"mono", mono}, {"boot", momentoDoBoot()}});
}

// ---- Device key

ChaveDoAparelho obterChaveDoAparelho() {
  keychain::PrivateKeyRef chave;
  keychain::Status busca = keychain::copyPrivateKey(kEtiquetaDaChave, &chave);
  if (busca == keychain::Success && chave) return {chave, platform::UserDefaults::standard().boolean(kChaveEnclave)};
  // A key that cannot be read now may be the one the server knows: it stays, and the call fails as it
  // would without a keychain.
  if (busca != keychain::ItemNotFound && busca != keychain::Decode) {
    logNativo()("chave do aparelho: leitura falhou (" + std::to_string(busca) + "), a chave fica como está");
    return {};
  }
  // An item under the tag that is no P-256 private key would stand in the new key's place for good: a new
  // key takes its place, or on any failure it stays as it was.
  const bool danificada = busca == keychain::Decode;
  ChaveDoAparelho feita;
  keychain::Status status = keychain::ItemNotFound;
  // Made in the Secure Enclave first, else in the keychain.
  for (bool enclave : {true, false}) {
    keychain::KeyAttributes atributos;
    atributos.applicationTag = kEtiquetaDaChave;
    atributos.permanent = true;
    atributos.secureEnclave = enclave;
    status = danificada ? keychain::replaceDamagedKey(atributos, &chave) : keychain::createRandomKey(atributos, &chave);
    if (status == keychain::Success && chave) {
      platform::UserDefaults::standard().set(kChaveEnclave, enclave);
      feita = {chave, enclave};
      break;
    }
  }
  if (danificada && feita.chave)
    logNativo()("chave do aparelho ilegível: substituída por uma nova (" + std::to_string(status) + ")");
  else if (danificada)
    logNativo()("chave do aparelho ilegível: a nova não foi guardada (" + std::to_string(status) +
                "), o item fica como está");
  return feita;
}

std::optional<platform::Bytes> exportarChavePublica(const keychain::PrivateKey& chave) {
  auto ponto = chave.publicKeyX963();
  if (!ponto) return std::nullopt;
  platform::Bytes der(kPrefixoDaChavePublica.begin(), kPrefixoDaChavePublica.end());
  der.insert(der.end(), ponto->begin(), ponto->end());
  return der;
}

namespace {
// Two first calls at once make one key, not two.
std::mutex& mutexDaChave() {
  static auto* m = new std::mutex();
  return *m;
}
}  // namespace

void TallyNativoPlugin::chaveAparelho(const PluginCallRef& call) {
  ChaveDoAparelho c;
  {
    std::lock_guard lock(mutexDaChave());
    c = obterChaveDoAparelho();
  }
  auto publica = c.chave ? exportarChavePublica(*c.chave) : std::nullopt;
  if (!publica) return static_cast<void>(call->reject("sem chave"));
  call->resolve(Json{{"public_key", platform::encodeBase64(*publica)}, {"enclave", c.enclave}});
}

void TallyNativoPlugin::assinar(const PluginCallRef& call) {
  auto mensagem = call->getString("mensagem");
  if (!mensagem) return static_cast<void>(call->reject("sem assinatura"));
  if (mensagem->size() > kMaiorMensagem) {
    logNativo()("assinar: mensagem de " + std::to_string(mensagem->size()) + " bytes recusada (o limite é " +
                std::to_string(kMaiorMensagem) + ")");
    return static_cast<void>(call->reject("sem assinatura"));
  }
  ChaveDoAparelho c;
  {
    std::lock_guard lock(mutexDaChave());
    c = obterChaveDoAparelho();
  }
  auto assinatura = c.chave ? c.chave->signMessageSHA256(*mensagem) : std::nullopt;
  if (!assinatura) return static_cast<void>(call->reject("sem assinatura"));
  call->resolve(Json{{"assinatura", platform::encodeBase64(*assinatura)}});
}

}  // namespace tally
