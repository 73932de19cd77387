#pragma once
// The widget's drawing code (views, fonts, cairo, pango) is a library of its own that the program loads
// only for a render request, so answering the widget host's timeline requests stays light.

namespace tally {

// Hands the runner a renderer that loads libtallywidgetviews.so on first use; the extension does this
// before answering any request.
void registrarDesenho();

}  // namespace tally
