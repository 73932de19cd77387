/*
 * Runs the "TallyMenuBar" runtime object: it registers its selectors once, and `init` sets the
 * default options and hooks screen sleep, wake, lock and unlock events. Page state reaches
 * `atualizar` from any thread. It is copied onto the main queue, its picture is split off into
 * `planta`, and the rest becomes `est_` before `aplicar` runs. The getters derive every label and
 * number from `est_` alone, reading the clock where time matters. `enviar` sends the user's
 * actions back as a notification, dropping those the state forbids.
 */
#include "menubar/tally_menu_bar.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "menubar/notch_painel.hpp"
#include "menubar/textos.hpp"
#include "menubar/video.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/foundation/text.hpp"
#include "platform/foundation/time_format.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/workspace.hpp"

namespace tally::menubar {

using platform::Notification;
using platform::NotificationCenter;
using platform::UserDefaults;

namespace {

UserDefaults& D() { return UserDefaults::standard(); }

const Json* valor(const Json& est, std::string_view chave) { return platform::json::find(est, chave); }

std::optional<std::string> texto(const Json& est, std::string_view chave) {
  const Json* v = valor(est, chave);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// A Bool as the page delivers it: a boolean, or a number that is exactly 0 or 1.
std::optional<bool> comoBool(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    double d = v->get<double>();
    // A value of -0 compares equal to 0 here, so it reads as false; 0.5 or 2 fall through to none.
    if (d == 0) return false;
    if (d == 1) return true;
  }
  return std::nullopt;
}

// On overflow the product is clamped by sign: INT64_MIN when exactly one factor is negative,
// otherwise INT64_MAX.
std::int64_t vezesSaturado(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return r;
}

// Posts "TallyTelaMac" with true when the screens sleep or lock, and false when they wake or
// unlock.
void postarTela(bool dormindo) {
  NotificationCenter::defaultCenter().post("TallyTelaMac", rt::Value(dormindo));
}

}  // namespace

// For example, -2.7 gives -2, and 1e19 or NaN give 0.
std::int64_t inteiro(double x) {
  if (!std::isfinite(x)) return 0;
  double t = std::trunc(x);
  // 2^63 itself does not fit.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
  return static_cast<std::int64_t>(t);
}

// ---- The runtime class.

rt::ClassRef TallyMenuBar::classe() {
  // The static local runs this lambda once, so the class and its selectors are registered a single
  // time even if `classe` is called again.
  static rt::ClassRef cls = [] {
    rt::ClassRef c = rt::registerClass("TallyMenuBar");
    c->setFactory([](const rt::ClassRef& k) -> rt::Id { return std::make_shared<TallyMenuBar>(k); });
    auto eu = [](rt::Object& o) -> TallyMenuBar& { return static_cast<TallyMenuBar&>(o); };
    // A call without arguments hands the method an empty Value instead of indexing past the end.
    auto arg = [](const rt::Args& a) { return a.empty() ? rt::Value() : a[0]; };
    // In the order of the class's method list.
    c->addMethod("abrirVideo:", [=](rt::Object& o, const rt::Args& a) { return rt::Value(eu(o).abrirVideo(arg(a))); });
    c->addMethod("init", [=](rt::Object& o, const rt::Args&) {
      eu(o).init();
      return rt::Value(o.self());
    });
    c->addMethod("atualizar:", [=](rt::Object& o, const rt::Args& a) {
      eu(o).atualizar(arg(a));
      return rt::Value();
    });
    c->addMethod("opcoes:", [=](rt::Object& o, const rt::Args& a) { return rt::Value(eu(o).opcoes(arg(a))); });
    // The menu's action selectors are added after the four entry points, on the same class.
    registrarAcoesDoMenu(*c);
    return c;
  }();
  return cls;
}

TallyMenuBar::TallyMenuBar(rt::ClassRef cls) : rt::Object(std::move(cls)) {}

TallyMenuBar::~TallyMenuBar() {
  // Invalidated so the timer stops firing into an object being destroyed.
  if (relogio) relogio->invalidate();
}

// ---- init

void TallyMenuBar::init() {
  Fonte::registrar();
  // Registered defaults apply only where the user has stored no value of their own.
  D().registerDefaults(Json{{"macBarra", true}, {"macBarraTempo", true}, {"macNotch", true}, {"macNotchSempre", true}});
  // In simulation the fixed state replaces the page's, and `atualizar` ignores incoming state
  // while the flag is set.
  if (D().boolean("macSimular")) {
    setEst(simulado());
    planta.reset();
    if (auto caminho = D().string("macPlantaTeste"))
      if (auto png = platform::graphics::Image::readPNG(*caminho)) planta = imagemDeBitmap(*png);
  }
  // The screenshot closure and the observers hold the strong pointer, which keeps the instance
  // alive; the first `aplicar` holds only a weak one.
  auto forte = std::static_pointer_cast<TallyMenuBar>(self());
  std::weak_ptr<TallyMenuBar> fraco = forte;
  if (auto pasta = D().string("macPrints"))
    platform::DispatchQueue::main().asyncAfter(6.0, [forte, pasta = *pasta] { forte->prints(pasta); });
  // Applied on a later main-queue turn, after `init` has returned to its caller.
  platform::DispatchQueue::main().async([fraco] {
    if (auto eu = fraco.lock()) eu->aplicar();
  });

  // The observers go with the instance (which lives as long as the process).
  using Delivery = NotificationCenter::Delivery;
  NotificationCenter::defaultCenter().addObserver<TallyMenuBar>(
      ui::kApplicationDidChangeScreenParametersNotification, {}, Delivery::MainQueue, forte,
      [](TallyMenuBar& eu, const Notification&) {
        if (eu.notch) eu.notch->recolocar();
      });
  auto& espaco = ui::Workspace::shared().notificationCenter();
  for (const char* nome : {ui::kWorkspaceWillSleepNotification, ui::kWorkspaceScreensDidSleepNotification})
    espaco.addObserver<TallyMenuBar>(nome, {}, Delivery::MainQueue, forte,
                                     [](TallyMenuBar&, const Notification&) { postarTela(true); });
  for (const char* nome : {ui::kWorkspaceDidWakeNotification, ui::kWorkspaceScreensDidWakeNotification})
    espaco.addObserver<TallyMenuBar>(nome, {}, Delivery::MainQueue, forte,
                                     [](TallyMenuBar&, const Notification&) { postarTela(false); });
  auto& distribuido = ui::distributedNotificationCenter();
  distribuido.addObserver<TallyMenuBar>("com.apple.screenIsLocked", {}, Delivery::MainQueue, forte,
                                        [](TallyMenuBar&, const Notification&) { postarTela(true); });
  distribuido.addObserver<TallyMenuBar>("com.apple.screenIsUnlocked", {}, Delivery::MainQueue, forte,
                                        [](TallyMenuBar&, const Notification&) { postarTela(false); });
}

// ---- Intake

void TallyMenuBar::atualizar(const rt::Value& d) {
  if (D().boolean("macSimular")) return;
  const Json* j = d.json();
  if (!j || !j->is_object()) return;
  auto eu = std::static_pointer_cast<TallyMenuBar>(self());
  // The dictionary is copied into the closure, so the caller's value may go away; all state
  // changes happen on the main queue.
  platform::DispatchQueue::main().async([eu, dic = *j]() mutable {
    if (!dic.empty())
      if (const Json* png = valor(dic, "plantaPng"); png && png->is_string()) {
        const std::string& s = png->get_ref<const std::string&>();
        // Re-decoded only when the string changes. A string that fails to decode still becomes
        // `plantaSrc`, so it is not retried and `planta` stays empty.
        if (s != eu->plantaSrc) {
          eu->plantaSrc = s;
          eu->planta = imagem(s);
        }
      }
    // The picture string is removed so that `est_` never carries it; it lives only as `plantaSrc`.
    dic.erase("plantaPng");
    eu->est_ = std::move(dic);
    eu->aplicar();
  });
}

// Takes everything after the first "base64," (7 characters) as the payload; an empty or
// undecodable payload, or a non-PNG one, gives none.
std::optional<ImagemRef> TallyMenuBar::imagem(std::string_view url) {
  auto pos = url.find("base64,");
  if (pos == std::string_view::npos) return std::nullopt;
  auto bytes = platform::decodeBase64(url.substr(pos + 7));
  if (!bytes || bytes->empty()) return std::nullopt;
  auto png = platform::graphics::Image::decodePNG(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!png) return std::nullopt;
  return imagemDeBitmap(std::move(*png));
}

// Only booleans or numbers 0 and 1 under "barra" and "notch" change the stored options. All four
// current settings are returned in every case, even when `d` is not an object.
Json TallyMenuBar::opcoes(const rt::Value& d) {
  if (const Json* j = d.json(); j && j->is_object()) {
    if (auto b = comoBool(valor(*j, "barra"))) D().set("macBarra", *b);
    if (auto b = comoBool(valor(*j, "notch"))) D().set("macNotch", *b);
  }
  std::weak_ptr<TallyMenuBar> fraco = std::static_pointer_cast<TallyMenuBar>(self());
  platform::DispatchQueue::main().async([fraco] {
    if (auto eu = fraco.lock()) eu->aplicar();
  });
  return Json{{"macBarra", D().boolean("macBarra")},
              {"macNotch", D().boolean("macNotch")},
              {"macBarraTempo", D().boolean("macBarraTempo")},
              {"macNotchSempre", D().boolean("macNotchSempre")}};
}

Json TallyMenuBar::abrirVideo(const rt::Value& d) { return abrirVideoDaBarra(*this, d); }

void TallyMenuBar::enviar(const std::string& acao) {
  // Inside a room, a guest cannot pause, resume, skip, end or start; other actions still go
  // through.
  if (travado() && (acao == "pausar" || acao == "retomar" || acao == "pular" || acao == "encerrar" || acao == "comecar"))
    return;
  // Skipping applies only to breaks, so "pular" during focus or with no session is dropped.
  if (acao == "pular" && !ehPausa()) return;
  if (D().boolean("macSimular")) {
    platform::logPlain("[TallyMenuBar] simulado: ação " + acao);
    return;
  }
  // Most actions go as a bare string; pause and resume go as an object marked explicit and stamped
  // with the current time in milliseconds.
  Json objeto = acao;
  if (acao == "pausar" || acao == "retomar") objeto = Json{{"acao", acao}, {"explicito", true}, {"em", platform::nowMs()}};
  NotificationCenter::defaultCenter().post("TallyAcaoDaAtividade", rt::Value(std::move(objeto)));
}

// ---- Getters

std::optional<bool> TallyMenuBar::bool_(std::string_view chave) const { return comoBool(valor(est_, chave)); }

// An absent key or a non-numeric value reads as 0.
double TallyMenuBar::num(std::string_view chave) const {
  const Json* v = valor(est_, chave);
  if (!v || !v->is_number()) {
    // A boolean is a number to the platform the page talks to.
    if (v && v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return 0;
  }
  return v->get<double>();
}

bool TallyMenuBar::ativo() const { return !fase().empty(); }
bool TallyMenuBar::semConta() const { return bool_("semConta").value_or(false); }
std::string TallyMenuBar::fase() const { return texto(est_, "fase").value_or(""); }
bool TallyMenuBar::pausado() const { return bool_("pausado").value_or(false); }
bool TallyMenuBar::livre() const { return bool_("livre").value_or(false); }
bool TallyMenuBar::emSala() const { return bool_("emSala").value_or(false); }

// A room member is locked unless "ehAnfitriao" is exactly true; an absent or non-boolean value
// counts as a guest.
bool TallyMenuBar::travado() const {
  if (!emSala()) return false;
  auto anfitriao = bool_("ehAnfitriao");
  return !anfitriao || !*anfitriao;
}

// Any non-empty phase other than "foco", for example "longa", counts as a break.
bool TallyMenuBar::ehPausa() const { return ativo() && fase() != "foco"; }

// Another's session shows only when there is no session of our own and "semConta" is not set.
bool TallyMenuBar::outro() const {
  if (ativo() || semConta()) return false;
  return bool_("outro").value_or(false);
}

bool TallyMenuBar::outroPausado() const { return bool_("outroPausado").value_or(false); }

// Paused gives the stored remainder. Free-running gives whole seconds since "outroInicio", for
// example 90 500 ms giving 90, with anything under 1 shown as 0. Otherwise it gives the time left
// until "outroFim".
std::int64_t TallyMenuBar::segOutro() const {
  double agora = platform::nowMs();
  if (outroPausado()) return inteiro(num("outroResto"));
  if (bool_("outroLivre").value_or(false)) {
    std::int64_t e = inteiro((agora - num("outroInicio")) / 1000);
    return e < 1 ? 0 : e;
  }
  return inteiro(faltam(num("outroFim"), agora));
}

std::string TallyMenuBar::rotuloParado() const {
  if (!outro()) return T::parado();
  if (auto t = texto(est_, "outroTxt"); t && !t->empty()) return *t;
  return outroPausado() ? T::outroPausado() : T::outro();
}

std::string TallyMenuBar::botaoOutro() const {
  return bool_("outroSala").value_or(false) ? T::entrarSala() : T::continuarAqui();
}

// The same rules as `segOutro`, applied to our own session's "resto", "inicio" and "fim";
// free-running wins over paused only when not paused.
std::int64_t TallyMenuBar::segundos() const {
  double agora = platform::nowMs();
  if (livre() && pausado()) return inteiro(num("resto"));
  if (livre()) {
    std::int64_t e = inteiro((agora - num("inicio")) / 1000);
    return e < 1 ? 0 : e;
  }
  if (pausado()) return inteiro(num("resto"));
  return inteiro(faltam(num("fim"), agora));
}

// For example, total 1500 with 300 seconds left gives 0.8. A free-running session, or a total that
// is zero, negative or NaN, gives 0.
double TallyMenuBar::progresso() const {
  double t = num("total");
  if (livre() || !(t > 0)) return 0;
  double p = 1 - static_cast<double>(segundos()) / t;
  return std::clamp(p, 0.0, 1.0);
}

std::int64_t TallyMenuBar::ciclo() const { return inteiro(num("ciclo")); }
std::int64_t TallyMenuBar::ciclos() const { return inteiro(num("ciclos")); }

std::int64_t TallyMenuBar::focoMin() const {
  // A missing, zero or negative "focoMin" falls back to 25 minutes.
  std::int64_t n = inteiro(num("focoMin"));
  return n <= 0 ? 25 : n;
}

// Checked in order: a dash placeholder for another's untimed session, our own time, another's
// time, and otherwise the idle focus length, for example 25 minutes showing "25:00".
std::string TallyMenuBar::tempoTxt() const {
  if (outro() && bool_("outroSemTempo").value_or(false)) return "\u2013:\u2013\u2013";
  if (ativo()) return mmss(segundos());
  if (outro()) return mmss(segOutro());
  return mmss(vezesSaturado(focoMin(), 60));
}

// For example, 3599 gives "59:59", and 3600 switches to hours, giving "1:00:00".
std::string TallyMenuBar::mmss(std::int64_t s) {
  char buf[64];
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

// For example, 45 gives "45 min", 120 gives "2h", and 95 gives "1h 35".
std::string TallyMenuBar::dur(std::int64_t m) {
  char buf[64];
  if (m <= 59)
    std::snprintf(buf, sizeof buf, "%" PRId64 " min", m);
  else if (m % 60 == 0)
    std::snprintf(buf, sizeof buf, "%" PRId64 "h", m / 60);
  else
    std::snprintf(buf, sizeof buf, "%" PRId64 "h %02" PRId64, m / 60, m % 60);
  return buf;
}

// None only when "hojeMin" is absent. A "metaMin" of zero or less shows today's total without a
// goal.
std::optional<std::string> TallyMenuBar::hojeTxt() const {
  if (!valor(est_, "hojeMin")) return std::nullopt;
  std::int64_t a = inteiro(num("hojeMin")), b = inteiro(num("metaMin"));
  if (b <= 0) return T::hojeSo(dur(a));
  return T::hoje(dur(a), dur(b));
}

// Every phase other than "foco" and "longa", the empty one included, is named as a short break.
std::string TallyMenuBar::faseNome() const {
  std::string f = fase();
  if (f == "foco") return livre() ? T::livre() : T::foco();
  if (f == "longa") return T::longa();
  return T::pausa();
}

std::optional<std::string> TallyMenuBar::cicloTxt() const {
  // Cycle text needs a timed session with a positive cycle count.
  if (ativo() && !livre() && ciclos() > 0) return T::ciclo(ciclo(), ciclos());
  return std::nullopt;
}

std::optional<std::string> TallyMenuBar::terminaTxt() const {
  // No end time while idle, free-running or paused, since "fim" means nothing then.
  if (!ativo() || livre() || pausado()) return std::nullopt;
  std::string hora = platform::shortTimeString(num("fim"));
  // An end the calendar cannot place has no clock time.
  if (hora.empty()) return std::nullopt;
  return T::terminaAs(hora);
}

std::string TallyMenuBar::avisoSala() const { return T::avisoSala(texto(est_, "anfitriao")); }

// A room lock takes precedence over the paused note, and that over the end time.
std::optional<std::string> TallyMenuBar::apoio() const {
  if (travado()) return avisoSala();
  if (pausado()) return T::pausado();
  return terminaTxt();
}

}  // namespace tally::menubar
