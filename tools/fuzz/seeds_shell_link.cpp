// Writes the seeds of fuzz_shell_link into the folder it is given: links of our own writer and
// links in the shell's form from the testkit, so the fuzzer starts from every structure it reads.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/shell_link_fixture.h"
#include "testkit/testkit.h"
#include "zumrek/os/shell_link.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  using zumrek::testkit::shell_style_link;
  std::vector<std::pair<std::string, std::string>> seeds;
  const auto add = [&seeds](std::string name, const std::vector<std::uint8_t>& bytes) {
    seeds.emplace_back(std::move(name), std::string(bytes.begin(), bytes.end()));
  };

  zumrek::os::ShellLink own;
  (void)own.set_path("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK\\Zumrek.exe");
  (void)own.set_working_directory("C:\\Users\\Пользователь\\AppData\\Local\\Programs\\ZUMREK");
  (void)own.set_description("ZUMREK Desktop \u00B7 KELTAVORN");
  add("own.lnk", own.save());
  (void)own.set_arguments("--minimized");
  add("own-arguments.lnk", own.save());
  add("empty-link.lnk", zumrek::os::ShellLink().save());
  add("shell.lnk", shell_style_link());
  add("shell-arguments.lnk", shell_style_link({.arguments = "-x \"y\""}));
  add("shell-expandable.lnk", shell_style_link({.expandable_target = "%LOCALAPPDATA%\\Zumrek.exe"}));

  const std::filesystem::path dir = argv[1];
  const bool ok = zumrek::testkit::write_seed_files(dir, seeds);
  if (!ok) std::fprintf(stderr, "%s: could not write every seed into %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
