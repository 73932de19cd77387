/*
 * Serves PNG pictures from the app group's container through a bounded process-wide cache.
 * imagemDoGrupo takes the folder from pastaDoGrupo, reads the file's modification date and hands
 * imagemEmCache a key and a loader. The loader, lerImagem, decodes the file, thumbnails it with
 * miniatura and may redraw it onto a card. The folder and the cache are separate leaked
 * singletons, each with its own mutex, and the two locks are never held together.
 */
#include "widget/imagens.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "widgetdata/armazem.hpp"

namespace tally {

namespace fs = platform::fs;
namespace gfx = platform::graphics;

namespace {

// At this size the next store empties the whole cache instead of evicting one entry, even when the
// store only replaces a stale version of a key.
constexpr std::size_t kLimiteDoCache = 16;
// Largest side a thumbnail may ask for; beyond it the full picture is used.
constexpr double kLadoMaximo = 16384;

// An image with the file date it was made from; a different date on a later call makes the entry
// stale.
struct Guardada {
  DataDeModificacao data;
  Imagem imagem;
};

// Never destroyed: views may still be built on other threads while the process exits.
struct Cache {
  std::mutex travaDasImagens;
  std::unordered_map<std::string, Guardada> cacheDeImagens;
};
Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

// Asked once per process and kept, unavailable included.
struct Pasta {
  std::mutex trava;
  // Kept apart from `pasta` so that an unavailable container is remembered too and not asked for
  // again.
  bool perguntada = false;
  std::optional<fs::path> pasta;
};
Pasta& pastaGuardada() {
  static Pasta* p = new Pasta;
  return *p;
}

std::optional<fs::path> pastaDoGrupo() {
  Pasta& p = pastaGuardada();
  std::lock_guard trava(p.trava);
  if (!p.perguntada) {
    // Asked under the lock, so threads arriving together ask the platform once.
    p.pasta = platform::containerForGroup(kGrupo);
    p.perguntada = true;
  }
  return p.pasta;
}

// Fixed format without a precision gives the shortest digits that read back the same: 330 becomes
// "330" and then "330.0", while 165.5 stays "165.5".
std::string textoDaLargura(double w) {
  if (std::isnan(w)) return "nan";
  if (std::isinf(w)) return w > 0 ? "inf" : "-inf";
  char buf[400];
  auto [fim, erro] = std::to_chars(buf, buf + sizeof buf, w, std::chars_format::fixed);
  if (erro != std::errc()) return "?";
  std::string s(buf, fim);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// 2 × `largura` pixels across, the height in proportion; none when that size cannot be drawn.
std::optional<Imagem> miniatura(const Imagem& figura, double largura) {
  // E.g. largura 165 on a 600 × 400 picture: w = 330, h = round(400 × 330 / 600) = 220. A width
  // under 0.5 rounds below 1 and gives nothing.
  double w = std::round(2 * largura);
  if (!std::isfinite(w) || w < 1 || w > kLadoMaximo) return std::nullopt;
  double h = std::round(figura.size().height * 2 * largura / std::max(figura.size().width, 1.0));
  if (!std::isfinite(h) || h > kLadoMaximo) return std::nullopt;
  // A very wide picture may round h to 0, so one row is kept.
  return figura.resized(int(w), std::max(int(h), 1));
}

}  // namespace

// No width and a width of 0 share the key "0.0"; both yield the full picture, since miniatura
// refuses a width of 0.
std::string chaveDaImagem(std::string_view nome, std::optional<double> largura, bool refazer) {
  std::string chave(nome);
  chave += '|';
  chave += textoDaLargura(largura.value_or(0));
  chave += refazer ? "|true" : "|false";
  return chave;
}

std::optional<Imagem> imagemDoGrupo(std::string_view nome, std::optional<double> largura, bool refazer) {
  std::optional<fs::path> pasta = pastaDoGrupo();
  if (!pasta) return std::nullopt;
  // One file of the container, never a path out of it.
  if (!platform::isPlainFileName(nome)) return std::nullopt;
  fs::path local = *pasta / std::string(nome);
  std::error_code ec;
  // This date is the cache's version check; a missing file fails here and gives nothing.
  DataDeModificacao data = fs::last_write_time(local, ec);
  if (ec) return std::nullopt;
  // Capturing `local` by reference holds because imagemEmCache runs the loader before it returns.
  return imagemEmCache(chaveDaImagem(nome, largura, refazer), data, [&] { return lerImagem(local, largura, refazer); });
}

std::optional<Imagem> imagemEmCache(const std::string& chave, DataDeModificacao data,
                                    const std::function<std::optional<Imagem>()>& carregar) {
  Cache& c = cache();
  std::lock_guard trava(c.travaDasImagens);
  auto it = c.cacheDeImagens.find(chave);
  if (it != c.cacheDeImagens.end() && it->second.data == data && !it->second.imagem.isEmpty()) return it->second.imagem;
  std::optional<Imagem> nova = carregar ? carregar() : std::nullopt;
  if (!nova || nova->isEmpty()) return std::nullopt;
  if (c.cacheDeImagens.size() >= kLimiteDoCache) c.cacheDeImagens.clear();
  c.cacheDeImagens.insert_or_assign(chave, Guardada{data, *nova});
  return nova;
}

std::optional<Imagem> lerImagem(const fs::path& local, std::optional<double> largura, bool refazer) {
  std::optional<Imagem> figura = Imagem::readPNG(local);
  if (!figura) return std::nullopt;
  if (largura) {
    if (std::optional<Imagem> menor = miniatura(*figura, *largura)) figura = std::move(menor);
  }
  if (refazer) {
    Imagem card = refazerImagem(*figura);
    // A card that cannot be drawn gives nothing, not the plain picture.
    if (card.isEmpty()) return std::nullopt;
    return card;
  }
  return figura;
}

Imagem refazerImagem(const Imagem& figura) {
  gfx::Size s = figura.size();
  // E.g. a 330 × 220 picture: H = 236, W = max(346, 1.75 × 236 = 413) = 413.
  double H = s.height + 16;
  double W = std::max(s.width + 16, 1.75 * H);
  // At the picture's own density, so its pixels go onto the card unresampled.
  gfx::Canvas ctx({W, H}, figura.isEmpty() ? 1 : figura.scale());
  if (!ctx.isValid()) return {};
  pintarFundoEImagem(ctx, figura, W, H);
  return ctx.makeImage();
}

void pintarFundoEImagem(gfx::Canvas& ctx, const Imagem& figura, double W, double H) {
  gfx::LinearGradient fundo{{0, 0},
                            {0, H},
                            {{0, gfx::Color{0.93, 0.95, 0.89, 1}}, {1, gfx::Color{0.87, 0.91, 0.79, 1}}},
                            /*extend=*/false};
  ctx.fillRect({0, 0, W, H}, fundo);
  gfx::Size s = figura.size();
  // In that example x = (413 − 330) / 2 = 41.5, and 8 is left below as well as above, since H is
  // the height plus 16.
  ctx.drawImage(figura, {(W - s.width) * 0.5, 8, s.width, s.height});
}

namespace detail {
void esquecerImagensDoGrupo() {
  {
    Pasta& p = pastaGuardada();
    std::lock_guard trava(p.trava);
    p.perguntada = false;
    p.pasta.reset();
  }
  Cache& c = cache();
  std::lock_guard trava(c.travaDasImagens);
  c.cacheDeImagens.clear();
}
}  // namespace detail

}  // namespace tally
