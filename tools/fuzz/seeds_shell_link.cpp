// Writes the seeds of fuzz_shell_link into the folder it is given: links of our own writer and
// links in the shell's form from the testkit, so the fuzzer starts from every structure it reads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/shell_link_fixture.h"
#include "zumrek/os/shell_link.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  using zumrek::testkit::shell_style_link;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;

  zumrek::os::ShellLink own;
  (void)own.set_path("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK\\Zumrek.exe");
  (void)own.set_working_directory("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK");
  (void)own.set_description("ZUMREK Desktop \u00B7 KELTAVORN");
  seeds.emplace_back("own.lnk", own.save());
  (void)own.set_arguments("--minimized");
  seeds.emplace_back("own-arguments.lnk", own.save());
  seeds.emplace_back("empty-link.lnk", zumrek::os::ShellLink().save());
  seeds.emplace_back("shell.lnk", shell_style_link());
  seeds.emplace_back("shell-arguments.lnk", shell_style_link({.arguments = "-x \"y\""}));
  seeds.emplace_back("shell-expandable.lnk", shell_style_link({.expandable_target = "%LOCALAPPDATA%\\Zumrek.exe"}));

  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/seed-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
