// Any request address for the helper's file server: the answer is a file under the root or a 404, never
// a file outside it, and nothing crashes. The root holds one file; a secret lies beside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "video/arquivos.hpp"

namespace {

namespace fs = std::filesystem;

struct Raiz {
  fs::path pasta;
  Raiz() {
    char modelo[] = "/tmp/fuzz-arquivos-XXXXXX";
    pasta = ::mkdtemp(modelo);
    fs::create_directories(pasta / "public" / "js");
    std::ofstream(pasta / "public" / "video.html") << "sala";
    std::ofstream(pasta / "public" / "js" / "a.js") << "js";
    std::ofstream(pasta / "segredo") << "SEGREDO";
    fs::create_symlink(pasta / "segredo", pasta / "public" / "atalho");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Raiz raiz;
  static tally::video::Arquivos arquivos(raiz.pasta / "public");
  std::string caminho(reinterpret_cast<const char*>(data), size);
  auto r = arquivos.responder("tallyhop-app://localhost/" + caminho);
  if (r.status == 200 && r.corpo != "sala" && r.corpo != "js") std::abort();
  if (r.status != 200 && (r.status != 404 || !r.corpo.empty())) std::abort();
  return 0;
}
