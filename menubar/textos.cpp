/*
 * Picks one of three languages for the process and returns the menu bar's strings in that
 * language. l() chooses the language once, from the first platform preferred language through
 * idiomaDe, and caches it under a mutex. t() then returns one of three given forms according to
 * that cached code. Every text function routes through t(), whether the TEXTO macro makes it or it
 * splices in numbers and names. definirIdiomaParaTestes overwrites the cache, and an empty value
 * makes the next l() choose again.
 */
#include "menubar/textos.hpp"

#include <mutex>

#include "platform/foundation/locale.hpp"

namespace tally::menubar::T {

namespace {

// Guards gIdioma, which l() fills lazily and definirIdiomaParaTestes overwrites, possibly from
// different threads.
std::mutex gMutex;
// Empty means no language chosen yet; otherwise it holds "pt", "es", "en" or whatever a test
// stored.
std::string gIdioma;

}  // namespace

std::string idiomaDe(std::optional<std::string_view> primeiro) {
  if (!primeiro) return "en";
  std::string s(*primeiro);
  // Only ASCII letters are lowered, so a tag such as "PT-BR" matches. The match is a prefix test,
  // so "pt-BR" and "pt_PT" both give "pt", and an empty tag falls through to "en".
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s.rfind("pt", 0) == 0) return "pt";
  if (s.rfind("es", 0) == 0) return "es";
  return "en";
}

const std::string& l() {
  std::lock_guard lock(gMutex);
  // The check runs under the lock, so the platform is queried only by the first caller, or by the
  // first caller after a test cleared the value. An empty language list gives English.
  if (gIdioma.empty()) {
    auto langs = platform::preferredLanguages();
    gIdioma = langs.empty() ? idiomaDe(std::nullopt) : idiomaDe(langs.front());
  }
  // The reference outlives the lock, so a later definirIdiomaParaTestes changes what the caller
  // reads through it.
  return gIdioma;
}

void definirIdiomaParaTestes(std::string_view idioma) {
  std::lock_guard lock(gMutex);
  gIdioma = std::string(idioma);
}

const std::string& t(const std::string& pt, const std::string& es, const std::string& en) {
  const std::string& i = l();
  // Any cached code other than "pt" or "es", including a test value such as "fr", picks the
  // English form.
  return i == "pt" ? pt : i == "es" ? es : en;
}

// Each use defines a function without arguments that returns a copy of the form t() picks for the
// current language.
#define TEXTO(nome, pt, es, en) \
  std::string nome() { return t(pt, es, en); }

TEXTO(entrar, "Entrar no Tallyhop", "Entrar a Tallyhop", "Sign in to Tallyhop")
TEXTO(sobre, "Sobre o Tallyhop", "Acerca de Tallyhop", "About Tallyhop")
TEXTO(ajuda, "Ajuda do Tallyhop", "Ayuda de Tallyhop", "Tallyhop Help")
TEXTO(sair, "Sair do Tallyhop", "Salir de Tallyhop", "Quit Tallyhop")
TEXTO(entrarSala, "Entrar na sala aqui", "Entrar a la sala acá", "Join the room here")
TEXTO(continuarAqui, "Continuar aqui", "Seguir acá", "Continue here")
TEXTO(continuar, "Continuar", "Continuar", "Resume")
TEXTO(pausar, "Pausar", "Pausar", "Pause")
TEXTO(pularPausa, "Pular pausa", "Saltar pausa", "Skip break")
TEXTO(pular, "Pular fase", "Saltar fase", "Skip phase")
TEXTO(aparencia, "Aparência", "Apariencia", "Appearance")
TEXTO(temaAuto, "Automática", "Automática", "Automatic")
TEXTO(temaClaro, "Clara", "Clara", "Light")
TEXTO(temaEscuro, "Escura", "Oscura", "Dark")
TEXTO(config, "Configurações", "Configuración", "Settings")
TEXTO(optTempo, "Mostrar o tempo na barra de menus", "Mostrar el tiempo en la barra de menús", "Show time in the menu bar")
TEXTO(optNotch, "Mostrar no notch", "Mostrar en el notch", "Show in the notch")
TEXTO(optSempre, "Notch também sem foco", "Notch también sin foco", "Notch even with no focus")
TEXTO(optSons, "Sons ligados", "Sonidos activados", "Sounds on")
TEXTO(optNotif, "Notificações", "Notificaciones", "Notifications")
TEXTO(abrir, "Abrir Tallyhop", "Abrir Tallyhop", "Open Tallyhop")
TEXTO(abrirJardim, "Abrir Jardim", "Abrir Jardín", "Open Garden")
TEXTO(abrirJuntos, "Abrir Juntos", "Abrir Juntos", "Open Together")
TEXTO(livre, "Cronômetro", "Cronómetro", "Stopwatch")
TEXTO(foco, "Foco", "Foco", "Focus")
TEXTO(longa, "Pausa longa", "Pausa larga", "Long break")
TEXTO(pausa, "Pausa", "Pausa", "Break")
TEXTO(pausado, "Pausado", "En pausa", "Paused")
TEXTO(outroPausado, "Em pausa em outro aparelho", "En pausa en otro dispositivo", "Paused on another device")
TEXTO(outro, "Rodando em outro aparelho", "Corriendo en otro dispositivo", "Running on another device")
TEXTO(parado, "Nenhum foco agora", "Ningún foco ahora", "No focus running")

#undef TEXTO

std::string comecar(std::int64_t m) {
  // For example, comecar(25) in English gives "Start focus · 25 min"; a negative count is printed
  // as it is.
  std::string n = std::to_string(m);
  return t("Começar foco · " + n + " min", "Empezar foco · " + n + " min", "Start focus · " + n + " min");
}

std::string hoje(const std::string& a, const std::string& b) {
  return t("Hoje " + a + " de " + b, "Hoy " + a + " de " + b, "Today " + a + " of " + b);
}

std::string hojeSo(const std::string& a) { return t("Hoje " + a, "Hoy " + a, "Today " + a); }

std::string fogon(std::int64_t n) {
  // Only exactly 1 takes the singular. Zero, negative and larger counts all take the plural, e.g.
  // fogon(3) in Spanish gives "Zurod 3 días".
  if (n == 1) return t("Zurod 1 dia", "Zurod 1 día", "Zurod 1 day");
  std::string s = std::to_string(n);
  return t("Zurod " + s + " dias", "Zurod " + s + " días", "Zurod " + s + " days");
}

std::string avisoSala(const std::optional<std::string>& h) {
  // An empty host name is treated like a missing one and gives the generic Co-study notice.
  if (h && !h->empty())
    return t("Sala de " + *h + " · o anfitrião controla o tempo", "Sala de " + *h + " · el anfitrión controla el tiempo",
             *h + "'s room · the host controls the clock");
  return t("Co-study · o anfitrião controla o tempo", "Co-study · el anfitrión controla el tiempo",
           "Co-study · the host controls the clock");
}

std::string terminaAs(const std::string& h) { return t("termina às " + h, "termina a las " + h, "ends at " + h); }

std::string ciclo(std::int64_t n, std::int64_t c) {
  std::string a = std::to_string(n), b = std::to_string(c);
  // For example, ciclo(2, 4) gives "Round 2 of 4" in English and "Ciclo 2 de 4" in Portuguese and
  // Spanish.
  return t("Ciclo " + a + " de " + b, "Ciclo " + a + " de " + b, "Round " + a + " of " + b);
}

}  // namespace tally::menubar::T
