// gta-fixture DIR: writes the GTA V stand-in folder (seven pinned files and steam_api64.dll).
#include <cstdio>
#include <exception>

#include "testkit/gta_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    zumrek::testkit::write_gta_fixture(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gta-fixture: %s\n", e.what());
    return 1;
  }
  return 0;
}
