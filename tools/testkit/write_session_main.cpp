// write-session-file <host path> [rc|beta]: a valid session file `account` with a random token,
// protected for the user of ZUMREK_OS_STATE's machine (tests and the demo).
#include <cstdio>
#include <string>

#include "testkit/session_file.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: write-session-file <host path> [rc|beta]\n");
    return 2;
  }
  const std::string channel = argc == 3 ? argv[2] : "rc";
  try {
    zumrek::testkit::write_session_file(argv[1],
                                        zumrek::testkit::saved_json(zumrek::testkit::random_refresh_token(), channel));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write-session-file: %s\n", e.what());
    return 1;
  }
  return 0;
}
