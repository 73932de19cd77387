// The helper's file server: what it serves from the root folder and what it refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"
#include "video/arquivos.hpp"

namespace {

using tally::video::Arquivos;
using testing_support::writeText;
namespace fs = std::filesystem;

// The fixture builds a "public" root inside a temporary folder. It holds regular, empty, dotted
// and unknown-type files, a file just outside the root, and three symlinks: one to that outside
// file, one to a file inside, and one to the root's parent folder. Each test can then check what
// stays inside the root.
class ArquivosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = dir.path() / "public";
    fs::create_directories(raiz / "js" / "sub");
    writeText(raiz / "video.html", "<p>sala</p>");
    writeText(raiz / "js" / "sala.js", "let a = 1;");
    writeText(raiz / "vazio.css", "");
    writeText(raiz / "dados.desconhecida", "?");
    // A name that starts with two dots is an ordinary file, so the server must not refuse a path
    // just because it contains "..".
    writeText(raiz / "..arquivo.txt", "pontos");
    // It sits in the root's parent, so any escape that worked would return "fora da raiz" instead
    // of a 404.
    writeText(dir.path() / "segredo.txt", "fora da raiz");
    // The outward link is refused, and so is any path through the linked parent folder; the inward
    // link to js/sala.js is served.
    fs::create_symlink(dir.path() / "segredo.txt", raiz / "atalho.txt");
    fs::create_symlink(raiz / "js" / "sala.js", raiz / "dentro.js");
    fs::create_symlink(dir.path(), raiz / "pasta-fora");
  }

  // A new Arquivos is made for each request, and the scheme and host are put in front, so caminho
  // is only the path. An empty caminho asks for the bare origin.
  Arquivos::Resposta pedir(const std::string& caminho) {
    return Arquivos(raiz).responder("tallyhop-app://localhost" + caminho);
  }

  testing_support::TempDir dir;
  fs::path raiz;
};

// Every row expects 200. Both "" and "/" give video.html, a query and a fragment are dropped, and
// "." segments and doubled slashes collapse. A percent-encoded letter ("%6A" for "j") is decoded
// before lookup. Unknown extensions fall back on application/octet-stream.
TEST_F(ArquivosTest, ServeArquivosDaRaizComOTipoCerto) {
  struct Caso {
    const char* caminho;
    const char* corpo;
    const char* tipo;
  } casos[] = {
      {"", "<p>sala</p>", "text/html"},
      {"/", "<p>sala</p>", "text/html"},
      {"/video.html?sala=1#topo", "<p>sala</p>", "text/html"},
      {"/js/sala.js", "let a = 1;", "text/javascript"},
      {"/js/./sala.js", "let a = 1;", "text/javascript"},
      {"//js//sala.js", "let a = 1;", "text/javascript"},
      {"/%6As/sala.js", "let a = 1;", "text/javascript"},
      {"/dentro.js", "let a = 1;", "text/javascript"},
      {"/vazio.css", "", "text/css"},
      {"/dados.desconhecida", "?", "application/octet-stream"},
      {"/..arquivo.txt", "pontos", "text/plain"},
  };
  // The path goes into each failure message, so one bad row does not hide the others.
  for (const auto& c : casos) {
    auto r = pedir(c.caminho);
    EXPECT_EQ(r.status, 200) << c.caminho;
    EXPECT_EQ(r.corpo, c.corpo) << c.caminho;
    EXPECT_EQ(r.tipo, c.tipo) << c.caminho;
  }
}

// A FIFO is created in the root just before the loop, so a special file with a valid path is among
// the refused cases.
TEST_F(ArquivosTest, RecusaTudoQueSaiDaRaizOuNaoEArquivo) {
  ::mkfifo((raiz / "fila").c_str(), 0600);
  // The refused cases are parent escapes (plain, or percent-encoded in either case), encoded
  // slashes, NUL bytes, malformed or cut-short escapes, the outward symlink and the linked folder,
  // folders with or without a trailing slash, a file with a trailing slash, dot segments, a
  // missing file, the FIFO, and "///". "///" is refused even though "/" is served.
  for (const char* caminho : {
           "/../segredo.txt", "/js/../../segredo.txt", "/%2e%2e/segredo.txt", "/%2E%2E/segredo.txt",
           "/js%2f..%2f..%2fsegredo.txt", "/..%2fsegredo.txt", "/video.html%00.png", "/video%00", "/%zz",
           "/%2", "/atalho.txt", "/pasta-fora/segredo.txt", "/js", "/js/", "/video.html/", "/.", "/js/..",
           "/nao-existe.html", "/fila", "///", "/%2f%2fetc/passwd", "/etc/passwd/../../segredo.txt"}) {
    auto r = pedir(caminho);
    EXPECT_EQ(r.status, 404) << caminho;
    // A refusal never leaks any content: the body is empty as well as the status being 404.
    EXPECT_EQ(r.corpo, "") << caminho;
  }
}

TEST_F(ArquivosTest, RaizQueNaoExisteDaNaoAchado) {
  // With a missing root, even the default document gives 404.
  EXPECT_EQ(Arquivos(dir.path() / "nenhuma").responder("tallyhop-app://localhost/").status, 404);
}

