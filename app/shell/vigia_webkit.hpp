#pragma once
// The WebKit keeper: every 15 s it marks this application's WebKit child processes dirty, so that the
// system does not end them as idle. It needs two calls found by name in the process; where they are
// missing (as on Linux) it stays off.
#include <cstdint>
#include <functional>
#include <set>

namespace tally {

// What the keeper asks of the system: the C library's process information and the global symbol lookup
// by default; tests put stand-ins here.
struct SistemaDoVigia {
  std::function<std::int32_t()> proprioPid;
  std::function<int(std::int32_t* buffer, int bytes)> listarPids;
  std::function<int(std::int32_t pid, char* buffer, std::uint32_t tamanho)> caminhoDoPid;
  std::function<void*(const char* nome)> simbolo;
};
// Empty functions take the system's own.
void definirSistemaDoVigia(SistemaDoVigia sistema);

// Main thread. Starts once, only when both calls are found (looked up once each, also when missing).
void iniciarVigiaWebKit();
// One pass over the processes.
void marcarWebKit();

bool vigiaWebKitLigado();
std::set<std::int32_t> webKitMarcados();
// Tests: stops the timer and forgets the marked set and the cached lookups.
void esquecerVigiaWebKitParaTestes();

}  // namespace tally
