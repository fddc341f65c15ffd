#include "testkit/gta_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "testkit/gta_pin_list.h"
#include "zumrek/os/registry.h"

namespace zumrek::testkit {
namespace {

// Changing the generator changes every digest: bump the version, and regenerate dev/ with
// tools/make-gta-pin (see dev/README.md).
constexpr std::string_view kCacheName = "gta-fixture-v1";
constexpr std::uint64_t kSeed = 0x5a554d52454b3338ull;  // "ZUMREK38"

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::uint64_t name_seed(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  return h ^ kSeed;
}

void write_one(const std::filesystem::path& path, const GtaFixtureFile& file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::uint64_t state = name_seed(file.name);
  std::vector<char> chunk(1 << 20);
  std::uint64_t left = file.size;
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t word = splitmix64(state);
      std::memcpy(chunk.data() + i, &word, std::min<std::size_t>(8, n - i));
    }
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path cache_root() {
#ifdef ZUMREK_TESTKIT_CACHE
  return ZUMREK_TESTKIT_CACHE;
#else
  return std::filesystem::temp_directory_path() / "zumrek-testkit-cache";
#endif
}

std::filesystem::path make_shared_copy() {
  const std::filesystem::path root = cache_root();
  const std::filesystem::path dir = root / kCacheName;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  std::filesystem::create_directories(root);
  std::string templ = (root / (std::string(kCacheName) + ".tmp-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed under " + root.string());
  const std::filesystem::path tmp = templ;
  write_gta_fixture(tmp);
  for (const auto& f : kGtaFixtureFiles) std::filesystem::permissions(tmp / f.name, std::filesystem::perms(0444));
  // Publishing the folder by rename makes it appear whole; a process that lost the race drops its own.
  if (::rename(tmp.c_str(), dir.c_str()) != 0) {
    const int err = errno;
    std::filesystem::remove_all(tmp, ec);
    if ((err != EEXIST && err != ENOTEMPTY) || !std::filesystem::is_directory(dir))
      throw std::runtime_error("cannot publish " + dir.string() + ": " + std::strerror(err));
  }
  return dir;
}

const GtaFixtureFile& find_file(std::string_view name) {
  for (const auto& f : kGtaFixtureFiles)
    if (f.name == name) return f;
  throw std::invalid_argument("no fixture file " + std::string(name));
}

}  // namespace

void write_gta_fixture(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const auto& f : kGtaFixtureFiles) write_one(dir / f.name, f);
}

const std::filesystem::path& gta_fixture_dir() {
  static const std::filesystem::path dir = make_shared_copy();
  return dir;
}

void place_gta_file(const std::filesystem::path& dir, std::string_view name) {
  const std::filesystem::path from = gta_fixture_dir() / find_file(name).name;
  const std::filesystem::path to = dir / name;
  std::error_code ec;
  std::filesystem::create_hard_link(from, to, ec);
  if (!ec) return;
  std::filesystem::copy_file(from, to);
  // A copy is the test's own: writable, as a file the test made itself would be.
  std::filesystem::permissions(to, std::filesystem::perms(0644));
}

void place_gta_fixture(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const auto& f : kGtaFixtureFiles) place_gta_file(dir, f.name);
}

std::string gta_fixture_sha256(std::string_view name) { return file_sha256(gta_fixture_dir() / find_file(name).name); }

bool register_gta_folder(std::string_view folder) {
  auto key = os::reg_create_key(os::HKEY_LOCAL_MACHINE, "SOFTWARE\\Rockstar Games\\Grand Theft Auto V",
                                os::REG_OPTION_NON_VOLATILE, os::KEY_READ | os::KEY_WRITE | os::KEY_WOW64_64KEY);
  return key && os::reg_set_string(key->key, "InstallFolder", folder);
}

}  // namespace zumrek::testkit
