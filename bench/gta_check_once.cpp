// One GTA V folder check as a whole process, for the folder benchmark: verify_gta_folder of the
// Windows path given, and exit 0 when the folder passes. Nothing else runs before or after it.
#include <cstdio>

#include "zumrek/core/game/game.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gta-check-once 'Z:\\path\\of\\the\\folder'\n");
    return 2;
  }
  auto folder = zumrek::verify_gta_folder(argv[1]);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().describe().c_str());
    return 1;
  }
  return 0;
}
