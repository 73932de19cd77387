#pragma once
// The host's "render" request: one entry of the widget drawn to a PNG file, as the desktop would show it.
// This code lives in libtallywidgetviews.so, which the program loads only to draw (widget/desenho_carga.hpp).
#include <string>

#include "platform/widgetkit/runner.hpp"
#include "platform/widgetkit/views/view.hpp"
#include "widget/entrada.hpp"

namespace tally {

// The view the widget shows for `e`, in the family, scheme and mode of the environment it is laid out in.
platform::widgetkit::View vistaDaEntrada(const Entrada& e);

// Draws the entry held by `e` with the request's family, scheme and mode into the request's file.
bool desenharEntrada(const platform::widgetkit::HostEntry& e, const platform::widgetkit::RenderOptions& opcoes,
                     std::string* erro);

}  // namespace tally
