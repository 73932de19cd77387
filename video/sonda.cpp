// Probe mode: after the delay, what the page can do inside the helper, whether the navigation rules
// hold and whether the token stays on the app origin, as two lines on standard output; then exit 0.
#include <string>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/json.hpp"
#include "video/video.hpp"

namespace tally::video {

namespace {

// The probe's outside origin (any https origin other than the app's) and the call server's.
constexpr const char* kOrigemDeFora = "https://example.com";
// The call server's origin; the self-test polls its socket endpoint from inside the page.
constexpr const char* kServidorDaChamada = "https://tallyhop.app";

// Runs as the body of an async function, so its awaits are allowed and its return value, a JSON
// text, is the probe's first line. Each risky step sits in its own try, so one failure shows as
// "erro ..." in its field and the others still run. The canvas repainted every 50 ms feeds a muted
// video to test picture-in-picture and full-screen support.
std::string autoteste() {
  return R"js(const r = {};
r.origem = location.href;
r.seguro = window.isSecureContext;
r.mediaDevices = !!navigator.mediaDevices;
r.getUserMedia = typeof (navigator.mediaDevices && navigator.mediaDevices.getUserMedia);
r.rtc = typeof window.RTCPeerConnection;
r.idioma = navigator.language;
r.tema = document.documentElement.classList.contains('escuro') ? 'escuro' : 'claro';
const sala = document.getElementById('videoSala');
r.texto = sala ? (sala.innerText || '').replace(/\s+/g, ' ').trim().slice(0, 200) : '';
const chip = document.querySelector('#videoSala header [role=timer]');
r.chip = chip && chip.innerText.trim() ? chip.innerText.trim() : null;
const controle = document.getElementById('vsPausar');
r.controle = controle && controle.getAttribute('aria-label') ? controle.getAttribute('aria-label') : null;
const naChamada = document.getElementById('salaNaChamada');
r.botoes = naChamada ? Array.from(naChamada.querySelectorAll('button')).map(b => b.getAttribute('aria-label')).join(' | ') : '';
try {
  r.dispositivos = (await navigator.mediaDevices.enumerateDevices()).map(d => d.kind);
} catch (e) { r.dispositivos = 'erro ' + e; }
try {
  const canvas = document.createElement('canvas');
  canvas.width = 64; canvas.height = 48;
  const ctx = canvas.getContext('2d');
  const pintar = () => { ctx.fillStyle = '#' + Math.floor(Math.random() * 0xffffff).toString(16).padStart(6, '0'); ctx.fillRect(0, 0, 64, 48); };
  pintar();
  const repintar = setInterval(pintar, 50);
  const v = document.createElement('video');
  v.muted = true; v.playsInline = true;
  v.srcObject = canvas.captureStream(10);
  document.body.appendChild(v);
  await Promise.race([v.play().catch(() => {}), new Promise(ok => setTimeout(ok, 1000))]);
  await new Promise(ok => setTimeout(ok, 600));
  r.pip = {
    botaoDoMC: typeof v.webkitSetPresentationMode === 'function',
    suportaPiP: !!(v.webkitSupportsPresentationMode && v.webkitSupportsPresentationMode('picture-in-picture')),
    suportaTelaCheia: !!(v.webkitSupportsPresentationMode && v.webkitSupportsPresentationMode('fullscreen')),
    readyState: v.readyState
  };
  clearInterval(repintar);
  v.remove();
} catch (e) { r.pip = 'erro ' + e; }
try {
  const resposta = await fetch(')js" +
         std::string(kServidorDaChamada) + R"js(/socket.io/?EIO=4&transport=polling');
  r.socket = resposta.status + ' ' + (await resposta.text()).slice(0, 40);
} catch (e) { r.socket = 'erro ' + e; }
return JSON.stringify(r);)js";
}

}  // namespace

// Only the first of the probe's steps: its line is written before sondarFora starts, so the
// self-test always comes first on standard output.
void Video::sondar() {
  std::weak_ptr<Video> fraco = weak_from_this();
  // Holds the helper weakly, so a result that arrives after the helper is gone is dropped.
  chamar(autoteste(), Json::object(), [fraco](const platform::ScriptResult& r) {
    auto v = fraco.lock();
    if (!v) return;
    if (r.error)
      // The error's text quoted as JSON, so a quote or a line break in it cannot break the line.
      v->escreverLinha("{\"erro\": " + platform::json::dump(Json(*r.error)) + "}");
    else if (r.value && r.value->is_string())
      v->escreverLinha(r.value->get<std::string>());
    else
      v->escreverLinha("?");
    // Runs on every path, error included, so the second probe line always follows.
    v->sondarFora();
  });
}

// Tries both ways out of the app origin, the main-frame navigation and window.open; the navigation
// rules should cancel both and, in probe mode, record them in fora_ rather than opening them.
void Video::sondarFora() {
  web_->evaluateJavaScript(std::string("location.href = '") + kOrigemDeFora + "/fora'; window.open('" +
                           kOrigemDeFora + "/janela'); 1");
  std::weak_ptr<Video> fraco = weak_from_this();
  // The 2 s gives the attempted navigations time to be decided before the current URL is read as
  // where the page stayed.
  platform::RunLoop::main().postAfter(2.0, [fraco] {
    auto v = fraco.lock();
    if (!v) return;
    std::string ficouEm = v->web_->url();
    // Set before the load so the navigation rule, should it be asked, lets this one main-frame
    // navigation off the app origin through.
    v->liberarUmaVez_ = true;
    // An outside page whose origin is the outside one; reading localStorage there shows whether
    // the token set for the app origin is visible to it.
    v->web_->loadHTMLString("<p>outra origem</p>", std::string(kOrigemDeFora) + "/");
    platform::RunLoop::main().postAfter(2.0, [fraco, ficouEm] {
      auto v = fraco.lock();
      if (!v) return;
      v->avaliar("JSON.stringify({ origem: location.href, token: localStorage.getItem('token'), "
                 "TH_VIDEO: window.TH_VIDEO || null })",
                 [fraco, ficouEm](const platform::ScriptResult& r) {
                   auto v = fraco.lock();
                   if (!v) return;
                   std::string lida = r.value && r.value->is_string() ? r.value->get<std::string>() : "?";
                   // The second line: where the page stayed, what it would have opened outside and
                   // what the outside page could read; then the run ends with status 0.
                   v->escreverLinha(platform::json::dump(
                       Json{{"ficouEm", ficouEm}, {"abririaFora", v->fora_}, {"outraOrigem", lida}}));
                   v->ligacoes_.encerrar(0);
                 });
    });
  });
}

}  // namespace tally::video
