// demo-server [--offline] [--installed x.y.z] [--release x.y.z <launcher script>]
//             <content folder> <game folder> -- <program> [arguments...]
//
// The world of `make run` around the installer: puts the stand-in GTA V folder at <game folder>
// and registers it as Rockstar's installer does, serves the release tree under <content folder>
// over HTTPS on 127.0.0.1 with an authority made for this run, points the program at it through
// ZUMREK_DEV_RELEASE_HOST and ZUMREK_DEV_CA_FILE, runs it, and stops the server when it ends.
// With --offline nothing is served and the release host is a port where nothing listens. With
// --installed a stand-in launcher image carrying a version resource of that version is installed
// first, as an earlier install would have left it. --release publishes that version into the
// content folder, signed with the dev key: the script with its @VERSION@ filled in, or, beside
// --installed, a stand-in image of that version, since an update over an image that has a
// version refuses a launcher that has none. SIGINT or SIGTERM (Ctrl+C) ends the program, then
// the server, and the tool exits with 128 + the signal.
// The emulated machine is the one ZUMREK_OS_STATE names, as for the program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/gta_fixture.h"
#include "testkit/host_files.h"
#include "testkit/https_server.h"
#include "testkit/pe_builder.h"
#include "testkit/release_tree.h"
#include "zumrek/core/install/install.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/os/path.h"

extern char** environ;

namespace {

// Where nothing listens on this machine: every fetch is refused at once.
constexpr const char* kNowhere = "127.0.0.1:9";

volatile sig_atomic_t g_signal = 0;
volatile pid_t g_child = -1;

// The terminal's Ctrl+C reaches the whole group; a signal sent to this tool alone is passed on.
void on_signal(int signal) {
  g_signal = signal;
  if (g_child > 0) ::kill(g_child, SIGTERM);
}

void catch_signals() {
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--offline] [--installed x.y.z] [--release x.y.z <launcher script>] <content folder> <game "
               "folder> -- <program> [arguments...]\n",
               self);
  return 2;
}

int refuse_version(std::string_view option, const char* text) {
  std::fprintf(stderr, "demo-server: %.*s takes a version of three or four numbers, not %s\n",
               static_cast<int>(option.size()), option.data(), text);
  return 2;
}

// "1.0.33" or "1.0.33.2": three or four numbers up to 65535.
std::optional<zumrek::os::VersionQuad> parse_version(std::string_view text) {
  std::uint16_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  while (count < 4) {
    const auto end = text.find('.');
    const std::string_view part = text.substr(0, end);
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[count]);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    ++count;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (count == 4) return std::nullopt;
  }
  if (count < 3) return std::nullopt;
  return zumrek::os::VersionQuad{parts[0], parts[1], parts[2], parts[3]};
}

// A stand-in launcher that is a Windows image with only a version resource.
std::vector<std::uint8_t> stand_in_image(const zumrek::os::VersionQuad& version) {
  zumrek::testkit::PeOptions options;
  options.version = zumrek::testkit::PeVersion{version, version};
  return zumrek::testkit::build_pe(options).bytes;
}

// The stand-in that an earlier install left, in the default installation folder, marked as the
// installer marks it.
bool install_stand_in(const zumrek::os::VersionQuad& version) {
  auto local = zumrek::os::known_folder_path(zumrek::os::KnownFolder::LocalAppData);
  if (!local) return false;
  const std::string folder = zumrek::os::path_join(zumrek::os::path_join(*local, "Programs"), "ZUMREK");
  if (auto done = zumrek::install_launcher(folder, stand_in_image(version)); !done) {
    std::fprintf(stderr, "demo-server: cannot install the stand-in launcher: %s\n", done.error().describe().c_str());
    return false;
  }
  std::printf("installed: a stand-in launcher %u.%u.%u.%u in %s\n", version.major, version.minor, version.build,
              version.revision, folder.c_str());
  return true;
}

// The script with its version filled in.
std::string script_of(std::string text, const std::string& version) {
  static constexpr std::string_view kMark = "@VERSION@";
  for (auto at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + version.size()))
    text.replace(at, kMark.size(), version);
  return text;
}

// The release of `version` in the content tree, beside any published before: the script, or a
// stand-in image when one is installed, since an update over an image with a version refuses a
// launcher without one.
bool publish(const std::filesystem::path& content, const std::string& version, const zumrek::os::VersionQuad& quad,
             const std::filesystem::path& script, bool image) {
  try {
    std::string launcher;
    if (image) {
      const auto bytes = stand_in_image(quad);
      launcher.assign(bytes.begin(), bytes.end());
    } else {
      launcher = script_of(zumrek::testkit::read_host_file(script), version);
    }
    zumrek::testkit::write_release_tree(
        content, zumrek::testkit::make_release(launcher, version, zumrek::testkit::dev_private_key_pem()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-server: cannot publish %s: %s\n", version.c_str(), e.what());
    return false;
  }
  std::printf("published: %s %s\n", image ? "a stand-in launcher image" : "the stand-in launcher script",
              version.c_str());
  return true;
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
  g_child = child;
  if (g_signal) ::kill(child, SIGTERM);  // a signal that came while it was being started
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  g_child = -1;
  if (g_signal) return 128 + g_signal;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool offline = false;
  std::optional<zumrek::os::VersionQuad> installed, released;
  std::string release_version, script;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--offline") {
      offline = true;
    } else if (arg == "--installed" && i + 1 < argc) {
      installed = parse_version(argv[++i]);
      if (!installed) return refuse_version(arg, argv[i]);
    } else if (arg == "--release" && i + 2 < argc) {
      release_version = argv[++i];
      released = parse_version(release_version);
      if (!released) return refuse_version(arg, argv[i]);
      script = argv[++i];
    } else {
      break;
    }
  }
  if (argc - i < 4 || std::string_view(argv[i + 2]) != "--") return usage(argv[0]);
  catch_signals();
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
  if (installed && !install_stand_in(*installed)) return 1;
  if (released && !publish(content, release_version, *released, script, installed.has_value())) return 1;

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
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::printf("no display: the window opens on a virtual display (xvfb-run), where it cannot be seen or closed\n");
  }
  std::printf("Ctrl+C ends the installer and the server\n");
  std::fflush(stdout);
  const int code = run(std::move(program));
  server.reset();  // the window has closed: the server goes with it
  return code;
}
