#pragma once
// The symbols of the menus, the status item and the notch panel, kept apart from the widget's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/symbols.hpp"

namespace platform::graphics::detail {

std::optional<Symbol> menuSymbolNamed(std::string_view name);
std::vector<std::string> menuSymbolNames();

}  // namespace platform::graphics::detail
