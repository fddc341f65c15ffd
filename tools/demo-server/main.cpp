// demo-server [--offline] <content folder> <game folder> -- <program> [arguments...]
//
// The world of `make run` around the installer: puts the stand-in GTA V folder at <game folder>
// and registers it as Rockstar's installer does, serves the release tree under <content folder>
// over HTTPS on 127.0.0.1 with an authority made for this run, points the program at it through
// ZUMREK_DEV_RELEASE_HOST and ZUMREK_DEV_CA_FILE, runs it, and stops the server when it ends.
// With --offline nothing is served and the release host is a port where nothing listens.
// The emulated machine is the one ZUMREK_OS_STATE names, as for the program.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/gta_fixture.h"
#include "testkit/https_server.h"
#include "zumrek/os/path.h"

extern char** environ;

namespace {

// Where nothing listens on this machine: every fetch is refused at once.
constexpr const char* kNowhere = "127.0.0.1:9";

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--offline] <content folder> <game folder> -- <program> [arguments...]\n", self);
  return 2;
}

bool register_game(const std::filesystem::path& folder) {
  auto windows = zumrek::os::from_host(std::filesystem::absolute(folder).string());
  if (!windows || !zumrek::testkit::register_gta_folder(*windows)) return false;
  std::printf("game folder: %s\n", windows->c_str());
  return true;
}

int run(std::vector<char*> argv) {
  argv.push_back(nullptr);
  pid_t child = -1;
  if (int err = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
    std::fprintf(stderr, "demo-server: cannot start %s\n", argv[0]);
    return 127;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool offline = false;
  if (i < argc && std::string_view(argv[i]) == "--offline") {
    offline = true;
    ++i;
  }
  if (argc - i < 4 || std::string_view(argv[i + 2]) != "--") return usage(argv[0]);
  const std::filesystem::path content = argv[i], game = argv[i + 1];
  std::vector<char*> program(argv + i + 3, argv + argc);

  try {
    // Placed anew each run, also in a world kept from the last one.
    std::filesystem::remove_all(game);
    zumrek::testkit::place_gta_fixture(game);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-server: %s\n", e.what());
    return 1;
  }
  if (!register_game(game)) {
    std::fprintf(stderr, "demo-server: cannot register the game folder in the emulated registry\n");
    return 1;
  }

  std::optional<zumrek::testkit::HttpsServer> server;
  if (offline) {
    ::setenv("ZUMREK_DEV_RELEASE_HOST", kNowhere, 1);
    ::unsetenv("ZUMREK_DEV_CA_FILE");
    std::printf("content server: none (offline)\n");
  } else {
    server.emplace();
    server->serve_tree(content);
    ::setenv("ZUMREK_DEV_RELEASE_HOST", server->host().c_str(), 1);
    ::setenv("ZUMREK_DEV_CA_FILE", server->ca_file().c_str(), 1);
    std::printf("content server: %s serving %s\n", server->url("/").c_str(), content.c_str());
  }
  std::fflush(stdout);
  const int code = run(std::move(program));
  server.reset();  // the window has closed: the server goes with it
  return code;
}
