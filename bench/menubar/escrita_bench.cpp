// One small line to the helper's pipe: queued through the line writer (the way every line to another
// process goes now), against the direct write it replaced. The pipe holds 1 MiB and is emptied outside the
// measure, so both measure the write itself; SIGPIPE is ignored, as in the programs. Target: the queued
// write costs no more than the direct one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dispatch/run_loop.hpp"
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

// A 200 KiB line (a large room state) to the helper's page socket, taken at full speed by a reader: through
// the line writer, whose sends to a socket are cut small so that a slow reader is seen reading, against
// one blocking send of the whole line. Target: the cut sends cost no more than a millisecond a line.
struct ParDeSockets {
  int fds[2] = {-1, -1};
  std::thread leitor;
  std::atomic<std::size_t> lidos{0};
  // `acordar`: each read wakes the main run loop, which waits for the reader's progress.
  explicit ParDeSockets(bool acordar) {
    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    leitor = std::thread([this, acordar] {
      char buf[1 << 16];
      for (ssize_t n; (n = ::read(fds[1], buf, sizeof buf)) > 0;) {
        lidos += static_cast<std::size_t>(n);
        if (acordar) platform::RunLoop::main().post([] {});
      }
    });
  }
  ~ParDeSockets() {
    ::shutdown(fds[0], SHUT_WR);
    leitor.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

const std::string kLinhaGrande = std::string(200 * 1024 - 1, 'y') + "\n";

void EnvioDiretoDeUmaLinhaGrande(benchmark::State& state) {
  ParDeSockets par(false);
  std::size_t esperados = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::writeWhole(par.fds[0], kLinhaGrande, 2, nullptr));
    esperados += kLinhaGrande.size();
    while (par.lidos < esperados) std::this_thread::yield();
  }
}
BENCHMARK(EnvioDiretoDeUmaLinhaGrande)->Repetitions(5)->ReportAggregatesOnly(true);

void EnvioEnfileiradoDeUmaLinhaGrande(benchmark::State& state) {
  ParDeSockets par(true);
  auto escritor = platform::LineWriter::make(par.fds[0]);
  std::size_t esperados = 0;
  for (auto _ : state) {
    escritor->send(kLinhaGrande);
    esperados += kLinhaGrande.size();
    platform::RunLoop::main().runUntil([&] { return par.lidos >= esperados; }, 10);
  }
  if (escritor->isGone()) state.SkipWithError("the reader was judged gone");
  escritor->close();
}
BENCHMARK(EnvioEnfileiradoDeUmaLinhaGrande)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
