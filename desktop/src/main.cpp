#include <string_view>

#include "setup.h"

int main(int argc, char** argv) {
  bool automation = false;
#if ZUMREK_AUTOMATION
  // WebKitWebDriver starts the program with this flag; only a dev build answers to it.
  for (int i = 1; i < argc; ++i) automation = automation || std::string_view(argv[i]) == "--automation";
#else
  (void)argc;
  (void)argv;
#endif
  return zumrek::desktop::run_app(automation);
}
