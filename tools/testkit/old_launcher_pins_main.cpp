// Prints the dev pins of the fixture older launcher, the content of dev/old-launcher-1.0.75.cmake.
#include <cstdio>

#include "testkit/old_launcher.h"

int main() {
  const std::string pins = zumrek::testkit::old_launcher_pins_cmake();
  std::fwrite(pins.data(), 1, pins.size(), stdout);
  return 0;
}
