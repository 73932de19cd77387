// One small line to the helper's pipe: queued through the line writer (the way every line to another
// process goes now), against the direct write it replaced. The pipe holds 1 MiB and is emptied outside the
// measure, so both measure the write itself; SIGPIPE is ignored, as in the programs. Target: the queued
// write costs no more than the direct one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/line_reader.hpp"
#include "platform/foundation/line_writer.hpp"

namespace {

constexpr std::string_view kLinha = "{\"sala\":{\"membros\":[\"a\",\"b\"],\"fase\":\"foco\"},\"tick\":1234}\n";
constexpr int kPorEsvaziada = 8192;  // lines the pipe holds with room to spare

struct Cano {
  int fds[2] = {-1, -1};
  Cano() {
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Cano() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void esvaziar(benchmark::State& state) {
    state.PauseTiming();
    char buf[1 << 16];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    state.ResumeTiming();
  }
};

void EscritaDiretaDeUmaLinha(benchmark::State& state) {
  Cano cano;
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::writeWhole(cano.fds[1], kLinha, 2, nullptr));
    if (++n % kPorEsvaziada == 0) cano.esvaziar(state);
  }
}
BENCHMARK(EscritaDiretaDeUmaLinha)->Repetitions(5)->ReportAggregatesOnly(true);

void EscritaEnfileiradaDeUmaLinha(benchmark::State& state) {
  Cano cano;
  auto escritor = platform::LineWriter::make(cano.fds[1]);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(escritor->send(kLinha));
    if (++n % kPorEsvaziada == 0) cano.esvaziar(state);
  }
  if (escritor->pendingBytes() > 0) state.SkipWithError("a line waited: the pipe was full");
  escritor->close();
}
BENCHMARK(EscritaEnfileiradaDeUmaLinha)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
