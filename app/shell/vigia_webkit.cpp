/*
 * Keeps this process's WebKit children from idle exit by marking them dirty on a repeating main
 * run-loop timer. The two system calls are found by name through SistemaDoVigia and cached in one
 * process-wide Vigia, together with the timer and the set of pids already marked. Each pass lists
 * every pid and keeps those this process is responsible for whose path contains
 * "/com.apple.WebKit.". It marks only the ones not yet marked, then drops marked pids that were no
 * longer seen.
 */
#include "app/shell/vigia_webkit.hpp"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/text.hpp"
#include "platform/runtime/process_info.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace {

using Responsavel = std::int32_t (*)(std::int32_t);
using MarcarSujo = int (*)(std::int32_t, bool);

// At most 8192 pids are read per pass.
constexpr int kMaxPids = 8192;
constexpr std::uint32_t kTamanhoDoCaminho = 1024;
constexpr int kEAlready = 37;  // the system's "operation already in progress"

// Main thread only, like everything of the keeper.
struct Vigia {
  SistemaDoVigia sistema;
  platform::TimerRef timer;
  std::set<std::int32_t> marcados;
  // The optional separates "not yet looked up" from "looked up and missing" (a stored null), so a
  // missing symbol is never searched for again.
  std::optional<Responsavel> responsavel;
  std::optional<MarcarSujo> marcar;
};

Vigia& vigia() {
  static auto* v = new Vigia();
  return *v;
}

SistemaDoVigia sistema() {
  SistemaDoVigia s = vigia().sistema;
  // Each unset function falls back to the system's own, while set ones are kept, so a test can
  // replace just one.
  if (!s.proprioPid) s.proprioPid = [] { return static_cast<std::int32_t>(::getpid()); };
  if (!s.listarPids) s.listarPids = platform::rt::listAllPids;
  if (!s.caminhoDoPid) s.caminhoDoPid = platform::rt::pidPath;
  if (!s.simbolo) s.simbolo = platform::rt::globalSymbol;
  return s;
}

Responsavel responsavel() {
  auto& v = vigia();
  if (!v.responsavel)
    v.responsavel = reinterpret_cast<Responsavel>(sistema().simbolo("responsibility_get_pid_responsible_for_pid"));
  return *v.responsavel;
}

MarcarSujo marcarSujo() {
  auto& v = vigia();
  if (!v.marcar) v.marcar = reinterpret_cast<MarcarSujo>(sistema().simbolo("proc_set_dirty"));
  return *v.marcar;
}

std::string_view ultimoComponente(std::string_view caminho) {
  auto barra = caminho.rfind('/');
  return barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
}

}  // namespace

void definirSistemaDoVigia(SistemaDoVigia s) { vigia().sistema = std::move(s); }

void iniciarVigiaWebKit() {
  auto& v = vigia();
  // A second start returns here. If either call is missing, no timer is made and vigiaWebKitLigado
  // stays false.
  if (v.timer) return;
  if (!responsavel()) return;
  if (!marcarSujo()) return;
  // The timer repeats every 15 s. A pass also runs at once, so the first marks do not wait for it.
  v.timer = platform::RunLoop::main().schedule(15.0, true, [](platform::Timer&) { marcarWebKit(); }, 5.0);
  marcarWebKit();
}

void marcarWebKit() {
  auto& v = vigia();
  Responsavel responsavelPor = responsavel();
  MarcarSujo marcar = marcarSujo();
  if (!responsavelPor || !marcar) return;
  SistemaDoVigia s = sistema();
  const std::int32_t eu = s.proprioPid();
  std::vector<std::int32_t> pids(kMaxPids, 0);
  // The buffer size is passed in bytes: 8192 × 4 = 32768.
  const int n = s.listarPids(pids.data(), static_cast<int>(pids.size() * sizeof(std::int32_t)));
  std::vector<char> caminho(kTamanhoDoCaminho, 0);
  std::set<std::int32_t> vistos;
  for (int i = 0; i < std::min(n, kMaxPids); ++i) {
    const std::int32_t p = pids[static_cast<std::size_t>(i)];
    // Skips non-positive entries, this process itself, and processes whose responsible process is
    // not this one.
    if (p <= 0 || p == eu || responsavelPor(p) != eu) continue;
    if (s.caminhoDoPid(p, caminho.data(), kTamanhoDoCaminho) < 1) continue;
    // The forced terminator keeps a path that fills the whole buffer bounded for strlen.
    caminho.back() = '\0';
    std::string texto = platform::prefixOfCharacters(std::string_view(caminho.data(), std::strlen(caminho.data())),
                                                     std::string::npos);
    if (texto.find("/com.apple.WebKit.") == std::string::npos) continue;
    vistos.insert(p);
    if (v.marcados.count(p)) continue;
    const int r = marcar(p, true);
    logNativo()("WebKit " + std::to_string(p) + " (" + std::string(ultimoComponente(texto)) +
                ") fora da saída ociosa: " + std::to_string(r));
    // Success or "already in progress" counts as marked; any other result is tried again on the
    // next pass.
    if (r == 0 || r == kEAlready) v.marcados.insert(p);
  }
  // Keeping only marked pids seen in this pass forgets exited processes, so a reused pid is marked
  // again.
  std::set<std::int32_t> ficam;
  std::set_intersection(v.marcados.begin(), v.marcados.end(), vistos.begin(), vistos.end(),
                        std::inserter(ficam, ficam.end()));
  v.marcados = std::move(ficam);
}

bool vigiaWebKitLigado() { return vigia().timer != nullptr; }

std::set<std::int32_t> webKitMarcados() { return vigia().marcados; }

void esquecerVigiaWebKitParaTestes() {
  auto& v = vigia();
  // Stops the timer first, then resets all state, including the cached lookups and the system
  // functions.
  if (v.timer) v.timer->invalidate();
  v = Vigia();
}

}  // namespace tally
