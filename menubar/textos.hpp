#pragma once
// The plug-in's words in Portuguese, Spanish and English. The language is chosen once per process from the
// user's first preferred language.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tally::menubar::T {

// "pt", "es" or "en", fixed on first use.
const std::string& l();
// The language for a preferred-language tag: "pt…" Portuguese, "es…" Spanish, anything else English
// (compared in lower case); none gives English.
std::string idiomaDe(std::optional<std::string_view> primeiro);
// Tests: fixes the language (empty: choose again on next use).
void definirIdiomaParaTestes(std::string_view idioma);

// The form for the process's language.
const std::string& t(const std::string& pt, const std::string& es, const std::string& en);

std::string entrar();
std::string sobre();
std::string ajuda();
std::string sair();
std::string entrarSala();
std::string continuarAqui();
std::string continuar();
std::string pausar();
std::string pularPausa();
std::string pular();
std::string aparencia();
std::string temaAuto();
std::string temaClaro();
std::string temaEscuro();
std::string config();
std::string optTempo();
std::string optNotch();
std::string optSempre();
std::string optSons();
std::string optNotif();
std::string abrir();
std::string abrirJardim();
std::string abrirJuntos();
std::string livre();
std::string foco();
std::string longa();
std::string pausa();
std::string pausado();
std::string outroPausado();
std::string outro();
std::string parado();

std::string comecar(std::int64_t minutos);
std::string hoje(const std::string& a, const std::string& b);
std::string hojeSo(const std::string& a);
std::string fogon(std::int64_t dias);
std::string avisoSala(const std::optional<std::string>& anfitriao);
std::string terminaAs(const std::string& hora);
std::string ciclo(std::int64_t n, std::int64_t c);

}  // namespace tally::menubar::T
