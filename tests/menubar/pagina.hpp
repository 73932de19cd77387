#pragma once
// The built application run with --page-stdio: the test is its page, one JSON object per line.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.hpp"

namespace menubar_testing {

class Pagina {
 public:
  ~Pagina();
  // Starts the program with a private home, `argumentos` after --page-stdio and `ambiente` added to the
  // environment.
  bool iniciar(const std::string& home, const std::vector<std::string>& argumentos = {},
               const std::vector<std::string>& ambiente = {});
  void escrever(const platform::Json& j);
  void fechar();
  // The answer to call `id`, waiting at most `segundos` of real time.
  std::optional<platform::Json> resposta(int id, int segundos = 30);
  // The first output line, not taken before, that `aceita` takes, waiting at most `segundos`.
  std::optional<platform::Json> esperar(const std::function<bool(const platform::Json&)>& aceita, int segundos = 30);
  // The exit status once the program has ended (at most `segundos`), or -1.
  int esperarFim(int segundos);

 private:
  int pid_ = -1, entrada_ = -1, saida_ = -1;
  std::string buffer_;
  std::vector<platform::Json> linhas_;  // read and not taken yet
};

std::string programa();

}  // namespace menubar_testing
