#pragma once
// The helper's file server: answers every request of the app scheme from the root folder. Only regular
// files whose canonical path lies under the canonical root are served; ".." components, encoded
// separators or NUL, and symbolic links that lead outside get the not-found answer (404, no body).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/web/web_view.hpp"

namespace tally::video {

class Arquivos : public platform::URLSchemeHandler {
 public:
  // Files larger than this are not served (read whole into memory).
  static constexpr std::size_t kMaiorArquivo = 256u << 20;

  explicit Arquivos(std::filesystem::path raiz);
  const std::filesystem::path& raiz() const { return raiz_; }

  struct Resposta {
    int status = 404;
    std::string tipo;   // Content-Type; empty for 404
    std::string corpo;  // the file's bytes
  };
  // The answer to the request for `url` (only its path counts).
  Resposta responder(std::string_view url) const;

  void startTask(platform::WebView& webView, platform::URLSchemeTask& task) override;

  // Extension (lower case, without its dot) to MIME type.
  using TabelaDeTipos = std::unordered_map<std::string, std::string>;
  // The system's list of types by extension (the media-types package).
  static constexpr const char* kListaDoSistema = "/etc/mime.types";

  // The MIME type of a file name by its extension, in the table in use (or the one given);
  // "application/octet-stream" when the extension is not in it.
  static std::string tipoMime(std::string_view nome);
  static std::string tipoMime(std::string_view nome, const TabelaDeTipos& tabela);
  // A file in the mime.types form ("type ext ext...", "#" comments); the first type listed for an
  // extension wins. None when it cannot be read or lists nothing.
  static std::optional<TabelaDeTipos> lerTabelaDeTipos(const std::filesystem::path& arquivo);
  // The table in use: the system's list, read once; the built-in usual web types only when it is missing.
  static const TabelaDeTipos& tabelaEmUso();
  static const TabelaDeTipos& tabelaEmbutida();

 private:
  std::filesystem::path raiz_;
};

}  // namespace tally::video
