// The program entry: hands control to the application's main loop with AppDelegate as the delegate class.
#include "app/shell/app_delegate.hpp"
#include "platform/ui/application.hpp"

int main(int argc, char** argv) {
  return platform::ui::applicationMain(argc, argv, tally::AppDelegate::classe()->name());
}
