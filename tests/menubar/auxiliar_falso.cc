// A stand-in for the video-call helper, started by the launcher's tests in its place. It writes every line
// it reads to $TH_FALSO_REGISTRO, answers an open request with the window-ready line, and quits on the
// close line or at the end of its input. A room state {"sala": {"emitir": TEXT, "sair": BOOL}} makes it
// write TEXT as it is (and then quit); {"sala": {"surdo": true}} makes it close its input, say so with the
// room command "pausar" for room "surdo", and linger. TH_FALSO_MODO=surdo closes its input at once and
// lingers; TH_FALSO_MODO=teimoso ignores SIGTERM, says so with the room command "pausar" for room
// "teimoso" and never reads. Lingering ends with a signal, at the latest its own alarm.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

int main() {
  const char* registro = std::getenv("TH_FALSO_REGISTRO");
  const char* modo = std::getenv("TH_FALSO_MODO");
  std::ofstream log;
  if (registro) log.open(registro, std::ios::app);
  if (const char* amb = std::getenv("TH_FALSO_AMBIENTE")) {
    std::ofstream a(amb);
    for (char** e = environ; *e; ++e) a << *e << '\n';
  }
  auto surdo = [] {
    ::close(0);
    ::close(2);
    ::alarm(10);
    for (;;) ::pause();
  };
  if (modo && std::string(modo) == "surdo") surdo();
  if (modo && std::string(modo) == "teimoso") {
    ::signal(SIGTERM, SIG_IGN);
    std::fputs("{\"sala\":\"pausar\",\"roomId\":\"teimoso\"}\n", stdout);
    std::fflush(stdout);
    ::alarm(10);
    for (;;) ::pause();
  }
  std::string linha;
  while (std::getline(std::cin, linha)) {
    if (log.is_open()) log << linha << std::endl;
    auto j = nlohmann::json::parse(linha, nullptr, false);
    if (!j.is_object()) continue;
    if (j.value("acao", "") == "fechar") return 0;
    if (j.contains("codigo")) {
      std::fputs("{\"janela\":\"pronta\"}\n", stdout);
      std::fflush(stdout);
      continue;
    }
    auto s = j.find("sala");
    if (s != j.end() && s->is_object()) {
      if (auto e = s->find("emitir"); e != s->end() && e->is_string()) {
        std::fputs(e->get<std::string>().c_str(), stdout);
        std::fflush(stdout);
      }
      if (s->value("sair", false)) return 0;
      if (s->value("surdo", false)) {
        ::close(0);  // closed before it says so, so the launcher's next write is sure to fail
        std::fputs("{\"sala\":\"pausar\",\"roomId\":\"surdo\"}\n", stdout);
        std::fflush(stdout);
        surdo();
      }
    }
  }
  return 0;
}
