// The snapshot cover through the scene's life cycle, on the manual clock: taken at resignation, put in
// the background, removed when the page paints, shows another screen, or 2.0 s after the return; and the
// theme applied again on each return.
#include <gtest/gtest.h>

#include "app/plugins/janela.hpp"
#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/ui/image_view.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
using shell_testing::ShellTest;

namespace {

constexpr const char* kPedido =
    "requestAnimationFrame(()=>requestAnimationFrame(()=>webkit.messageHandlers.thPintou.postMessage(1)))";

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> tamanhoDoPNG(const platform::Bytes& png) {
  auto be = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           std::uint32_t(png[at + 3]);
  };
  if (png.size() < 24 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return {0, 0};
  return {be(16), be(20)};
}

class CapaTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    auto& app = ui::Application::shared();
    app.setDelegate(std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
    scene = app.connectScene();
    delegado = std::dynamic_pointer_cast<tally::SceneDelegate>(scene->delegate());
    ASSERT_TRUE(delegado && delegado->window);
    raiz = delegado->window->rootViewController()->view();
    web = std::dynamic_pointer_cast<platform::BridgeViewController>(delegado->window->rootViewController())->webView();
    ASSERT_TRUE(web);
    app.activate();
    clock.advance(1);
  }

  void pagina(const std::string& handler, platform::Json body) {
    web->userContentController().postMessage(handler, std::move(body), platform::FrameInfo{true, platform::appOrigin()});
  }
  std::shared_ptr<ui::ImageView> capa() const {
    for (const auto& v : raiz->subviews())
      if (auto iv = std::dynamic_pointer_cast<ui::ImageView>(v)) return iv;
    return nullptr;
  }
  std::size_t pedidos() const {
    std::size_t n = 0;
    for (const auto& s : web->evaluatedSources()) n += s == kPedido;
    return n;
  }
  void sair() {
    ui::Application::shared().resignActive();
    ui::Application::shared().enterBackground();
  }
  void voltar() { ui::Application::shared().activate(); }

  std::shared_ptr<ui::WindowScene> scene;
  std::shared_ptr<tally::SceneDelegate> delegado;
  std::shared_ptr<ui::View> raiz;
  std::shared_ptr<platform::WebView> web;
};

TEST_F(CapaTest, CoveredInTheBackgroundUntilThePagePaints) {
  pagina("thTela", "inicio");
  sair();
  // The picture is the page's size, drawn for real.
  ASSERT_TRUE(delegado->foto);
  EXPECT_EQ(delegado->foto->size, raiz->bounds().size());
  ASSERT_TRUE(delegado->foto->png);
  EXPECT_EQ(tamanhoDoPNG(*delegado->foto->png),
            std::make_pair(std::uint32_t(raiz->bounds().width), std::uint32_t(raiz->bounds().height)));
  EXPECT_EQ(delegado->telaDaFoto, "inicio");
  auto c = capa();
  ASSERT_TRUE(c);
  EXPECT_EQ(c, raiz->subviews().back());
  EXPECT_EQ(c->tag(), tally::SceneDelegate::capaTag);
  EXPECT_EQ(c->frame(), raiz->bounds());
  EXPECT_EQ(c->image()->png, delegado->foto->png);

  // Back: asked to paint at the foreground check and again when active; the cover stays until then.
  voltar();
  EXPECT_EQ(pedidos(), 2u);
  clock.advance(1);
  EXPECT_EQ(capa(), c);
  EXPECT_EQ(c->alpha(), 1);
  pagina("thPintou", 1);
  EXPECT_EQ(c->tag(), 0);
  EXPECT_EQ(c->alpha(), 0);
  clock.advance(0.14);
  EXPECT_EQ(capa(), c);
  clock.advance(0.01);
  EXPECT_EQ(capa(), nullptr);
  // The two fallbacks find nothing; the picture stays until the next resignation.
  clock.advance(2);
  EXPECT_EQ(capa(), nullptr);
  EXPECT_TRUE(delegado->foto);
}