// startTask turns responder's answer into a finished scheme task. A hit gets 200, HTTP/1.1 and
// exactly the two headers, in order. A miss gets 404 with no headers and no data. A task with no
// URL gets no response and is not finished.
TEST_F(ArquivosTest, TarefaRecebeCabecalhosExatosOuUm404SemNada) {
  Arquivos arquivos(raiz);
  auto web = platform::WebView::make(platform::ui::Rect{0, 0, 10, 10});
  // vazio.css is used so that Content-Length is "0", which shows the header is sent even for an
  // empty body.
  platform::URLSchemeTask achado(std::string("tallyhop-app://localhost/vazio.css"));
  arquivos.startTask(*web, achado);
  ASSERT_TRUE(achado.response());
  EXPECT_TRUE(achado.isFinished());
  EXPECT_EQ(achado.response()->statusCode, 200);
  EXPECT_EQ(achado.response()->httpVersion, "HTTP/1.1");
  using Campos = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(achado.response()->headerFields, (Campos{{"Content-Type", "text/css"}, {"Content-Length", "0"}}));
  platform::URLSchemeTask perdido(std::string("tallyhop-app://localhost/../segredo.txt"));
  arquivos.startTask(*web, perdido);
  EXPECT_EQ(perdido.response()->statusCode, 404);
  EXPECT_TRUE(perdido.response()->headerFields.empty());
  EXPECT_EQ(perdido.data(), "");
  EXPECT_TRUE(perdido.isFinished());
  platform::URLSchemeTask semEndereco(std::nullopt);
  arquivos.startTask(*web, semEndereco);
  EXPECT_FALSE(semEndereco.response());
  EXPECT_FALSE(semEndereco.isFinished());
}

// The types come from the system's list (the media-types package that scripts/deps installs), with
// what a browser needs for scripts, modules and WebAssembly.
TEST(TiposTest, TiposDaListaDoSistema) {
  // The two addresses differ only when the system list was loaded; if they are equal, the message
  // names the file that was expected.
  ASSERT_NE(&Arquivos::tabelaEmUso(), &Arquivos::tabelaEmbutida()) << Arquivos::kListaDoSistema << " missing";
  struct Caso {
    const char* nome;
    const char* tipo;
  } casos[] = {
      {"video.html", "text/html"},        {"a/b.HTM", "text/html"},
      {"sala.js", "text/javascript"},     {"modulo.mjs", "text/javascript"},
      {"estilo.css", "text/css"},         {"dados.json", "application/json"},
      {"codigo.wasm", "application/wasm"}, {"icone.svg", "image/svg+xml"},
      {"fonte.woff2", "font/woff2"},      {"fonte.otf", "font/otf"},
      {"app.webmanifest", "application/manifest+json"},
      {"foto.avif", "image/avif"},        {"filme.mov", "video/quicktime"},
      {"som.aac", "audio/aac"},           {"voz.opus", "audio/ogg"},
      {"musica.flac", "audio/flac"},      {"livro.epub", "application/epub+zip"},
      {"dados.desconhecida", "application/octet-stream"}, {"semponto", "application/octet-stream"},
      {".js", "application/octet-stream"}, {"fim.", "application/octet-stream"},
  };
  // tipoMime takes the text after the last dot and ignores its case ("a/b.HTM" gives text/html). A
  // name with no dot, one that is only an extension (".js"), or one that ends in a dot gets
  // application/octet-stream.
  for (const auto& c : casos) EXPECT_EQ(Arquivos::tipoMime(c.nome), c.tipo) << c.nome;
}

TEST(TiposTest, ListaLidaComoOSistemaAEscreveOuNenhuma) {
  testing_support::TempDir dir;
  // Each line of this file tests one parsing rule. "#" starts a comment even in mid-line. Any
  // whitespace separates fields. The first type given for an extension wins ("dup"). Extensions
  // are lowercased, but the type is kept as written. A CR is stripped. Lines with no slash, with a
  // control byte in the type, or with no extensions add nothing. A control-byte token is dropped
  // while the other extensions on its line stay.
  writeText(dir.path() / "mime.types",
            "# comentário\n"
            "text/html\t\thtml htm # não é extensão\n"
            "application/x-primeiro  dup\n"
            "application/x-segundo   dup outra\n"
            "Image/Avif AVIF\r\n"
            "semBarra ext1\n"
            "\x01/x ext2\n"
            "application/x-vazio\n"
            "   \n"
            "text/plain txt \x7f\n");
  auto tabela = Arquivos::lerTabelaDeTipos(dir.path() / "mime.types");
  ASSERT_TRUE(tabela);
  EXPECT_EQ(*tabela, (Arquivos::TabelaDeTipos{{"html", "text/html"},
                                              {"htm", "text/html"},
                                              {"dup", "application/x-primeiro"},
                                              {"outra", "application/x-segundo"},
                                              {"avif", "Image/Avif"},
                                              {"txt", "text/plain"}}));
  // Lookup lowercases the extension before searching. With this table, css is unknown even though
  // the built-in table has it.
  EXPECT_EQ(Arquivos::tipoMime("x.DUP", *tabela), "application/x-primeiro");
  EXPECT_EQ(Arquivos::tipoMime("x.css", *tabela), "application/octet-stream");

  writeText(dir.path() / "vazia.types", "# nada\n");
  // A list with only comments, a missing file and a folder all give no table, which leaves callers
  // to fall back on the built-in one.
  EXPECT_FALSE(Arquivos::lerTabelaDeTipos(dir.path() / "vazia.types"));
  EXPECT_FALSE(Arquivos::lerTabelaDeTipos(dir.path() / "nenhuma.types"));
  EXPECT_FALSE(Arquivos::lerTabelaDeTipos(dir.path()));
  // Without the system's list, the built-in one answers the usual web types.
  EXPECT_EQ(Arquivos::tipoMime("a.mjs", Arquivos::tabelaEmbutida()), "text/javascript");
  // The built-in table covers scripts, modules and WebAssembly, but not every type in the system
  // list (epub is not in it).
  EXPECT_EQ(Arquivos::tipoMime("a.wasm", Arquivos::tabelaEmbutida()), "application/wasm");
  EXPECT_EQ(Arquivos::tipoMime("a.epub", Arquivos::tabelaEmbutida()), "application/octet-stream");
}

}  // namespace
