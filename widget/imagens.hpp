#pragma once
// Pictures the main application leaves in the app group (planta.png, chacara.png, ...), loaded once per file
// version, scaled to the size a view needs, optionally redrawn onto a card, and kept in a small process-wide
// cache shared by every view on every thread. Also three colours of the widget's palette.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/files.hpp"
#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"
#include "widget/fonte_cores.hpp"  // `papel`: the same paper tone serves here

namespace tally {

using Imagem = platform::graphics::Image;
using DataDeModificacao = platform::fs::file_time_type;

inline constexpr Cor verdeClaro{0.83, 0.87, 0.65, 1};
inline constexpr Cor verdeEscuro{0.23, 0.27, 0.15, 1};

// The picture `nome` of the group's container, at twice `largura` pixels across when a width is given, and
// redrawn onto a card with `refazer`. Nothing when there is no container, no such file, or it does not
// decode; the caller draws its own fallback. The file's date is read on every call, so a replaced file is
// noticed at once.
std::optional<Imagem> imagemDoGrupo(std::string_view nome, std::optional<double> largura, bool refazer);

// The file decoded (within the platform's PNG limits), shrunk or grown to a thumbnail of 2 × `largura`
// pixels across with its aspect kept (the full picture when no thumbnail can be made), then redrawn onto a
// card with `refazer`.
std::optional<Imagem> lerImagem(const platform::fs::path& local, std::optional<double> largura, bool refazer);

// "name|width|flag", the width as the shortest decimal that reads back the same, with a fractional part
// ("330.0"; no width is "0.0").
std::string chaveDaImagem(std::string_view nome, std::optional<double> largura, bool refazer);

// The cached image for `chave` when it was made from the file version `data`; otherwise the loader's image,
// stored in its place (the whole cache is emptied first when it already holds 16 or more). A loader that
// gives nothing leaves the cache as it was. The loader runs under the cache's lock, so one version of one
// file is decoded once even when several threads ask at the same time.
std::optional<Imagem> imagemEmCache(const std::string& chave, DataDeModificacao data,
                                    const std::function<std::optional<Imagem>()>& carregar);

// The picture centred on a card 16 points taller than it and at least 1.75 times as wide as high, over a
// soft green gradient from top to bottom. Empty only when the card would be too large to draw.
Imagem refazerImagem(const Imagem& figura);
// The card's gradient over the whole W × H, then the picture at its own size, centred across, 8 from the top.
void pintarFundoEImagem(platform::graphics::Canvas& ctx, const Imagem& figura, double W, double H);

namespace detail {
// Tests only: forgets the kept container folder and empties the cache, as in a fresh process.
void esquecerImagensDoGrupo();
}  // namespace detail

}  // namespace tally
