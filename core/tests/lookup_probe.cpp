// Test helper: one limited_fetch of the address given, with the program's own settings, and the
// cancel flag set after the given number of milliseconds when one is given. Prints how the fetch
// ended ("ok <bytes>", or the error's kind and description) and exits as the program would.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "release/fetch.h"

int main(int argc, char** argv) {
  if (argc < 2 || !zumrek::init_http()) return 2;
  std::atomic<bool> cancel{false};
  std::thread closer;
  if (argc > 2) {
    closer = std::thread([&cancel, ms = std::stoi(argv[2])] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      cancel = true;
    });
  }
  auto got = zumrek::limited_fetch(argv[1], 1 << 20, &cancel);
  if (closer.joinable()) closer.join();
  if (got) {
    std::printf("ok %zu\n", got->size());
  } else {
    const zumrek::ErrorKind kind = got.error().kind();
    const char* name = kind == zumrek::ErrorKind::network     ? "network"
                       : kind == zumrek::ErrorKind::cancelled ? "cancelled"
                                                              : "other";
    std::printf("%s: %s\n", name, got.error().describe().c_str());
  }
  return 0;
}
