#pragma once
// One Video object launched in the test process: its standard input and output are pipes the test
// holds, outside addresses and the probe's exit are recorded, and a page stands behind the web view
// (the test answers the evaluations it sees).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "tests/support/test_support.hpp"
#include "video/video.hpp"

namespace video_testing {

using platform::Json;

// Stands for the document: keeps every evaluation it is shown.
struct Pagina : platform::PageObserver {
  std::vector<platform::EvaluatedScript> avaliados;
  std::vector<std::vector<platform::UserScript>> documentos;
  void documentDidStart(platform::WebView&, const std::vector<platform::UserScript>& s) override {
    documentos.push_back(s);
  }
  void didEvaluateScript(platform::WebView&, const platform::EvaluatedScript& s) override { avaliados.push_back(s); }
  // The last evaluation whose source contains `trecho`, or none.
  const platform::EvaluatedScript* ultimo(const std::string& trecho) const {
    for (auto it = avaliados.rbegin(); it != avaliados.rend(); ++it)
      if (it->source.find(trecho) != std::string::npos) return &*it;
    return nullptr;
  }
};

class VideoTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    platform::setLogToStandardError(false);
    platform::RunLoop::main().discardPending();
    platform::ui::DesktopApplication::resetForTesting();
    platform::ui::Screen::setScreens({});
    ASSERT_EQ(::pipe2(entrada_, O_CLOEXEC), 0);
    ::fcntl(entrada_[1], F_SETFL, O_NONBLOCK);
    ASSERT_EQ(::pipe2(saida_, O_CLOEXEC | O_NONBLOCK), 0);
  }

  void TearDown() override {
    if (video) platform::ui::DesktopApplication::shared().setDelegate(nullptr);
    video.reset();
    platform::RunLoop::main().discardPending();
    platform::ui::DesktopApplication::resetForTesting();
    platform::setPreferredLanguagesOverride(nullptr);
    for (int fd : {entrada_[0], entrada_[1], saida_[0], saida_[1]})
      if (fd >= 0) ::close(fd);
    testing_support::HomeAndClockTest::TearDown();
  }

  // Launches the helper (probe mode with a delay), with a page behind the web view unless told not to;
  // with `socketDaPagina`, the page is whoever answers on that socket.
  void lancar(std::optional<double> prova = std::nullopt, bool comPagina = true,
              std::optional<std::string> socketDaPagina = std::nullopt) {
    tally::video::Video::Ligacoes l;
    l.prova = prova;
    l.socketDaPagina = socketDaPagina;
    l.raiz = std::string(TALLYHOP_FIXTURES) + "/video";
    l.entrada = entrada_[0];
    l.saida = saida_[1];
    l.abrirNoSistema = [this](const std::string& url) { abertos.push_back(url); };
    l.encerrar = [this](int status) { saiuCom = status; };
    video = tally::video::Video::criar(l);
    auto& app = platform::ui::DesktopApplication::shared();
    app.setDelegate(video);
    app.setTerminationHandler([this] { ++terminou; });
    app.finishLaunching();
    if (comPagina && !socketDaPagina) video->web()->setPageObserver(&pagina);
  }

  // Lines written to the helper's standard input, as the plug-in writes them, then read.
  void enviar(const std::string& bytes) {
    std::size_t feito = 0;
    while (feito < bytes.size()) {
      ssize_t n = ::write(entrada_[1], bytes.data() + feito, bytes.size() - feito);
      if (n > 0) feito += static_cast<std::size_t>(n);
      platform::RunLoop::main().runUntil([&] { return !pendenteNaEntrada(); }, 5);
    }
    platform::RunLoop::main().runUntilIdle();
  }
  void enviarLinha(const Json& j) { enviar(j.dump() + "\n"); }
  void fecharEntrada() {
    ::close(entrada_[1]);
    entrada_[1] = -1;
    platform::RunLoop::main().runOnce(1);
    platform::RunLoop::main().runUntilIdle();
  }

  // Everything the helper wrote to its standard output since the last call.
  std::string saida() {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(saida_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  void abrirSala(Json extra = Json::object()) {
    Json pedido{{"codigo", "sala-1"}, {"token", "tok"}};
    pedido.update(extra);
    enviarLinha(pedido);
    platform::RunLoop::main().runUntilIdle();
  }

  void avancar(double segundos) { clock.advance(segundos); }

  bool pendenteNaEntrada() {
    pollfd p{entrada_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  std::shared_ptr<tally::video::Video> video;
  Pagina pagina;
  std::vector<std::string> abertos;
  std::optional<int> saiuCom;
  int terminou = 0;
  int entrada_[2] = {-1, -1};
  int saida_[2] = {-1, -1};
};

}  // namespace video_testing
