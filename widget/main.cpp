// The widget extension's program: the widget host starts it for each request.
#include "widget/widget_foco.hpp"

int main(int argc, char** argv) { return tally::TallyWidgets::main(argc, argv); }
