#pragma once
// The status menu's header card: plant tile, phase and time, progress bar and a bottom line, drawn from
// the owner's live state on each display pass. 300 × 102 points, y growing downwards.
#include <memory>

#include "menubar/desenho.hpp"
#include "platform/ui/view.hpp"

namespace tally::menubar {

class TallyMenuBar;

class CabecalhoMenu : public platform::ui::View {
 public:
  explicit CabecalhoMenu(std::weak_ptr<TallyMenuBar> dono);

  std::weak_ptr<TallyMenuBar> dono;

  void desenhar(Contexto& cx) const;
  // Asks for a display pass; counted so that the owner's redraws can be seen.
  void setNeedsDisplay() {
    precisaDesenhar = true;
    ++pedidosDeDesenho;
  }
  // The accessibility element: a static text labelled with the owner's state line.
  std::string accessibilityLabel() const;

  bool precisaDesenhar = true;
  int pedidosDeDesenho = 0;
};

}  // namespace tally::menubar
