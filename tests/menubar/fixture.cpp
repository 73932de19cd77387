/*
 * Builds a screen whose top `topo` points are inset, with the two auxiliary top areas flanking a
 * centred notch.
 */
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {

std::shared_ptr<ui::Screen> telaComNotch(double largura, double altura, double recorte, double topo) {
  auto tela = std::make_shared<ui::Screen>(ui::Rect{0, 0, largura, altura}, ui::Rect{0, 0, largura, altura - topo},
                                           ui::EdgeInsets{topo, 0, 0, 0});
  // With the defaults each side is (1512 − 185) / 2 = 663.5 points wide.
  double lado = (largura - recorte) / 2;
  tela->setAuxiliaryTopAreas(ui::Rect{0, altura - topo, lado, topo}, ui::Rect{largura - lado, altura - topo, lado, topo});
  return tela;
}

}  // namespace menubar_testing
