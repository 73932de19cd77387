/*
 * Maps each font weight onto one of the four Montserrat faces.
 */
#include "widget/fonte_cores.hpp"

namespace tally {

Fonte fonteMont(double tamanho, PesoDaFonte peso) {
  const char* face = "MontserratThin-SemiBold";
  if (peso == PesoDaFonte::Heavy || peso == PesoDaFonte::Black)
    face = "MontserratThin-ExtraBold";
  else if (peso == PesoDaFonte::Bold)
    face = "MontserratThin-Bold";
  else if (peso == PesoDaFonte::Medium || peso == PesoDaFonte::Regular)
    face = "MontserratThin-Medium";
  Fonte f = Fonte::named(face, tamanho);
  // The requested weight is kept on the font as well as chosen through the face.
  f.weight = peso;
  return f;
}

}  // namespace tally
