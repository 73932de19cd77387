/*
 * Serves files under one root folder to a web view through a custom URL scheme. startTask hands
 * each address to responder, which turns its path into a name below the root, refuses names that
 * climb out or that resolve, after symlinks, outside the canonical root, and reads the regular
 * file whole within a size limit. The content type comes from tipoMime, using the system's list
 * read once on first use, or the built-in table when that list yields nothing.
 */
#include "video/arquivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/foundation/files.hpp"

namespace tally::video {

namespace fs = std::filesystem;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of an address: after the scheme and the authority, up to the query or the fragment.
std::string_view caminhoDe(std::string_view url) {
  std::size_t inicio = 0;
  if (auto c = url.find(':'); c != std::string_view::npos && url.find_first_of("/?#") > c) inicio = c + 1;
  url.remove_prefix(inicio);
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    std::size_t fim = url.find_first_of("/?#");
    url.remove_prefix(fim == std::string_view::npos ? url.size() : fim);
  }
  return url.substr(0, url.find_first_of("?#"));
}

// Percent-decoded; none for a broken escape, an encoded "/" or an encoded or plain NUL.
std::optional<std::string> decodificar(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      c = static_cast<char>(a * 16 + b);
      // A decoded "/" would add a component; decoding happens before the ".." check, so "%2E%2E"
      // is still caught there.
      if (c == '/') return std::nullopt;
      i += 2;
    }
    // A NUL would cut the path short when it is passed as a C string.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> canonico(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// The whole regular file at an already canonical path, or none.
std::optional<std::string> lerArquivo(const std::string& caminho) {
  // O_NOFOLLOW refuses a symlink put in place after canonicalisation, and O_NONBLOCK keeps opening
  // a FIFO from blocking before fstat rejects it as not regular.
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= Arquivos::kMaiorArquivo) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        // The limit is checked again while reading, since the file can grow after fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > Arquivos::kMaiorArquivo) {
          ok = false;
          break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ok = n == 0;
      break;
    }
    if (ok) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace

Arquivos::Arquivos(fs::path raiz) : raiz_(std::move(raiz).lexically_normal()) {}

Arquivos::Resposta Arquivos::responder(std::string_view url) const {
  Resposta naoAchado;
  auto nome = decodificar(caminhoDe(url));
  if (!nome) return naoAchado;
  // An empty path or "/" serves video.html; otherwise leading slashes go, and a name made only of
  // slashes is not found.
  if (nome->empty() || *nome == "/")
    *nome = "video.html";
  else
    nome->erase(0, nome->find_first_not_of('/'));  // appended to the root, never an absolute path
  if (nome->empty()) return naoAchado;
  // No component may climb out; "." and empty components are harmless and fall away below.
  std::size_t inicio = 0;
  while (inicio <= nome->size()) {
    std::size_t fim = nome->find('/', inicio);
    if (fim == std::string::npos) fim = nome->size();
    // For "a/../b" the second component is ".." and the request fails.
    if (std::string_view(*nome).substr(inicio, fim - inicio) == "..") return naoAchado;
    inicio = fim + 1;
  }
  // The root is resolved on every request, so the test below compares against where it points now.
  auto raiz = canonico(raiz_);
  if (!raiz) return naoAchado;
  // A trailing "/" names a folder, even when a file of that name exists.
  if (nome->back() == '/') return naoAchado;
  auto arquivo = canonico(raiz_ / *nome);
  // The file must lie strictly inside the root: with root "/srv/web", "/srv/website/x" fails the
  // "/" test and "/srv/web" itself fails the length test.
  if (!arquivo || arquivo->size() <= raiz->size() + 1 || arquivo->compare(0, raiz->size(), *raiz) != 0 ||
      (*arquivo)[raiz->size()] != '/')
    return naoAchado;
  auto bytes = lerArquivo(*arquivo);
  if (!bytes) return naoAchado;
  return Resposta{200, tipoMime(*nome), std::move(*bytes)};
}

