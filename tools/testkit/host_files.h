#pragma once
// Host files read and written whole, for fixtures, tools and tests.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zumrek::testkit {

// The whole content of a host file; throws when it cannot be read.
std::string read_host_file(const std::filesystem::path& p);
// Writes a host file whole, making its folders; throws when it cannot be written.
void write_host_file(const std::filesystem::path& p, const std::string& data);

// Writes each (name, bytes) as "seed-<name>" into `dir` (a fuzz target's seed corpus); false
// when one of them could not be written.
bool write_seed_files(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& seeds);

}  // namespace zumrek::testkit
