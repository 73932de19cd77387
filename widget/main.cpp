// The widget extension's program: the widget host starts it for each request.
#include "platform/foundation/files.hpp"
#include "widget/widget_foco.hpp"

int main(int argc, char** argv) {
  platform::sweepOwnStaleTemporaryFiles();
  return tally::TallyWidgets::main(argc, argv);
}
