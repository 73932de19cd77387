#pragma once
// The helper's file server: answers every request of the app scheme from the root folder. Only regular
// files whose canonical path lies under the canonical root are served; ".." components, encoded
// separators or NUL, and symbolic links that lead outside get the not-found answer (404, no body).
#include <filesystem>
#include <string>
#include <string_view>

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

  // The MIME type of a file name by its extension; "application/octet-stream" when unknown.
  static std::string tipoMime(std::string_view nome);

 private:
  std::filesystem::path raiz_;
};

}  // namespace tally::video