void Arquivos::startTask(platform::WebView&, platform::URLSchemeTask& task) {
  const auto& url = task.requestURL();
  // With no URL the task gets no response and is not finished here.
  if (!url) return;
  Resposta r = responder(*url);
  platform::URLResponse resposta{*url, r.status, "HTTP/1.1", {}};
  // Only a 200 carries type, length and body; other statuses send a response without header fields
  // and then finish.
  if (r.status == 200)
    resposta.headerFields = {{"Content-Type", r.tipo}, {"Content-Length", std::to_string(r.corpo.size())}};
  task.didReceiveResponse(std::move(resposta));
  if (r.status == 200) task.didReceiveData(r.corpo);
  task.didFinish();
}

namespace {

// A token of the list: printable ASCII without spaces, so it can stand in a header field as it is.
bool tokenValido(std::string_view t) {
  if (t.empty()) return false;
  // Bytes above '~' are rejected whether char is signed (they are negative, so at most ' ') or
  // unsigned.
  for (char c : t)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string minusculas(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<Arquivos::TabelaDeTipos> Arquivos::lerTabelaDeTipos(const fs::path& arquivo) {
  // The system's list is some 70 KiB; anything far larger is not such a list.
  constexpr std::size_t kMaior = 4u << 20;
  std::optional<std::string> lido = platform::readFile(arquivo, kMaior);
  if (!lido) return std::nullopt;
  const std::string& texto = *lido;

  TabelaDeTipos tabela;
  std::string_view resto = texto;
  while (!resto.empty()) {
    std::string_view linha = resto.substr(0, resto.find('\n'));
    resto.remove_prefix(std::min(resto.size(), linha.size() + 1));
    linha = linha.substr(0, linha.find('#'));
    std::optional<std::string> tipo;
    std::size_t i = 0;
    while (i < linha.size()) {
      std::size_t inicio = linha.find_first_not_of(" \t\r\f\v", i);
      if (inicio == std::string_view::npos) break;
      std::size_t fim = linha.find_first_of(" \t\r\f\v", inicio);
      if (fim == std::string_view::npos) fim = linha.size();
      std::string_view token = linha.substr(inicio, fim - inicio);
      i = fim;
      if (!tipo) {
        // The first token must look like a type: "text/html html htm # web" maps "html" and "htm"
        // to "text/html", while a line whose first token has no "/" adds nothing.
        if (!tokenValido(token) || token.find('/') == std::string_view::npos) break;
        tipo = std::string(token);
      } else if (tokenValido(token)) {
        tabela.emplace(minusculas(token), *tipo);
      }
    }
  }
  // An empty result counts as unreadable, so tabelaEmUso falls back to the built-in table.
  if (tabela.empty()) return std::nullopt;
  return tabela;
}

const Arquivos::TabelaDeTipos& Arquivos::tabelaEmbutida() {
  static const TabelaDeTipos tabela = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"wav", "audio/x-wav"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"webm", "video/webm"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"csv", "text/csv"},
  };
  return tabela;
}

const Arquivos::TabelaDeTipos& Arquivos::tabelaEmUso() {
  // Read once, on first use; the table read is allocated and kept for the life of the program, and
  // later changes to the system list are not seen.
  static const TabelaDeTipos* tabela = [] {
    auto lida = lerTabelaDeTipos(kListaDoSistema);
    return lida ? new TabelaDeTipos(std::move(*lida)) : &tabelaEmbutida();
  }();
  return *tabela;
}

std::string Arquivos::tipoMime(std::string_view nome) { return tipoMime(nome, tabelaEmUso()); }

std::string Arquivos::tipoMime(std::string_view nome, const TabelaDeTipos& tabela) {
  std::size_t barra = nome.rfind('/');
  std::string_view base = barra == std::string_view::npos ? nome : nome.substr(barra + 1);
  std::size_t ponto = base.rfind('.');
  // ponto > 0 leaves names such as ".htaccess" without an extension; "Foto.PNG" looks up "png",
  // and "a.tar.gz" looks up "gz".
  if (ponto != std::string_view::npos && ponto > 0) {
    auto achado = tabela.find(minusculas(base.substr(ponto + 1)));
    if (achado != tabela.end()) return achado->second;
  }
  return "application/octet-stream";
}

}  // namespace tally::video
