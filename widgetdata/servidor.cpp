/*
 * Each refresh makes one shared Atualizacao that holds a serial queue, a dispatch group and a
 * changed flag. The summary request (when asked) and the status request each enter the group
 * before they start. Every way out of them, whether skipped, unsent or answered, passes through
 * registrarMudanca, which sets the flag on the queue and leaves the group. An answer counts only
 * as a 200 JSON object whose sender's token still matches the keychain. Status answers are
 * normalized into fora.json, and summary answers are merged into the freshly read record.
 */
#include "widgetdata/servidor.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/log.hpp"
#include "platform/net/url_session.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"

namespace tally {

namespace json = platform::json;

namespace {

// Paths appended to the credential's "base" to form each request URL.
constexpr const char* kCaminhoStatus = "/api/pomodoro/widget/status";
constexpr const char* kCaminhoResumo = "/api/pomodoro/jardim/resumo";
// Passed unchanged as each request's timeoutInterval: the status request waits 6 and the summary
// request 10.
constexpr double kEsperaStatus = 6, kEsperaResumo = 10;

// What one call holds: its queue, its group and whether any request wrote its file.
struct Atualizacao {
  // Serial, so the completions' writes to mudou and the final read in notify never overlap.
  platform::DispatchQueue fila{"th.widget.rede"};
  platform::DispatchGroup grupo;
  bool mudou = false;
};
using Chamada = std::shared_ptr<Atualizacao>;

using Resposta = std::optional<platform::HTTPURLResponse>;

// Every ending of a request passes here exactly once.
void registrarMudanca(const Chamada& a, bool escrito) {
  // The flag is set synchronously before leave(), so once the group empties, notify sees every
  // write.
  a->fila.sync([&] {
    if (escrito) a->mudou = true;
  });
  a->grupo.leave();
}

// A text a URL can be made of: no blanks, controls or characters outside the URL set, and every "%"
// starting an escape.
bool pareceURL(const std::string& s) {
  static const std::string_view kPermitidos =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // The "%" needs two more characters, both hex. "a%41" passes (i=1, 3 < 4), while "a%4" fails
      // (3 >= 3).
      if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        return false;
      // Skips the two hex digits just checked.
      i += 2;
    } else if (kPermitidos.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The answer's JSON object when it is a 200 with a body for the user the request was sent for.
std::optional<Json> objetoAceito(const std::optional<std::string>& corpo, long codigo,
                                 const std::string& tokenEnviado) {
  if (codigo != 200 || !corpo) return std::nullopt;
  auto j = json::parse(*corpo);
  if (!j || !j->is_object()) return std::nullopt;
  // An answer for a user who signed out or changed account meanwhile is dropped.
  auto credencial = lerCredencial();
  // "token" is always present here because lerCredencial rejects a credential without one.
  if (!credencial || credencial->at("token") != tokenEnviado) return std::nullopt;
  return j;
}

// Sends GET base + caminho with the credential; the completion gets the answer and the token sent.
// False (after logging `semCredencial`) when there is no credential or no URL to send to.
bool enviar(const char* caminho, double espera, const char* semCredencial,
            std::function<void(std::optional<std::string>, long, const std::string&)> receber) {
  auto credencial = lerCredencial();
  std::optional<std::string> url;
  // A missing "base", or a base plus path that fails pareceURL, leaves url empty and the request
  // unsent.
  if (credencial) {
    if (auto base = credencial->find("base"); base != credencial->end() && pareceURL(base->second + caminho))
      url = base->second + caminho;
  }
  if (!url) {
    logNativo()(semCredencial);
    return false;
  }
  // url is only set inside the credential branch, so the credential is present here.
  const std::string token = credencial->at("token");
  platform::URLRequest pedido;
  pedido.url = *url;
  pedido.timeoutInterval = espera;
  pedido.cachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
  pedido.setValue("Bearer " + token, "Authorization");
  pedido.setValue("tallyhop", "X-App");
  auto tarefa = platform::URLSession::shared().dataTask(
      std::move(pedido), [token, receber = std::move(receber)](std::optional<std::string> corpo, Resposta resposta,
                                                               std::optional<platform::URLError>) {
        // The transport error itself says nothing more than the missing response.
        receber(std::move(corpo), resposta ? resposta->statusCode : 0, token);
      });
  // No task means no completion, so the caller has to leave the group itself.
  if (!tarefa) return false;
  tarefa->resume();
  return true;
}

void receberStatus(const Chamada& a, const std::optional<std::string>& corpo, long codigo,
                   const std::string& tokenEnviado) {
  logNativo()("widget: foco de fora → HTTP " + std::to_string(codigo));
  bool escrito = false;
  if (auto resposta = objetoAceito(corpo, codigo, tokenEnviado)) {
    if (auto url = urlDoForaJson()) {
      Json fora = normalizarStatus(*resposta, platform::nowMs());
      escrito = platform::writeFileAtomically(*url, json::dump(fora));
    }
  }
  registrarMudanca(a, escrito);
}

void pedirStatus(const Chamada& a) {
  TallyWidgetDados d = lerDados();
  std::optional<Json> foraAntigo = lerForaJson();
  // A skipped fetch still ends the request once, as unwritten.
  if (!deveBuscarStatus(foraAntigo, platform::nowMs(), d)) {
    registrarMudanca(a, false);
    return;
  }
  bool enviado = enviar(kCaminhoStatus, kEsperaStatus, "widget: foco de fora sem credencial",
                        [a](std::optional<std::string> corpo, long codigo, const std::string& token) {
                          receberStatus(a, corpo, codigo, token);
                        });
  // The completion will never run, so this is the only leave for this enter.
  if (!enviado) registrarMudanca(a, false);
}

void receberResumo(const Chamada& a, const std::optional<std::string>& corpo, long codigo,
                   const std::string& tokenEnviado) {
  logNativo()("widget: resumo → HTTP " + std::to_string(codigo));
  bool escrito = false;
  if (auto resposta = objetoAceito(corpo, codigo, tokenEnviado)) {
    // The stored record may have changed while the request was out.
    if (auto novo = mesclarResumo(*resposta, platform::nowMs(), lerDados()))
      escrito = gravarDados(*novo, Gravador::Resumo);
  }
  registrarMudanca(a, escrito);
}

void pedirResumo(const Chamada& a) {
  bool enviado = enviar(kCaminhoResumo, kEsperaResumo, "widget: resumo sem credencial",
                        [a](std::optional<std::string> corpo, long codigo, const std::string& token) {
                          receberResumo(a, corpo, codigo, token);
                        });
  if (!enviado) registrarMudanca(a, false);
}

}  // namespace

const platform::keychain::Query& consultaDaCredencial() {
  // Built once on first use; the lambda runs a single time.
  static const platform::keychain::Query consulta = [] {
    platform::keychain::Query q;
    q.itemClass = "genp";
    q.account = "th.widget.auth";
    q.accessGroup = std::string(kGrupo);
    q.useDataProtectionKeychain = true;
    return q;
  }();
  return consulta;
}

std::optional<CredencialDoWidget> lerCredencial() {
  platform::Bytes dados;
  // Any keychain result other than Success reads as no credential.
  if (platform::keychain::copyMatching(consultaDaCredencial(), &dados) != platform::keychain::Success)
    return std::nullopt;
  auto j = json::parse(dados);
  if (!j || !j->is_object()) return std::nullopt;
  CredencialDoWidget c;
  for (auto it = j->begin(); it != j->end(); ++it) {
    // One non-text value rejects the whole credential.
    if (!it.value().is_string()) return std::nullopt;
    c.emplace(it.key(), it.value().get<std::string>());
  }
  auto token = c.find("token");
  if (token == c.end() || token->second.empty()) return std::nullopt;
  return c;
}

bool sessaoLocalAtiva(double agoraMs, const TallyWidgetDados& d) {
  // Advances the phase first, so a phase that ended before `agoraMs` is judged in its next state.
  TallyWidgetDados r = avancarFase(d, agoraMs);
  if (!r.focoFase || *r.focoFase == "fim") return false;
  if (r.focoPausado) return true;
  // A running session needs an end still ahead; a missing focoFim counts as 0 and so as ended.
  return r.focoFim.value_or(0) > agoraMs;
}

bool deveBuscarStatus(const std::optional<Json>& foraAntigo, double agoraMs, const TallyWidgetDados& d) {
  // With no fora.json, or no real "buscado", the last fetch counts as instant 0, which is usually
  // over 20000 ms ago.
  const double buscado = foraAntigo ? realDe(json::find(*foraAntigo, "buscado")).value_or(0.0) : 0.0;
  if (d.semConta) return false;
  if (sessaoLocalAtiva(agoraMs, d)) return false;
  // Written under 5000 ms ago, or times that do not compare (not finite).
  if (!(agoraMs - d.atualizado >= 5000)) return false;
  if (agoraMs - buscado >= 20000) return true;
  // For example, with buscado 50000, agora 60000 and atualizado 55000, the fetch is only 10000 ms
  // old but predates the write, so it fetches.
  return d.atualizado > buscado;
}

std::optional<TallyWidgetDados> mesclarResumo(const Json& resposta, double agoraMs, const TallyWidgetDados& d) {
  if (d.semConta || !d.dias || !std::isfinite(agoraMs)) return std::nullopt;
  auto doServidor = inteiroDe(json::find(resposta, "foco_hoje_min"));
  if (!doServidor) return std::nullopt;
  const std::string hoje = chaveDoDia(agoraMs);
  std::int64_t guardado = 0;
  // Today's stored count comes from hojeMin when the record is on today, else from dias, else 0.
  if (d.dia == hoje) {
    guardado = d.hojeMin;
  } else if (auto it = d.dias->find(hoje); it != d.dias->end()) {
    guardado = it->second;
  }
  // The server never lowers today's count.
  const std::int64_t novo = std::max(*doServidor, guardado);
  TallyWidgetDados r = d;
  (*r.dias)[hoje] = novo;
  r.hojeMin = novo;
  r.dia = hoje;
  // A missing or non-integer streak or saldo keeps the record's value.
  r.streak = inteiroDe(json::find(resposta, "streak")).value_or(d.streak);
  r.sementes = inteiroDe(json::find(resposta, "saldo")).value_or(d.sementes);
  r.atualizado = agoraMs;
  return r;
}

void atualizarDoServidor(bool comResumo, std::function<void(bool mudou)> concluir) {
  auto a = std::make_shared<Atualizacao>();
  // Each enter comes before its request starts, because a request may leave synchronously. notify
  // is registered only after both enters.
  if (comResumo) {
    a->grupo.enter();
    pedirResumo(a);
  }
  a->grupo.enter();
  pedirStatus(a);
  // The closure holds `a`, which keeps the queue, group and flag alive until concluir runs.
  a->grupo.notify(a->fila, [a, concluir = std::move(concluir)] { concluir(a->mudou); });
}

}  // namespace tally