TEST_F(CapaTest, WithoutAMessageTheCoverGoesTwoSecondsAfterTheReturn) {
  sair();
  ASSERT_TRUE(capa());
  // Nothing removes it while in the background.
  clock.advance(30);
  ASSERT_TRUE(capa());
  ui::Application::shared().enterForeground();
  clock.advance(1.99);
  ASSERT_TRUE(capa());
  EXPECT_EQ(capa()->alpha(), 1);
  clock.advance(0.01);
  EXPECT_EQ(capa()->alpha(), 0);
  clock.advance(0.15);
  EXPECT_EQ(capa(), nullptr);
}

TEST_F(CapaTest, AnotherScreenMeansNoCoverOrNoLongerOne) {
  // Between resignation and background: no cover.
  pagina("thTela", "foco");
  ui::Application::shared().resignActive();
  pagina("thTela", "jardim");
  ui::Application::shared().enterBackground();
  EXPECT_EQ(capa(), nullptr);
  voltar();

  // While covered: it fades at once; the same screen again does nothing.
  sair();
  auto c = capa();
  ASSERT_TRUE(c);
  pagina("thTela", "jardim");
  EXPECT_EQ(c->alpha(), 1);
  pagina("thTela", "loja");
  EXPECT_EQ(c->tag(), 0);
  clock.advance(0.15);
  EXPECT_EQ(capa(), nullptr);
  EXPECT_EQ(delegado->telaAgora, "loja");
}

TEST_F(CapaTest, AResizedWindowUncoversAtOnceWithoutAskingThePage) {
  sair();
  ASSERT_TRUE(capa());
  auto quadro = delegado->window->frame();
  delegado->window->setFrame({0, 0, quadro.width + 100, quadro.height});
  voltar();
  EXPECT_EQ(pedidos(), 0u);
  EXPECT_EQ(capa()->alpha(), 0);
  clock.advance(0.15);
  EXPECT_EQ(capa(), nullptr);

  // A picture of the old size puts no cover on the new window.
  ui::Application::shared().resignActive();
  delegado->window->setFrame(quadro);
  ui::Application::shared().enterBackground();
  EXPECT_EQ(capa(), nullptr);
}

TEST_F(CapaTest, NoPictureOfAnEmptyPageAndNoSecondCover) {
  sair();
  auto primeira = capa();
  ASSERT_TRUE(primeira);
  // In the background again (without coming back): still one cover.
  delegado->cobrirComFoto();
  std::size_t capas = 0;
  for (const auto& v : raiz->subviews()) capas += v->tag() == tally::SceneDelegate::capaTag;
  EXPECT_EQ(capas, 1u);
  voltar();
  pagina("thPintou", "x");
  clock.advance(0.15);

  // A web view of zero width: the picture is cleared and nothing covers the page.
  delegado->window->setFrame({0, 0, 0, 500});
  sair();
  EXPECT_FALSE(delegado->foto);
  EXPECT_EQ(capa(), nullptr);
}

TEST_F(CapaTest, TheThemeIsAppliedAgainWhenTheSceneComesBack) {
  tally::esquecerJanelaParaTestes();
  sair();
  // Changed while away and not applied yet.
  tally::definirTemaAtual("escuro");
  const ui::Color cor{0.1, 0.2, 0.3, 1};
  tally::definirCorAtual(cor);
  ASSERT_NE(delegado->window->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
  ui::Application::shared().enterForeground();
  EXPECT_EQ(delegado->window->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
  EXPECT_EQ(delegado->window->backgroundColor(), cor);
  EXPECT_EQ(raiz->backgroundColor(), cor);
  EXPECT_EQ(web->backgroundColor(), cor);
  EXPECT_EQ(web->underPageBackgroundColor(), cor);
  // And again when it becomes active.
  tally::definirTemaAtual("claro");
  voltar();
  EXPECT_EQ(delegado->window->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Light);
  tally::esquecerJanelaParaTestes();
}

TEST_F(CapaTest, TheFallbackDoesNotKeepTheSceneDelegate) {
  sair();
  ui::Application::shared().enterForeground();
  std::weak_ptr<tally::SceneDelegate> fraco = delegado;
  scene->setDelegate(nullptr);
  delegado.reset();
  EXPECT_TRUE(fraco.expired());
  clock.advance(2.5);
}

}  // namespace
