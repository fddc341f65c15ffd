#pragma once
// A stand-in GTA V Legacy folder: the seven pinned files and steam_api64.dll at their exact sizes,
// with contents generated from a fixed seed. The development file list in dev/ is made from
// exactly these bytes, so a dev build accepts a folder holding them. The files are large
// (about 49 MB together): they are written once under the build tree and shared by every test
// process; a test folder gets hard links to them (copies where links cannot be made).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zumrek::testkit {

struct GtaFixtureFile {
  std::string_view name;
  std::uint64_t size;
};

// The pinned files in the list's order, then steam_api64.dll.
inline constexpr std::array<GtaFixtureFile, 8> kGtaFixtureFiles{{
    {"GTA5.exe", 47467128},
    {"libtox.dll", 269800},
    {"fvad.dll", 34280},
    {"libcurl.dll", 545256},
    {"opusenc.dll", 59368},
    {"zlib1.dll", 99304},
    {"opus.dll", 407016},
    {"steam_api64.dll", 239904},
}};

// Writes the eight files into `dir` (created if missing), each generated from the seed and its name.
void write_gta_fixture(const std::filesystem::path& dir);

// The shared copy of the fixture, written on first use (safely when several processes race).
// Its files are read-only, so that a test cannot change them through a hard link.
const std::filesystem::path& gta_fixture_dir();

// Puts the fixture file `name` into `dir` as a hard link to the shared copy, or as a copy.
void place_gta_file(const std::filesystem::path& dir, std::string_view name);
// Puts all eight files into `dir` (created if missing).
void place_gta_fixture(const std::filesystem::path& dir);

// Registers `folder` (a Windows path) as the game's folder in the emulated registry, as
// Rockstar's installer does; false when it cannot.
bool register_gta_folder(std::string_view folder);

// The SHA-256 of a fixture file as 64 lowercase hexadecimal digits (read from the shared copy).
std::string gta_fixture_sha256(std::string_view name);

}  // namespace zumrek::testkit
