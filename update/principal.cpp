// The bundle's factory, named in its Info.plist: registers the principal class and gives it to the loader.
#include "update/tally_atualiza.hpp"

extern "C" platform::rt::Class* TallyAtualizaPrincipal() { return tally::TallyAtualiza::classe().get(); }
